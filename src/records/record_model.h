#pragma once

#include "records/record_columns.h"

#include <QAbstractTableModel>
#include <QAbstractProxyModel>
#include <QByteArrayView>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace mk {

// The grid's text of a database value: NULL empty, integers as digits,
// reals as their shortest round-trip text, text unchanged.
QString cell_text_of_real(double value);

// The selected row: its position in the whole grid, its ID when the ID cell
// reads as a whole number, and the 26 field texts. Empty when nothing is
// selected.
struct RowSnapshot {
    std::optional<int> row;
    std::optional<qint64> id;
    std::optional<QStringList> fields;
    bool empty() const { return !row.has_value(); }
};

// The grid's cell texts. Each row keeps its 27 texts as UTF-8 back to back
// with offsets, plus a lower-cased copy for the filter: far less memory and
// far faster filtering and filling than one item object per cell.
class RecordTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RecordTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Replaces every row with the rows of "SELECT * FROM rekordy".
    // Throws DbError; on failure the grid keeps what it showed.
    void load(const QString& db_path);
    // Replaces every row with the given texts (27 per row; fewer are padded).
    void set_rows(const std::vector<QStringList>& rows);

    QString cell(int row, int column) const;
    // The cell's stored bytes, meant to be UTF-8 (a value read from the
    // database is not checked); valid until the grid changes. cell() is
    // their text.
    QByteArrayView cell_utf8(int row, int column) const {
        const Row& r = rows_[size_t(row)];
        const quint32 from = r.start[size_t(column)];
        return QByteArrayView(r.text.constData() + from, qsizetype(r.start[size_t(column) + 1] - from));
    }
    QStringList row_texts(int row) const;
    // The rows, in order, of which some cell contains `needle`, which must be
    // lower-cased UTF-8.
    std::vector<int> rows_matching(const QByteArray& needle) const;

private:
    struct Row {
        QByteArray text;  // the 27 cells back to back, UTF-8
        std::array<quint32, record_column_count + 1> start{};  // cell i is [start[i], start[i+1])
    };
    // Appends one cell to `row` and its lower-cased form, NUL-terminated, to `lower`.
    static void append_cell(Row& row, QByteArray& lower, const char* utf8, qsizetype size);
    static Row make_row(const QStringList& cells, QByteArray& lower);

    std::vector<Row> rows_;
    // Lower-cased texts of all rows in one block, so the filter streams
    // through memory; row r is [lower_start_[r], lower_start_[r + 1]).
    QByteArray lower_;
    std::vector<qsizetype> lower_start_{0};
};

// Hides the rows that do not contain the filter text. The filter is only
// evaluated when its text changes or the grid is refilled, never when a cell
// is edited in place. Selected cells of rows that stay shown stay selected.
class RecordFilterModel : public QAbstractProxyModel {
    Q_OBJECT
public:
    explicit RecordFilterModel(RecordTableModel* source, QObject* parent = nullptr);
    void set_filter_text(const QString& text);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex& proxy) const override;
    QModelIndex mapFromSource(const QModelIndex& source) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<int> matching_rows() const;
    void rebuild_reverse();

    RecordTableModel* source_;
    QByteArray needle_;
    std::vector<int> visible_;     // proxy row -> source row
    std::vector<int> proxy_of_;    // source row -> proxy row, or -1 when hidden
};

}  // namespace mk
