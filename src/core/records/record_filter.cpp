/*
 * Shows the source rows that match a lower-cased text, by way of two maps: visible_ leads from
 * shown row to source row in ascending order, and proxy_of_ leads back. A source reset or a
 * changed text replaces visible_, and rebuild_reverse has to follow before an index is mapped from
 * the source. Columns pass through unchanged.
 */
#include "core/records/record_filter.h"

namespace mk {

RecordFilterModel::RecordFilterModel(RecordTableModel* source, QObject* parent)
    : QAbstractProxyModel(parent), source_(source) {
    setSourceModel(source);
    // The reset is passed on in two halves, so both maps are renewed before endResetModel lets
    // views read rows again.
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(source, &QAbstractItemModel::modelReset, this, [this] {
        visible_ = matching_rows();  // a fill applies the current filter again
        rebuild_reverse();
        endResetModel();
    });
    connect(source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                searched_current_ = false;  // an edit may make a hidden row match
                for (int r = from.row(); r <= to.row(); ++r) {
                    // A hidden row has no proxy index to report. A shown row stays shown even if
                    // the edit no longer matches.
                    const int p = proxy_of_[size_t(r)];
                    if (p >= 0) emit dataChanged(index(p, from.column()), index(p, to.column()), roles);
                }
            });
    visible_ = matching_rows();
    rebuild_reverse();
}

std::vector<int> RecordFilterModel::matching_rows() {
    searched_current_ = true;
    return source_->rows_matching(needle_);
}

void RecordFilterModel::rebuild_reverse() {
    // With 6 source rows and visible_ {2, 5}, this gives {-1, -1, 0, -1, -1, 1}.
    proxy_of_.assign(size_t(source_->rowCount()), -1);
    for (size_t p = 0; p < visible_.size(); ++p) proxy_of_[size_t(visible_[p])] = int(p);
}

void RecordFilterModel::set_filter_text(const QString& text) {
    const QByteArray previous = std::exchange(needle_, text.toLower().toUtf8());
    // A row holding the new text holds any part of it, so when the new text
    // contains the last one, only the rows shown now can match (typing on to
    // a rare surname over 50 000 entries: 0.7 M instructions instead of 7.6 M).
    const bool narrows = searched_current_ && !previous.isEmpty() && !needle_.contains('\0') &&
                         needle_.contains(previous);
    std::vector<int> fresh = narrows ? source_->rows_matching_among(needle_, visible_) : matching_rows();
    searched_current_ = true;
    // The same rows in the same order need no signals; needle_ already holds the new text for the
    // next comparison.
    if (fresh == visible_) return;
    emit filter_about_to_change();
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after layoutAboutToBeChanged, since views may create persistent indexes in answer to
    // that signal.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> old_visible = std::move(visible_);
    visible_ = std::move(fresh);
    rebuild_reverse();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before) {
        // Old shown row to source row to new shown row: when visible_ goes from {2, 5, 7} to {5,
        // 7}, old row 1 is source row 5 and becomes row 0, while old row 0 is now hidden and its
        // index turns invalid.
        const int p = proxy_of_[size_t(old_visible[size_t(old.row())])];
        after << (p >= 0 ? createIndex(p, old.column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    emit filter_changed();
}

std::pair<int, int> RecordFilterModel::shown_rows_between(int top, int bottom) const {
    // Binary search relies on visible_ being ascending. For {2, 5, 9}, rows 3 to 8 give {1, 1};
    // rows 6 to 8 give {2, 1}, which means none.
    const auto first = std::lower_bound(visible_.begin(), visible_.end(), top);
    const auto past = std::upper_bound(first, visible_.end(), bottom);
    return {int(first - visible_.begin()), int(past - visible_.begin()) - 1};
}

QModelIndex RecordFilterModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || column < 0 || row >= int(visible_.size()) ||
        column >= record_column_count)
        return {};
    return createIndex(row, column);
}

QModelIndex RecordFilterModel::parent(const QModelIndex&) const { return {}; }

int RecordFilterModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(visible_.size());
}

int RecordFilterModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : record_column_count;
}

QModelIndex RecordFilterModel::mapToSource(const QModelIndex& proxy) const {
    if (!proxy.isValid() || proxy.row() >= int(visible_.size())) return {};
    return source_->index(visible_[size_t(proxy.row())], proxy.column());
}

QModelIndex RecordFilterModel::mapFromSource(const QModelIndex& source) const {
    if (!source.isValid() || source.row() >= int(proxy_of_.size())) return {};
    const int p = proxy_of_[size_t(source.row())];
    // A hidden source row maps to an invalid index, so callers must check the result.
    return p < 0 ? QModelIndex() : createIndex(p, source.column());
}

QVariant RecordFilterModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) {
        // Row labels come from the source row: if the first shown row is source row 5, it is
        // labelled 6.
        if (section < 0 || section >= int(visible_.size())) return {};
        return source_->headerData(visible_[size_t(section)], orientation, role);
    }
    return source_->headerData(section, orientation, role);
}

}  // namespace mk
