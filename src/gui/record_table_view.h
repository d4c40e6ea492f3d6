#pragma once

#include "core/records/record_filter.h"
#include "core/records/record_model.h"
#include "core/records/row_snapshot.h"
#include "core/records/width_estimates.h"

#include <QTableView>

#include <array>
#include <optional>

namespace mk {

class CachedTextDelegate;

// The register grid: its models, the row numbers, and columns that fit the
// whole register rather than the rows in view.
class RecordTableView : public QTableView {
    Q_OBJECT
public:
    explicit RecordTableView(QWidget* parent);

    RecordTableModel* source_model() const { return model_; }
    RecordFilterModel* filter_model() const { return filter_; }

    // Replaces the grid with table rekordy of the file. Throws DbError.
    void load(const QString& db_path);
    void set_filter_text(const QString& text);
    // Measures again with the grid's current font and fits every column.
    void refit();

    // Rows (positions in the whole grid) holding at least one selected cell,
    // ascending; rows hidden by the filter never count.
    QList<int> selected_rows() const;
    bool has_selection() const;
    // The row of the first-listed selected cell; empty without a selection.
    RowSnapshot selected_snapshot() const;
    // Selects the row whose ID cell holds `id` and scrolls it into view;
    // nothing when no shown row has it.
    void show_record(qint64 id);

signals:
    // Enter and Delete on the grid, outside cell editing.
    void edit_requested();
    void delete_requested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Column widths come from the fill, not from the rows in view: each
    // column fits the widest of its texts in the whole grid, hidden rows
    // included, and at least its header; a width the user dragged wider stays.
    // `estimates` are those the model ranks by.
    void fit_columns(const WidthEstimates& estimates);
    void fit_column(int column);
    WidthEstimates width_estimates() const;
    int cell_width_hint(const QString& text) const;
    void widen_to_fit(const QModelIndex& from, const QModelIndex& to);

    RecordTableModel* model_ = nullptr;
    RecordFilterModel* filter_ = nullptr;
    CachedTextDelegate* text_delegate_ = nullptr;
    std::array<int, record_column_count> user_widths_{};
    bool fitting_columns_ = false;
    // What the last fit of all columns measured with; while it still holds
    // and no width has changed since, a refit would give the same widths
    // (the fill fits the columns, then the first showing would again).
    struct FitBasis {
        WidthEstimates estimates{};
        QFont font;
        const QStyle* style = nullptr;
        bool operator==(const FitBasis&) const = default;
    };
    std::optional<FitBasis> fitted_;
};

}  // namespace mk
