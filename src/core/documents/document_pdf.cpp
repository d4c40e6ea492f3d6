#include "core/documents/document_pdf.h"

#include "core/documents/document_kinds.h"
#include "core/documents/letterhead_logo.h"
#include "core/documents/line_fit.h"
#include "core/parish_settings/letterhead.h"

#include <QDate>

#include <algorithm>
#include <array>

namespace mk {

namespace {

constexpr double letterhead_rule_y = top_line - mm(35);

// The letterhead lines from (x, first baseline), 12 pt apart at 11 pt; a line
// too wide for the right margin is set smaller down to 8 pt, then wrapped at
// 8 pt, 10 pt apart, the lines below moving down. Empty lines are left out.
void draw_letterhead(PageContent& page, double x, const std::array<QString, 4>& lines) {
    static const char* const labels[] = {"Nazwa parafii", "Adres parafii", "Telefon", "E-mail"};
    const double width = page_width - left_margin - x;
    const size_t start = page.mark();
    double y = top_line - 10;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].isEmpty()) continue;
        const FittedText fit = fit_text(page.measure(), lines[i], width, 11, 8,
                                        lines_to_page_bottom(y, 10));
        for (qsizetype k = 0; k < fit.lines.size(); ++k) {
            if (k > 0) y -= 10;
            page.draw_text(x, y, fit.lines[k]);
        }
        page.note_grown(QString::fromUtf8(labels[i]), int(fit.lines.size()) - 1);
        y -= 12;
    }
    // It stays above the rule.
    if (page.lowest_text(start) < letterhead_rule_y) throw ContentOverflowError(page.most_grown(start));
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

    PageContent page(font_name_);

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
    draw_letterhead(page, anchor + 5,
                    {parish_name, parish_address,
                     parish_phone.isEmpty() ? QString() : QStringLiteral("Tel: ") + parish_phone,
                     parish_email.isEmpty() ? QString() : QStringLiteral("E-mail: ") + parish_email});

    page.draw_line(left_margin, letterhead_rule_y, page_width - left_margin, letterhead_rule_y, 0.5);

    page.set_font(16);
    page.draw_centred(page_width / 2, title_baseline, document_kind(doc_type).title);

    page.set_font(11);
    _draw_body(page, doc_type, record, parish_name, parish_address);

    page.set_font(11);
    page.draw_text(left_margin, closing_baseline, QString(36, QLatin1Char('.')));
    page.draw_text(left_margin, mm(55), QStringLiteral("Podpis"));
    page.draw_text(page_width - mm(70), closing_baseline, QStringLiteral("[ Miejsce na pieczęć ]"));

    page.set_font(9);
    const QString id = record.id ? QString::number(*record.id) : QString();
    page.draw_text(left_margin, mm(15),
                   QStringLiteral("Wygenerowano z programu Metrykant • ID rekordu: ") + id);
    page.draw_right(page_width - mm(20), mm(15), QStringLiteral("Strona 1 z 1"));

    page.set_font(11);
    page.draw_text(left_margin, mm(45),
                   QStringLiteral("Wystawiono dnia: ") +
                       QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));

    // Only a page that holds everything is written.
    PdfPage pdf(path, font_name_);
    page.write_to(pdf);
    pdf.finish();
}

}  // namespace mk
