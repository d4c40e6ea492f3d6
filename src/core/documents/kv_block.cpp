// The key-value block of the sacrament certificates and of the marriage
// certificate's wedding data.
#include "core/documents/kv_block.h"

#include "core/documents/document_pdf.h"
#include "core/documents/line_fit.h"

namespace mk {

double DocumentDrawer::_draw_kv_block(PageContent& page, const QString& heading,
                                      const std::vector<KvPair>& pairs, double x, double y,
                                      double step) {
    page.set_font(12);
    page.draw_text(x, y, heading);
    y -= 0.7 * step;
    const double value_x = x + mm(60);
    const double width = page_width - left_margin - value_x;
    for (const KvPair& pair : pairs) {
        page.set_font(10);
        page.draw_text(x, y, pair.label + QLatin1Char(':'));
        const FittedText fit = fit_text(page.measure(), pair.value.value_or(QString()), width, 10,
                                        kv_min_size, lines_to_page_bottom(y, kv_wrap_leading));
        // The pairs below move down by the value's extra lines.
        for (qsizetype i = 0; i < fit.lines.size(); ++i) {
            if (i > 0) y -= kv_wrap_leading;
            page.draw_text(value_x, y, fit.lines[i]);
        }
        page.note_grown(pair.label, int(fit.lines.size()) - 1);
        y -= step;
    }
    return y;
}

}  // namespace mk
