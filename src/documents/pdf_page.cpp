/*
 * Draws one page through a QPainter on a QPdfWriter, flipping heights measured from the bottom
 * edge into the painter's downward axis. The constructor opens the file and selects a first font,
 * the drawing calls follow, and finish() closes the painter and checks the result. Fonts are
 * cached with their metrics, and the current one serves both drawing and measuring.
 */
#include "documents/pdf_page.h"

#include "documents/text_font.h"

#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>

namespace mk {

PdfPage::PdfPage(const QString& path, const QString& font_name)
    : path_(path), font_name_(font_name), writer_(path) {
    writer_.setResolution(72);
    writer_.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    // The writer rounds A4 to whole points; bottom-edge positions are
    // turned into painter positions with the height it really writes.
    media_height_ = writer_.pageLayout().fullRect(QPageLayout::Point).height();
    if (!painter_.begin(&writer_))
        throw DocumentError(QStringLiteral("Nie można otworzyć pliku do zapisu: %1").arg(path));
    painter_.setRenderHint(QPainter::Antialiasing);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform);
    painter_.setPen(QPen(Qt::black, 1));
    // metrics() and advance() dereference current_, so a font must be selected before the
    // constructor returns.
    set_font(11);
}

PdfPage::~PdfPage() {
    // Covers a page dropped without finish(); here a failed end goes unreported.
    if (painter_.isActive()) painter_.end();
}

void PdfPage::set_font(double size_pt, bool bold) {
    if (current_ && current_->size == size_pt && current_->bold == bold) return;
    current_ = nullptr;
    for (const auto& f : fonts_)
        if (f->size == size_pt && f->bold == bold) current_ = f.get();
    if (!current_) {
        auto f = std::make_unique<SizedFont>();
        f->size = size_pt;
        f->bold = bold;
        f->font = text_font(font_name_, size_pt, bold);
        // Measured against the writer, so that widths match its 72 dpi rather than the screen's.
        f->metrics = std::make_unique<QFontMetricsF>(f->font, &writer_);
        current_ = f.get();
        // The vector holds pointers, so current_ stays valid when it grows.
        fonts_.push_back(std::move(f));
    }
    painter_.setFont(current_->font);
}

void PdfPage::draw_text(double x, double baseline, const QString& text) {
    if (text.isEmpty()) return;
    painter_.setPen(QPen(Qt::black, 1));
    painter_.drawText(QPointF(x, to_painter_y(baseline)), text);
}

void PdfPage::draw_centred(double x, double baseline, const QString& text) {
    draw_text(x - advance(text) / 2, baseline, text);
}

void PdfPage::draw_right(double x, double baseline, const QString& text) {
    draw_text(x - advance(text), baseline, text);
}

void PdfPage::draw_line(double x1, double y1, double x2, double y2, double width) {
    QPen pen(Qt::black, width);
    pen.setCapStyle(Qt::FlatCap);
    painter_.setPen(pen);
    painter_.drawLine(QPointF(x1, to_painter_y(y1)), QPointF(x2, to_painter_y(y2)));
}

void PdfPage::fill_rect(double x, double y, double w, double h, const QColor& colour) {
    // The painter wants the top edge: with a height of 842, y = 100 and h = 50 give 692, and the
    // bottom lands at 742.
    painter_.fillRect(QRectF(x, to_painter_y(y + h), w, h), colour);
}

void PdfPage::draw_image(double x, double y, double w, double h, const QImage& image) {
    painter_.drawImage(QRectF(x, to_painter_y(y + h), w, h), image);
}

void PdfPage::finish() {
    if (finished_) return;
    // Set before the checks, so a call after a failure returns without throwing again.
    finished_ = true;
    if (!painter_.end())
        throw DocumentError(QStringLiteral("Nie można zapisać pliku: %1").arg(path_));
    if (QFileInfo(path_).size() == 0)
        throw DocumentError(QStringLiteral("Nie można zapisać pliku: %1").arg(path_));
}

}  // namespace mk
