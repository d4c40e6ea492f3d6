#pragma once

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>
#include <QStyledItemDelegate>

namespace mk {

// The shaped texts of the cells in view, kept between paints.
//
// Qt's item delegate lays out and shapes each cell's text three times on
// every paint (for its size, for the elision test and for drawing); a filter
// keystroke repaints the whole grid, so that was most of its cost. A text
// already shaped for its font, column width and alignment is drawn again from
// its glyphs here. Callgrind, 50 000 entries, the offscreen window of the
// benchmarks, per keystroke: narrowing 27.0 M → 18.7 M instructions (its
// search alone 7.6 M), clearing 19.2 M → 11.0 M. A text not kept (new rows in
// view, a resized column) is shaped once, as before.
//
// Entries are keyed by everything their glyphs depend on (the text itself
// included), so an entry can never be drawn for another text; the bound only
// limits memory. Two generations of at most `limit` entries each: a lookup
// that finds its entry in the older one moves it to the newer; when the newer
// is full, the older is dropped and the newer takes its place.
class CellTextCache {
public:
    struct Key {
        QString text;
        QFont font;
        int width = 0;  // of the text rectangle, without the margins
        int alignment = 0;
        int elide_mode = 0;
        int direction = 0;
        bool wrap = false;  // at word boundaries when too wide
        bool operator==(const Key&) const = default;
    };
    struct Entry {
        QStaticText glyphs;  // the text as drawn: elided when too wide
        int height = 0;      // of the laid-out text, for vertical alignment
        // The text takes more than one line (it holds a line break, or it
        // wraps): drawn by the style as before.
        bool several_lines = false;
    };

    // The entry for `key`, shaped now when it is not kept.
    const Entry& entry(const Key& key);
    // Room for about `cells` cells in view: each generation holds the cells of
    // two views (a keystroke and the one after it) and a margin.
    void set_cells_in_view(int cells);
    void clear();
    qsizetype size() const { return newer_.size() + older_.size(); }
    qsizetype limit() const { return limit_; }

private:
    const Entry& keep(const Key& key, Entry&& entry);
    QHash<Key, Entry> newer_;
    QHash<Key, Entry> older_;
    qsizetype limit_ = 512;
};

size_t qHash(const CellTextCache::Key& key, size_t seed = 0);

// The grid's delegate: paints as QStyledItemDelegate does (background,
// selection, focus frame and the style's elision), the text from
// CellTextCache. Cells it does not handle (an icon, a check box, several
// lines, an open editor) the style draws as before.
class CachedTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    CellTextCache& cache() const { return cache_; }

private:
    mutable CellTextCache cache_;
};

}  // namespace mk
