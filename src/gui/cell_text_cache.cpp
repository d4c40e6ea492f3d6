#include "gui/cell_text_cache.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace mk {

namespace {

// How the style lays out a cell's text on one line.
QTextOption text_option(const CellTextCache::Key& key) {
    const auto direction = Qt::LayoutDirection(key.direction);
    QTextOption option;
    option.setWrapMode(key.wrap ? QTextOption::WordWrap : QTextOption::ManualWrap);
    option.setTextDirection(direction);
    option.setAlignment(QStyle::visualAlignment(direction, Qt::Alignment(key.alignment)));
    return option;
}

// What the style would draw for the key: the text laid out on a line as wide
// as the text rectangle, elided by the font's metrics when wider than it. A
// text that wraps onto more lines is not kept.
CellTextCache::Entry shaped(const CellTextCache::Key& key) {
    CellTextCache::Entry entry;
    // U+009C separates length variants for QFontMetrics' elision, not for
    // the style's: such texts stay with the style.
    if (key.text.contains(QChar(0x9C))) {
        entry.several_lines = true;
        return entry;
    }
    const QTextOption option = text_option(key);
    QTextLayout layout(key.text, key.font);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    qreal natural_width = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(key.width);
        line.setPosition(QPointF(0, 0));
        natural_width = line.naturalTextWidth();
        ++lines;
    }
    layout.endLayout();
    if (lines != 1) {
        entry.several_lines = true;
        return entry;
    }
    entry.height = layout.boundingRect().size().toSize().height();
    const QString shown = natural_width > key.width
                              ? QFontMetrics(key.font).elidedText(key.text, Qt::TextElideMode(key.elide_mode), key.width)
                              : key.text;
    entry.glyphs.setTextFormat(Qt::PlainText);
    entry.glyphs.setTextOption(option);
    entry.glyphs.setTextWidth(key.width);
    entry.glyphs.setText(shown);
    return entry;
}

}  // namespace

size_t qHash(const CellTextCache::Key& key, size_t seed) {
    return qHashMulti(seed, key.text, key.width, key.font, key.alignment, key.elide_mode, key.direction, key.wrap);
}

const CellTextCache::Entry& CellTextCache::entry(const Key& key) {
    if (const auto found = newer_.constFind(key); found != newer_.cend()) return *found;
    if (const auto found = older_.find(key); found != older_.end()) {
        Entry kept = std::move(*found);
        older_.erase(found);
        return keep(key, std::move(kept));
    }
    return keep(key, shaped(key));
}

const CellTextCache::Entry& CellTextCache::keep(const Key& key, Entry&& entry) {
    if (newer_.size() >= limit_) {
        older_ = std::move(newer_);
        newer_ = QHash<Key, Entry>();
    }
    return *newer_.insert(key, std::move(entry));
}

void CellTextCache::set_cells_in_view(int cells) { limit_ = 2 * qsizetype(std::max(cells, 0)) + 64; }

void CellTextCache::clear() {
    newer_.clear();
    older_.clear();
}

void CachedTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();

    constexpr auto others = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
    if (opt.text.isEmpty() || (opt.features & others) || !opt.showDecorationSelected ||
        (opt.state & QStyle::State_Editing)) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        return;
    }
    // The style draws the background and the selection of the cell without
    // its text; the text and then the focus frame are drawn here in the
    // style's order, with its clip and pen. Without a text the style lays out
    // nothing, and where the text goes does not depend on it.
    QStyleOptionViewItem bare = opt;
    bare.text.clear();
    bare.features &= ~QStyleOptionViewItem::HasDisplay;
    bare.state &= ~QStyle::State_HasFocus;
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect text_rect =
        style->subElementRect(QStyle::SE_ItemViewItemText, &bare, widget).adjusted(margin, 0, -margin, 0);
    if (text_rect.width() <= 0) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        return;
    }
    const CellTextCache::Entry& entry = cache_.entry({opt.text, opt.font, text_rect.width(), int(opt.displayAlignment),
                                                      int(opt.textElideMode), int(opt.direction),
                                                      bool(opt.features & QStyleOptionViewItem::WrapText)});
    if (entry.several_lines) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        return;
    }
    style->drawControl(QStyle::CE_ItemViewItem, &bare, painter, widget);

    QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active)) group = QPalette::Inactive;
    const bool selected = opt.state & QStyle::State_Selected;
    painter->save();
    painter->setClipRect(opt.rect);
    painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(opt.font);
    const int top = QStyle::alignedRect(Qt::LayoutDirectionAuto, opt.displayAlignment, QSize(1, entry.height),
                                        text_rect).top();
    painter->drawStaticText(QPointF(text_rect.x(), top), entry.glyphs);
    if (opt.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(opt);
        focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &bare, widget);
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        const QPalette::ColorGroup frame_group =
            (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        focus.backgroundColor = opt.palette.color(frame_group, selected ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
    painter->restore();
}

}  // namespace mk
