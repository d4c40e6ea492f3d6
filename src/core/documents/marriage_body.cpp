// The church marriage certificate: the spouses' table, the second spouse
// looked up in the register.
#include "core/documents/marriage_body.h"

#include "core/documents/document_pdf.h"
#include "core/documents/line_fit.h"
#include "core/records/record_columns.h"
#include "core/records/grid_text.h"
#include "core/records/record_rules.h"
#include "core/records/register_store.h"

#include <QColor>

#include <algorithm>

namespace mk {

// The list is built once and handed out by reference. Its length sets the number of rows
// _draw_marriage_table lays out.
const QStringList& spouse_labels() {
    static const QStringList labels = {
        QStringLiteral("Nazwisko"),       QStringLiteral("Imiona"),
        QStringLiteral("Imię ojca"),      QStringLiteral("Imię matki"),
        QStringLiteral("Data urodzenia"), QStringLiteral("Miejsce urodzenia"),
        QStringLiteral("Wyznanie"),
    };
    return labels;
}

namespace {

// The columns of the spouses' table, in the order of its labels.
constexpr const char* spouse_keys[] = {"nazwisko",       "imiona",            "imie_ojca",
                                       "imie_matki",     "data_urodzenia",    "miejsce_urodzenia",
                                       "wyznanie"};

// A value that holds no integer, real or text comes out as a null string, which the table draws as
// a blank cell.
QString cell_text(const DbValue& value) {
    if (auto* i = std::get_if<qint64>(&value)) return QString::number(*i);
    if (auto* d = std::get_if<double>(&value)) return cell_text_of_real(*d);
    if (auto* s = std::get_if<QString>(&value)) return *s;
    return {};
}

}  // namespace

// The values follow spouse_keys, so index 4 is data_urodzenia beside the label "Data urodzenia".
// Reordering the keys or the labels alone would put values in the wrong rows.
QStringList spouse_values_of(const RecordMap& record) {
    QStringList values;
    for (const char* key : spouse_keys) values << record.value(key);
    return values;
}

QStringList look_up_spouse(const QString& db_path, const QString& id_malzonka) {
    if (!is_spouse_id(id_malzonka)) return {};
    // The row is held by value, so it stays usable after the temporary from open_store ends with
    // this statement.
    const std::optional<std::vector<DbValue>> found = open_store(db_path)->find_record(id_malzonka);
    if (!found) return {};
    QStringList values;
    // Each key must be a column find_column knows, since its result indexes the row directly.
    for (const char* key : spouse_keys) values << cell_text((*found)[size_t(find_column(key))]);
    return values;
}

// Works in two passes: all cells are wrapped and measured first, because the row heights and the
// column lines depend on the tallest cell, and only then is anything drawn. Seven one-line rows
// and the header take 8 * 18 = 144 points, so the caller gets back top_y - 144 - step as its next
// position.
double DocumentDrawer::_draw_marriage_table(PageContent& page, double x, double top_y, double step,
                                            const QStringList& first, const QStringList& second) {
    const QStringList& labels = spouse_labels();
    const double width = 3 * table_column_width;

    // Each cell's lines within its column; a row as tall as its tallest cell.
    page.set_font(10);
    const double text_width = table_column_width - 2 * table_cell_padding;
    // With top_y at 600 this is 600 / 12 + 2 = 52, so wrapping stops at 53 lines. Such a row is 18
    // + 52 * 12 = 642 points tall and already runs past the bottom edge.
    const int max_lines = lines_to_page_bottom(top_y, table_line_leading);
    auto cell_lines = [&](const QString& text) {
        if (page.advance(text) <= text_width) return QStringList{text};
        return wrap_text(page.measure(), text, text_width, max_lines);
    };
    struct Row {
        QStringList cells[3];
        double height;
    };
    std::vector<Row> rows;
    double height = table_row_height;  // the header
    for (int i = 0; i < labels.size(); ++i) {
        // value(i) gives an empty string past the end of a list, so the empty list of a spouse not
        // found leaves a blank column.
        Row row{{cell_lines(labels[i]), cell_lines(first.value(i)), cell_lines(second.value(i))}, 0};
        qsizetype lines = 1;
        for (const QStringList& cell : row.cells) lines = std::max(lines, cell.size());
        // A cell of three lines makes its row 18 + 2 * 12 = 42 points tall.
        row.height = table_row_height + double(lines - 1) * table_line_leading;
        height += row.height;
        rows.push_back(std::move(row));
    }
    const double bottom = top_y - height;

    // The band goes in before the title and the grid, because items are replayed in order and a
    // later fill would cover them.
    page.fill_rect(x, top_y - table_row_height, width, table_row_height, QColor(211, 211, 211));

    page.set_font(10);
    const double ascent = page.ascent();
    const double descent = page.descent();
    // First baseline of `lines` lines centred in a row whose top is at `row_top`.
    auto baseline = [&](double row_top, double row_height, qsizetype lines) {
        // Going up by half the extra leading centres the block: three lines start 12 points above
        // the middle line's baseline. Half of ascent minus descent then lowers the baseline so
        // that the glyphs, not the baseline, sit at the row's centre.
        return row_top - row_height / 2 + double(lines - 1) * table_line_leading / 2 -
               (ascent - descent) / 2;
    };
    page.draw_centred(x + width / 2, baseline(top_y, table_row_height, 1), QStringLiteral("MAŁŻONKOWIE"));
    double row_top = top_y - table_row_height;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        qsizetype most = 1;
        for (int c = 0; c < 3; ++c) {
            const QStringList& cell = row.cells[c];
            most = std::max(most, cell.size());
            // Text of white space alone that is wider than the column wraps to no lines at all,
            // hence the floor of one.
            double b = baseline(row_top, row.height, std::max<qsizetype>(1, cell.size()));
            for (const QString& line : cell) {
                page.draw_text(x + c * table_column_width + table_cell_padding, b, line);
                b -= table_line_leading;
            }
        }
        // A three-line row reports 2 extra lines under its label, for most_grown to find; a
        // one-line row reports 0, which note_grown drops.
        page.note_grown(labels[int(i)], int(most) - 1);
        row_top -= row.height;
    }

    // Grid: outer frame, every row line, and the column lines below the
    // merged header.
    double ly = top_y;
    page.draw_line(x, ly, x + width, ly, 0.5);
    ly -= table_row_height;
    page.draw_line(x, ly, x + width, ly, 0.5);
    for (const Row& row : rows) {
        ly -= row.height;
        page.draw_line(x, ly, x + width, ly, 0.5);
    }
    page.draw_line(x, top_y, x, bottom, 0.5);
    page.draw_line(x + width, top_y, x + width, bottom, 0.5);
    for (int c = 1; c < 3; ++c) {
        const double lx = x + c * table_column_width;
        page.draw_line(lx, top_y - table_row_height, lx, bottom, 0.5);
    }
    return top_y - height - step;
}

}  // namespace mk
