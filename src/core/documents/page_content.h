#pragma once

#include "core/documents/pdf_page.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <vector>

namespace mk {

// A page laid out in full before its file is written: the same drawing
// operations as PdfPage, measured in the text font and kept in order, so a
// page that cannot hold its content is refused before anything is written.
class PageContent {
public:
    explicit PageContent(const QString& font_name) : measure_(font_name) {}

    TextMeasure& measure() { return measure_; }
    void set_font(double size_pt, bool bold = false) { measure_.set_font(size_pt, bold); }
    double advance(const QString& text) const { return measure_.advance(text); }
    double ascent() const { return measure_.ascent(); }
    double descent() const { return measure_.descent(); }

    // Text in the current font, placed by its left end, centre or right end.
    void draw_text(double x, double baseline, const QString& text);
    void draw_centred(double x, double baseline, const QString& text) {
        draw_text(x - advance(text) / 2, baseline, text);
    }
    void draw_right(double x, double baseline, const QString& text) {
        draw_text(x - advance(text), baseline, text);
    }
    void draw_line(double x1, double y1, double x2, double y2, double width);
    void fill_rect(double x, double y, double w, double h, const QColor& colour);
    void draw_image(double x, double y, double w, double h, const QImage& image);

    // Draws everything onto the page, in the order it was drawn here.
    void write_to(PdfPage& pdf) const;

    // A position in the drawing order, for the two questions below.
    size_t mark() const { return items_.size(); }
    // The lowest text bottom (baseline - descent) drawn since `from`.
    double lowest_text(size_t from) const;
    // A value drawn on more lines than one, by the label of its field.
    void note_grown(const QString& label, int extra_lines);
    // The field that took the most extra lines since `from` (empty if none).
    QString most_grown(size_t from) const;

private:
    struct Item {
        enum Kind { Text, Line, Fill, Image } kind;
        double x, y, x2, y2;  // text: x, baseline, -, bottom; line: ends; fill/image: x, y, w, h
        Item(Kind k, double a, double b, double c, double d) : kind(k), x(a), y(b), x2(c), y2(d) {}
        double size = 0;      // text size or line width
        bool bold = false;
        QString text;
        QColor colour;
        QImage image;
    };
    struct Growth {
        size_t at;
        QString label;
        int extra_lines;
    };
    TextMeasure measure_;
    std::vector<Item> items_;
    std::vector<Growth> growth_;
};

}  // namespace mk
