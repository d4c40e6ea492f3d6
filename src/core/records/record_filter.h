#pragma once

#include "core/records/record_model.h"

#include <QAbstractProxyModel>
#include <QByteArray>

#include <utility>
#include <vector>

namespace mk {

// Hides the rows that do not contain the filter text. The filter is only
// evaluated when its text changes or the grid is refilled, never when a cell
// is edited in place. The selection over hidden rows is kept by
// RecordSelectionModel.
class RecordFilterModel : public QAbstractProxyModel {
    Q_OBJECT
public:
    explicit RecordFilterModel(RecordTableModel* source, QObject* parent = nullptr);
    void set_filter_text(const QString& text);
    RecordTableModel* source() const { return source_; }
    // The shown rows among the grid rows top to bottom, as the first and
    // last of this model's rows; first > last when none is shown.
    std::pair<int, int> shown_rows_between(int top, int bottom) const;

signals:
    // Around a change of the shown rows by the filter text.
    void filter_about_to_change();
    void filter_changed();

public:
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex& proxy) const override;
    QModelIndex mapFromSource(const QModelIndex& source) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<int> matching_rows();
    void rebuild_reverse();

    RecordTableModel* source_;
    QByteArray needle_;
    std::vector<int> visible_;     // proxy row -> source row
    std::vector<int> proxy_of_;    // source row -> proxy row, or -1 when hidden
    // visible_ is the search for needle_ over the cells as they are now
    // (false after an edit in place).
    bool searched_current_ = false;
};

}  // namespace mk
