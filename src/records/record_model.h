#pragma once

#include "store/schema.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace mk {



// Header labels of the grid and of the exchange files, in column order.
extern const std::array<const char*, record_column_count> header_labels;
QStringList header_label_list();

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

// Parses an ID cell as a whole decimal number, blanks around it and a
// leading sign allowed.
std::optional<qint64> parse_whole_number(const QString& text);

// The grid's cell texts. Each row keeps its 27 texts in one string with
// offsets, plus a lower-cased copy for the filter: far less memory and far
// faster filtering than one item object per cell.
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
    QStringList row_texts(int row) const;
    // True when some cell of the row contains `needle`, which must be
    // lower-cased already.
    bool row_matches(int row, const QString& needle) const;

private:
    struct Row {
        QString text;                                      // the 27 cells back to back
        std::array<quint32, record_column_count + 1> start;  // cell i is [start[i], start[i+1])
        QString lower;                                     // lower-cased cells joined by U+0000
    };
    static Row make_row(const QStringList& cells);
    static void finish_row(Row& row);

    std::vector<Row> rows_;
};

// Hides the rows that do not contain the filter text. The filter is only
// evaluated when its text changes or the grid is refilled, never when a cell
// is edited in place.
class RecordFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit RecordFilterModel(RecordTableModel* source, QObject* parent = nullptr);
    void set_filter_text(const QString& text);

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

private:
    RecordTableModel* source_;
    QString needle_;
};

}  // namespace mk
