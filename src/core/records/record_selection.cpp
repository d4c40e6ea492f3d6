#include "core/records/record_selection.h"

#include <algorithm>

namespace mk {

RecordSelectionModel::RecordSelectionModel(RecordFilterModel* shown, QObject* parent)
    : QItemSelectionModel(shown, parent), shown_(shown), grid_(shown->source()),
      // A member, so no parent: the one-argument form would make the model
      // its parent, which deletes it a second time if the model goes first.
      kept_(grid_, nullptr) {
    // Every change the view makes passes through select(); the current cell
    // is followed here.
    connect(this, &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (!restoring_) kept_.setCurrentIndex(shown_->mapToSource(current), QItemSelectionModel::NoUpdate);
    });

    // Filtering: nothing for the toolkit to carry over, the kept selection is
    // shown again on the rows that stay or come back.
    connect(shown_, &RecordFilterModel::filter_about_to_change, this, [this] {
        restoring_ = true;
        QItemSelectionModel::select(QItemSelection(), QItemSelectionModel::Clear);
    });
    connect(shown_, &RecordFilterModel::filter_changed, this, [this] {
        show_kept();
        restoring_ = false;
    });

    // Refill: note the blocks by position before the grid forgets them, and
    // select them again, clipped to the new rows, once the new rows are in.
    connect(grid_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        restoring_ = true;
        saved_.clear();
        for (const QItemSelectionRange& range : kept_.selection())
            if (range.isValid()) saved_.push_back({range.top(), range.bottom(), range.left(), range.right()});
        const QModelIndex current = kept_.currentIndex();
        saved_row_ = current.isValid() ? current.row() : -1;
        saved_column_ = current.isValid() ? current.column() : -1;
    });
    connect(grid_, &QAbstractItemModel::modelReset, this, [this] {
        const int rows = grid_->rowCount();
        QItemSelection kept;
        for (const Block& b : saved_) {
            const int bottom = std::min(b.bottom, rows - 1);
            if (b.top <= bottom) kept.append(QItemSelectionRange(grid_->index(b.top, b.left), grid_->index(bottom, b.right)));
        }
        saved_.clear();
        kept_.select(kept, QItemSelectionModel::ClearAndSelect);
        if (saved_row_ >= 0 && saved_row_ < rows)
            kept_.setCurrentIndex(grid_->index(saved_row_, saved_column_), QItemSelectionModel::NoUpdate);
        show_kept();
        restoring_ = false;
    });
}

void RecordSelectionModel::select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) {
    select(QItemSelection(index, index), command);
}

void RecordSelectionModel::select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) {
    if (!restoring_) {
        // A block of shown rows covers, as in a widget grid, the grid rows
        // from its top to its bottom, hidden ones between included.
        QItemSelection whole;
        for (const QItemSelectionRange& range : selection) {
            if (!range.isValid()) continue;
            whole.append(QItemSelectionRange(shown_->mapToSource(range.topLeft()),
                                             shown_->mapToSource(range.bottomRight())));
        }
        kept_.select(whole, command);
    }
    QItemSelectionModel::select(selection, command);
}

void RecordSelectionModel::clearCurrentIndex() {
    if (!restoring_) kept_.clearCurrentIndex();
    QItemSelectionModel::clearCurrentIndex();
}

void RecordSelectionModel::show_kept() {
    QItemSelection shown;
    for (const QItemSelectionRange& range : kept_.selection()) {
        if (!range.isValid()) continue;
        const auto [first, last] = shown_->shown_rows_between(range.top(), range.bottom());
        if (first <= last)
            shown.append(QItemSelectionRange(shown_->index(first, range.left()), shown_->index(last, range.right())));
    }
    QItemSelectionModel::select(shown, QItemSelectionModel::ClearAndSelect);
    const QModelIndex current = shown_->mapFromSource(kept_.currentIndex());
    if (current.isValid()) QItemSelectionModel::setCurrentIndex(current, QItemSelectionModel::NoUpdate);
}

}  // namespace mk
