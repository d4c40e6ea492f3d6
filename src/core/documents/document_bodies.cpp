#include "core/documents/document_bodies.h"

#include "core/records/record_columns.h"
#include "core/records/grid_text.h"
#include "core/records/record_rules.h"
#include "core/store/database.h"

namespace mk {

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

QString cell_text(const DbValue& value) {
    if (auto* i = std::get_if<qint64>(&value)) return QString::number(*i);
    if (auto* d = std::get_if<double>(&value)) return cell_text_of_real(*d);
    if (auto* s = std::get_if<QString>(&value)) return *s;
    return {};
}

}  // namespace

QStringList spouse_values_of(const RecordMap& record) {
    QStringList values;
    for (const char* key : spouse_keys) values << record.value(key);
    return values;
}

QStringList look_up_spouse(const QString& db_path, const QString& id_malzonka) {
    if (!is_spouse_id(id_malzonka)) return {};
    Database db(db_path);
    Statement st = db.prepare("SELECT * FROM rekordy WHERE id=?");
    // Bound as text: the column's integer affinity makes "007" match 7.
    st.bind(1, id_malzonka);
    if (!st.step()) return {};
    QStringList values;
    for (const char* key : spouse_keys) {
        const int column = find_column(key);
        values << (column < st.column_count() ? cell_text(st.value(column)) : QString());
    }
    return values;
}

std::vector<TextRun> attestation_runs(DocumentBody body, const QString& parish_name,
                                      const QString& parish_address, const RecordMap& record) {
    const QString imiona = record.value("imiona");
    const QString nazwisko = record.value("nazwisko");
    const QString adres = record.value("adres");
    // Plain concatenation: the values never pass through any mark-up.
    const QString parish = QStringLiteral("w parafii rzymskokatolickiej (") + parish_name +
                           QStringLiteral(") położonej przy ") + parish_address;
    const QString person = imiona + QLatin1Char(' ') + nazwisko +
                           QStringLiteral(", zamieszkały/-a na terenie naszej parafii przy ") + adres;
    switch (body) {
    case DocumentBody::Godparent:
        return {
            {QStringLiteral("Proboszcz ") + parish + QStringLiteral(" zaświadcza, że ") + person +
                 QStringLiteral(", jest wierzącym i praktykującym katolikiem."),
             false, false},
            {QString(), false, true},
            {QString(), false, true},
            {QStringLiteral("Wyżej wymieniony może być dopuszczony/-a do godności ojca chrzestnego / "
                            "matki chrzestnej."),
             false, false},
        };
    case DocumentBody::BaptismPermission:
        return {
            {QStringLiteral("Proboszcz"), true, false},
            {QStringLiteral(" ") + parish + QStringLiteral(" wyraża zgodę, aby ") + person +
                 QStringLiteral(", przyjął/-jęła sakrament chrztu i został/-a do niego "
                                "przygotowany/-a w innej parafii."),
             false, false},
        };
    case DocumentBody::MarriagePermission:
        return {
            {QStringLiteral("Proboszcz"), true, false},
            {QStringLiteral(" ") + parish + QStringLiteral(" wyraża zgodę, aby ") + person +
                 QStringLiteral(", przyjął/-jęła sakrament ślubu i został/-a do niego "
                                "przygotowany/-a w innej parafii."),
             false, false},
        };
    default:
        return {};
    }
}

namespace {

// A word: one or more pieces of differing weight with no space between.
struct Word {
    std::vector<std::pair<QString, bool>> pieces;
    bool line_break = false;  // a forced break, not a word
};

std::vector<Word> split_words(const std::vector<TextRun>& runs) {
    std::vector<Word> words;
    bool open = false;  // the last word may still grow
    for (const TextRun& run : runs) {
        if (run.line_break) {
            Word br;
            br.line_break = true;
            words.push_back(br);
            open = false;
            continue;
        }
        QString current;
        auto flush = [&] {
            if (current.isEmpty()) return;
            if (!open) {
                words.emplace_back();
                open = true;
            }
            words.back().pieces.emplace_back(current, run.bold);
            current.clear();
        };
        for (QChar c : run.text) {
            if (c.isSpace()) {
                flush();
                open = false;
            } else {
                current += c;
            }
        }
        flush();
    }
    return words;
}

}  // namespace

ParagraphLayout lay_out_paragraph(PdfPage& page, const std::vector<TextRun>& runs, double width,
                                  double size, double leading) {
    page.set_font(size);
    const double space = page.advance(QStringLiteral(" "));
    auto word_width = [&](const Word& w) {
        double total = 0;
        for (const auto& [text, bold] : w.pieces) {
            page.set_font(size, bold);
            total += page.advance(text);
        }
        return total;
    };

    ParagraphLayout layout;
    layout.leading = leading;
    std::vector<std::pair<const Word*, double>> line;  // words of the open line with widths
    auto close_line = [&](bool stretch) {
        ParagraphLayout::Line out;
        double natural = 0;
        for (const auto& [w, ww] : line) natural += ww;
        const double gaps = line.size() > 1 ? double(line.size() - 1) : 0;
        const double gap = stretch && gaps > 0 ? (width - natural) / gaps : space;
        double x = 0;
        for (const auto& [w, ww] : line) {
            double px = x;
            for (const auto& [text, bold] : w->pieces) {
                out.pieces.push_back({text, bold, px});
                page.set_font(size, bold);
                px += page.advance(text);
            }
            x += ww + gap;
        }
        layout.lines.push_back(std::move(out));
        line.clear();
    };

    const std::vector<Word> words = split_words(runs);
    double used = 0;
    for (const Word& w : words) {
        if (w.line_break) {
            close_line(false);
            used = 0;
            continue;
        }
        const double ww = word_width(w);
        const double needed = line.empty() ? ww : used + space + ww;
        if (!line.empty() && needed > width) {
            close_line(true);
            line.emplace_back(&w, ww);
            used = ww;
        } else {
            line.emplace_back(&w, ww);
            used = needed;
        }
    }
    if (!line.empty() || layout.lines.empty() || words.back().line_break) close_line(false);
    page.set_font(size);
    return layout;
}

void draw_paragraph(PdfPage& page, const ParagraphLayout& layout, double x, double y,
                    double size) {
    page.set_font(size);
    const double ascent = page.ascent();
    const double descent = page.descent();
    // Each line's text box sits in the middle of its leading.
    double top = y + layout.height();
    for (const ParagraphLayout::Line& line : layout.lines) {
        const double baseline = top - layout.leading / 2 - (ascent - descent) / 2;
        for (const auto& piece : line.pieces) {
            page.set_font(size, piece.bold);
            page.draw_text(x + piece.x, baseline, piece.text);
        }
        top -= layout.leading;
    }
    page.set_font(size);
}

}  // namespace mk
