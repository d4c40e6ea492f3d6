#include "core/documents/document_pdf.h"

#include "core/documents/document_kinds.h"
#include "core/documents/letterhead_logo.h"
#include "core/parish_settings/letterhead.h"

#include <QColor>
#include <QDate>

#include <algorithm>

namespace mk {

namespace {

std::vector<KvPair> pairs_of(const RecordMap& record,
                             std::initializer_list<std::pair<const char*, const char*>> list) {
    std::vector<KvPair> pairs;
    for (const auto& [label, key] : list) pairs.push_back({QString::fromUtf8(label), record.value(key)});
    return pairs;
}

std::vector<KvPair> basic_pairs(const RecordMap& r) {
    return pairs_of(r, {{"Nazwisko", "nazwisko"},
                        {"Imiona", "imiona"},
                        {"Data urodzenia", "data_urodzenia"},
                        {"Miejsce urodzenia", "miejsce_urodzenia"},
                        {"Imię ojca", "imie_ojca"},
                        {"Imię matki", "imie_matki"}});
}

}  // namespace

void DocumentDrawer::_create_pdf(const QString& path, const QString& doc_type,
                                 const RecordMap& record) {
    // Everything the page needs from the database is read before drawing.
    const Letterhead head = read_letterhead(db_path_);
    const QString logo_path = head.logo_path.isEmpty() ? QString::fromLatin1(default_logo_path) : head.logo_path;
    const QString& parish_name = head.name;
    const QString& parish_address = head.address;
    const QString& parish_phone = head.phone;
    const QString& parish_email = head.email;

    PdfPage page(path, font_name_);

    // Logo: longer side 50 pt, top edge on the top line.
    double anchor = left_margin;
    const LetterheadLogo logo = load_letterhead_logo(logo_path);
    if (!logo.isNull()) {
        const QSize size = logo.source_size;
        const double scale = 50.0 / std::max(size.width(), size.height());
        const double w = size.width() * scale;
        const double h = size.height() * scale;
        page.draw_image(left_margin, top_line - h, w, h, logo.image);
        anchor = left_margin + w + 10;
    }

    // Letterhead lines; empty values leave no gap.
    page.set_font(11);
    double y = top_line - 10;
    const QString lines[] = {
        parish_name,
        parish_address,
        parish_phone.isEmpty() ? QString() : QStringLiteral("Tel: ") + parish_phone,
        parish_email.isEmpty() ? QString() : QStringLiteral("E-mail: ") + parish_email,
    };
    for (const QString& line : lines) {
        if (line.isEmpty()) continue;
        page.draw_text(anchor + 5, y, line);
        y -= 12;
    }

    page.draw_line(left_margin, top_line - mm(35), page_width - left_margin, top_line - mm(35), 0.5);

    page.set_font(16);
    page.draw_centred(page_width / 2, top_line - mm(45), document_kind(doc_type).title);

    page.set_font(11);
    draw_body(page, doc_type, record, parish_name, parish_address);

    page.set_font(11);
    page.draw_text(left_margin, mm(60), QString(36, QLatin1Char('.')));
    page.draw_text(left_margin, mm(55), QStringLiteral("Podpis"));
    page.draw_text(page_width - mm(70), mm(60), QStringLiteral("[ Miejsce na pieczęć ]"));

    page.set_font(9);
    const QString id = record.id ? QString::number(*record.id) : QString();
    page.draw_text(left_margin, mm(15),
                   QStringLiteral("Wygenerowano z programu Metrykant • ID rekordu: ") + id);
    page.draw_right(page_width - mm(20), mm(15), QStringLiteral("Strona 1 z 1"));

    page.set_font(11);
    page.draw_text(left_margin, mm(45),
                   QStringLiteral("Wystawiono dnia: ") +
                       QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));

    page.finish();
}

