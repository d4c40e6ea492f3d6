#pragma once

#include <QColor>
#include <QFile>
#include <QImage>
#include <QString>

#include <deque>
#include <stdexcept>
#include <utility>
#include <vector>

struct _cairo;
struct _cairo_surface;
struct _cairo_scaled_font;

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

// A page that cannot hold its content: the field whose value made it grow.
class ContentOverflowError : public DocumentError {
public:
    explicit ContentOverflowError(const QString& label)
        : DocumentError(QStringLiteral("Treść nie mieści się na jednej stronie (pole '%1').").arg(label)) {}
};

// Page geometry in points, measured from the page's bottom-left corner.
constexpr double pt_per_mm = 72.0 / 25.4;
constexpr double mm(double value) { return value * pt_per_mm; }
constexpr double page_width = mm(210);
constexpr double page_height = mm(297);
constexpr double left_margin = mm(25);
constexpr double top_line = page_height - mm(25);
constexpr double line_step = mm(8);

// The media box written: A4 in whole points, as viewers and printers
// commonly round it.
constexpr double media_width = 595;
constexpr double media_height = 842;

// Text widths and heights in the text font, without a page: the documents
// are laid out in full before their file is opened.
class TextMeasure {
public:
    explicit TextMeasure(const QString& font_name) : font_name_(font_name) { set_font(11); }
    TextMeasure(const TextMeasure&) = delete;
    TextMeasure& operator=(const TextMeasure&) = delete;

    // Text font at a size; bold picks the bold face of the family.
    void set_font(double size_pt, bool bold = false);
    double size() const { return current_->size; }
    bool bold() const { return current_->bold; }
    double advance(const QString& text) const;
    // Of the current font, in points above and below the baseline.
    double ascent() const { return current_->ascent; }
    double descent() const { return current_->descent; }
    _cairo_scaled_font* scaled_font() const { return current_->font; }

private:
    QString font_name_;
    struct SizedFont {
        double size;
        bool bold;
        _cairo_scaled_font* font;
        double ascent, descent;
    };
    std::deque<SizedFont> fonts_;  // the few sizes of one page; stable addresses
    const SizedFont* current_ = nullptr;
};

// One A4 page written with cairo's PDF surface, addressed in points from the
// bottom edge. Text is placed by its baseline, in the text font's own file
// (subset embedded, its ToUnicode map built from the drawn text).
class PdfPage {
public:
    PdfPage(const QString& path, const QString& font_name);  // throws DocumentError
    ~PdfPage();
    PdfPage(const PdfPage&) = delete;
    PdfPage& operator=(const PdfPage&) = delete;

    // Text font at a size; bold picks the bold face of the family.
    void set_font(double size_pt, bool bold = false);

    void draw_text(double x, double baseline, const QString& text);

    void draw_line(double x1, double y1, double x2, double y2, double width);
    // A rectangle given by its bottom-left corner.
    void fill_rect(double x, double y, double w, double h, const QColor& colour);
    // Draws the image, alpha kept as a soft mask, into the rectangle with the
    // given bottom-left corner; its pixels are embedded losslessly as they are.
    void draw_image(double x, double y, double w, double h, const QImage& image);

    // Ends the page and writes the file; throws DocumentError on failure.
    void finish();

private:
    double to_cairo_y(double y) const { return media_height - y; }
    void set_colour(const QColor& colour);

    QString path_;
    TextMeasure measure_;
    QFile file_;
    _cairo_surface* surface_ = nullptr;
    _cairo* cr_ = nullptr;
    bool font_set_ = false;
    QRgb colour_ = 0;
    bool colour_set_ = false;
    // Images stay alive until the surface has written them.
    std::vector<std::pair<QImage, _cairo_surface*>> images_;
    bool finished_ = false;
};

}  // namespace mk
