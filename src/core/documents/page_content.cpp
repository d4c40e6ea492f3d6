/*
 * Records drawing operations as a list of items and later replays them on a PdfPage. Each text
 * item carries its own font and its bottom edge, so replay needs no outside state and the layout
 * can be checked before a file exists. A mark is an index into the item list, and growth notes
 * store the same index, so both queries can be limited to one part of the page.
 */
#include "core/documents/page_content.h"

#include <limits>

namespace mk {

void PageContent::draw_text(double x, double baseline, const QString& text) {
    if (text.isEmpty()) return;
    Item item(Item::Text, x, baseline, 0, baseline - descent());
    item.size = measure_.size();
    item.bold = measure_.bold();
    item.text = text;
    items_.push_back(std::move(item));
}

void PageContent::draw_line(double x1, double y1, double x2, double y2, double width) {
    Item item(Item::Line, x1, y1, x2, y2);
    item.size = width;
    items_.push_back(std::move(item));
}

void PageContent::fill_rect(double x, double y, double w, double h, const QColor& colour) {
    Item item(Item::Fill, x, y, w, h);
    item.colour = colour;
    items_.push_back(std::move(item));
}

void PageContent::draw_image(double x, double y, double w, double h, const QImage& image) {
    Item item(Item::Image, x, y, w, h);
    item.image = image;
    items_.push_back(std::move(item));
}

void PageContent::write_to(PdfPage& pdf) const {
    for (const Item& item : items_) {
        switch (item.kind) {
        case Item::Text:
            pdf.set_font(item.size, item.bold);
            pdf.draw_text(item.x, item.y, item.text);
            break;
        case Item::Line:
            pdf.draw_line(item.x, item.y, item.x2, item.y2, item.size);
            break;
        case Item::Fill:
            pdf.fill_rect(item.x, item.y, item.x2, item.y2, item.colour);
            break;
        case Item::Image:
            pdf.draw_image(item.x, item.y, item.x2, item.y2, item.image);
            break;
        }
    }
}

// With no text since `from` the result is infinity, which is never below a page limit.
double PageContent::lowest_text(size_t from) const {
    double lowest = std::numeric_limits<double>::infinity();
    for (size_t i = from; i < items_.size(); ++i)
        if (items_[i].kind == Item::Text) lowest = std::min(lowest, items_[i].y2);
    return lowest;
}

void PageContent::note_grown(const QString& label, int extra_lines) {
    // The note takes the item count at this moment, so it belongs to a section whose mark was
    // taken earlier.
    if (extra_lines > 0) growth_.push_back({items_.size(), label, extra_lines});
}

QString PageContent::most_grown(size_t from) const {
    const Growth* most = nullptr;
    // The strict comparison keeps the earliest field when two grew equally.
    for (const Growth& g : growth_)
        if (g.at >= from && (!most || g.extra_lines > most->extra_lines)) most = &g;
    return most ? most->label : QString();
}

}  // namespace mk