void DocumentDrawer::draw_body(PdfPage& page, const QString& doc_type, const RecordMap& record,
                               const QString& parish_name, const QString& parish_address) {
    const double cursor = top_line - mm(65);
    const DocumentBody body = document_kind(doc_type).body;
    switch (body) {
    case DocumentBody::BaptismBlocks:
    case DocumentBody::ConfirmationBlocks: {
        const double next =
            _draw_kv_block(page, QStringLiteral("Dane podstawowe"), basic_pairs(record), left_margin,
                           cursor, line_step);
        if (body == DocumentBody::BaptismBlocks)
            _draw_kv_block(page, QStringLiteral("Informacje o chrzcie"),
                           pairs_of(record, {{"Data chrztu", "data_chrztu"},
                                             {"Miejsce chrztu", "miejsce_chrztu"},
                                             {"Rok i numer księgi chrztów", "ksiega_chrztow"}}),
                           left_margin, next - line_step, line_step);
        else
            _draw_kv_block(page, QStringLiteral("Informacje o bierzmowaniu"),
                           pairs_of(record, {{"Data bierzmowania", "data_bierzmowania"},
                                             {"Miejsce bierzmowania", "miejsce_bierzmowania"},
                                             {"Imiona do bierzmowania", "imie_przyjete"},
                                             {"Imię i nazwisko świadka", "swiadek_bierzmowania"}}),
                           left_margin, next - line_step, line_step);
        break;
    }
    case DocumentBody::Marriage: {
        const QStringList second = look_up_spouse(db_path_, record.value("id_malzonka"));
        const double next = _draw_marriage_table(page, left_margin, cursor, line_step,
                                                 spouse_values_of(record), second);
        _draw_kv_block(page, QStringLiteral("Informacje o ślubie"),
                       pairs_of(record, {{"Data ślubu", "data_slubu"},
                                         {"Miejsce ślubu", "miejsce_slubu"},
                                         {"Duchowny asystujący", "duchowny_asystujacy"},
                                         {"Świadek 1", "swiadek_slubu_1"},
                                         {"Świadek 2", "swiadek_slubu_2"}}),
                       left_margin, next - line_step, line_step);
        break;
    }
    case DocumentBody::Godparent:
    case DocumentBody::BaptismPermission:
    case DocumentBody::MarriagePermission: {
        const auto runs = attestation_runs(body, parish_name, parish_address, record);
        const ParagraphLayout layout =
            lay_out_paragraph(page, runs, page_width - 2 * left_margin, 12, 18);
        draw_paragraph(page, layout, left_margin, page_height / 2 - layout.height() / 2, 12);
        break;
    }
    case DocumentBody::None:
        break;
    }
}

double DocumentDrawer::_draw_kv_block(PdfPage& page, const QString& heading,
                                      const std::vector<KvPair>& pairs, double x, double y,
                                      double step) {
    page.set_font(12);
    page.draw_text(x, y, heading);
    y -= 0.7 * step;
    page.set_font(10);
    for (const KvPair& pair : pairs) {
        page.draw_text(x, y, pair.label + QLatin1Char(':'));
        page.draw_text(x + mm(60), y, pair.value.value_or(QString()));
        y -= step;
    }
    return y;
}

double DocumentDrawer::_draw_marriage_table(PdfPage& page, double x, double top_y, double step,
                                            const QStringList& first, const QStringList& second) {
    const QStringList& labels = spouse_labels();
    const int rows = int(labels.size()) + 1;
    const double width = 3 * table_column_width;
    const double height = rows * table_row_height;
    const double bottom = top_y - height;

    page.fill_rect(x, top_y - table_row_height, width, table_row_height, QColor(211, 211, 211));

    page.set_font(10);
    const double ascent = page.ascent();
    const double descent = page.descent();
    // Baseline that centres the text box of a row whose top is at `row_top`.
    auto baseline = [&](double row_top) {
        return row_top - table_row_height / 2 - (ascent - descent) / 2;
    };
    page.draw_centred(x + width / 2, baseline(top_y), QStringLiteral("MAŁŻONKOWIE"));
    for (int i = 0; i < labels.size(); ++i) {
        const double b = baseline(top_y - (i + 1) * table_row_height);
        page.draw_text(x + table_cell_padding, b, labels[i]);
        page.draw_text(x + table_column_width + table_cell_padding, b, first.value(i));
        page.draw_text(x + 2 * table_column_width + table_cell_padding, b, second.value(i));
    }

    // Grid: outer frame, every row line, and the column lines below the
    // merged header.
    for (int r = 0; r <= rows; ++r) {
        const double ly = top_y - r * table_row_height;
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
