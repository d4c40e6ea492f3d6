#pragma once

#include "core/records/record_filter.h"

#include <QItemSelectionModel>

#include <vector>

namespace mk {

// The grid's selection kept as a widget grid keeps it, in positions of the
// whole grid: the view sees the selected cells of shown rows only, while
// those of rows hidden by the filter stay selected and come back when their
// rows are shown again; a refill keeps the selection and the current cell by
// position, dropping what lies past the new last row.
class RecordSelectionModel : public QItemSelectionModel {
    Q_OBJECT
public:
    explicit RecordSelectionModel(RecordFilterModel* shown, QObject* parent = nullptr);

    void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override;
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override;
    void clearCurrentIndex() override;

private:
    struct Block {
        int top, bottom, left, right;  // grid positions
    };
    // Shows the whole-grid selection and current cell on the shown rows.
    void show_kept();

    RecordFilterModel* shown_;
    RecordTableModel* grid_;
    // Selection and current cell over every row of the grid, hidden or not.
    QItemSelectionModel kept_;
    std::vector<Block> saved_;
    int saved_row_ = -1, saved_column_ = -1;
    bool restoring_ = false;
};

}  // namespace mk
