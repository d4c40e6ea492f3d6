#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

#include <memory>
#include <stdexcept>
#include <vector>

class QImage;

namespace mk {

// A failure while drawing or writing a document; carries the user's text.
class DocumentError : public std::runtime_error {
public:
    explicit DocumentError(const QString& description)
        : std::runtime_error(description.toStdString()), description_(description) {}
    const QString& description() const { return description_; }

private:
    QString description_;
};

// Page geometry in points, measured from the page's bottom-left corner.
constexpr double pt_per_mm = 72.0 / 25.4;
constexpr double mm(double value) { return value * pt_per_mm; }
constexpr double page_width = mm(210);
constexpr double page_height = mm(297);
constexpr double left_margin = mm(25);
constexpr double top_line = page_height - mm(25);
constexpr double line_step = mm(8);

// One A4 page written with QPdfWriter at 72 dpi (1 unit = 1 pt), addressed
// in points from the bottom edge. Text is placed by its baseline.
class PdfPage {
public:
    PdfPage(const QString& path, const QString& font_name);  // throws DocumentError
    ~PdfPage();
    PdfPage(const PdfPage&) = delete;
    PdfPage& operator=(const PdfPage&) = delete;

    const QString& font_name() const { return font_name_; }

    // Text font at a size; bold picks the bold face of the family.
    void set_font(double size_pt, bool bold = false);
    const QFontMetricsF& metrics() const { return *current_->metrics; }
    double advance(const QString& text) const { return current_->metrics->horizontalAdvance(text); }

    void draw_text(double x, double baseline, const QString& text);
    void draw_centred(double x, double baseline, const QString& text);
    void draw_right(double x, double baseline, const QString& text);

    void draw_line(double x1, double y1, double x2, double y2, double width);
    // A rectangle given by its bottom-left corner.
    void fill_rect(double x, double y, double w, double h, const QColor& colour);
    // Draws the image, alpha kept, into the rectangle with the given
    // bottom-left corner; the source pixels are embedded as they are.
    void draw_image(double x, double y, double w, double h, const QImage& image);

    // Ends the page and writes the file; throws DocumentError on failure.
    void finish();

private:
    double to_painter_y(double y) const { return media_height_ - y; }

    QString path_;
    QString font_name_;
    QPdfWriter writer_;
    QPainter painter_;
    struct SizedFont {
        double size;
        bool bold;
        QFont font;
        std::unique_ptr<QFontMetricsF> metrics;
    };
    std::vector<std::unique_ptr<SizedFont>> fonts_;  // the few sizes of one page
    SizedFont* current_ = nullptr;
    double media_height_ = 842;
    bool finished_ = false;
};

}  // namespace mk
