#pragma once

#include "core/records/lazy_lower_copy.h"
#include "core/records/pair_width_estimates.h"
#include "core/records/pod_block.h"
#include "core/records/record_columns.h"
#include "core/records/row_version.h"

#include <QAbstractTableModel>
#include <QByteArrayView>
#include <QStringList>

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

namespace mk {

struct StoredCell;

// The grid's cell texts, all rows as UTF-8 in one block with offsets, plus a
// lower-cased copy for the filter (LazyLowerCopy): far less memory and far
// faster filling and filtering than one item object per cell.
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

    // Replaces every row with the register's entries: the 27 columns by
    // name, in record column order, in the order of their IDs, each row with
    // its version. Throws DbError; on failure the grid keeps what it showed.
    void load(const QString& db_path);
    // Replaces every row with the given texts (27 per row; fewer are padded);
    // such rows carry no version.
    void set_rows(const std::vector<QStringList>& rows);

    // The version of the entry as the last fill read it; none for rows that
    // were not read from a register. Edits in place leave it as it was.
    std::optional<RowVersion> row_version(int row) const {
        if (versions_.size() != size_t(rows_)) return std::nullopt;
        return RowVersion{versions_[size_t(row)]};
    }
    // The first row whose ID cell holds exactly `id`'s digits, or -1.
    int row_of_id(qint64 id) const;
    // True when the cell's text was changed in place since the fill.
    bool is_edited(int row, int column) const;

    QString cell(int row, int column) const;
    // The cell's stored bytes, meant to be UTF-8 (a value read from the
    // database is not checked); valid until the grid changes. cell() is
    // their text.
    QByteArrayView cell_utf8(int row, int column) const {
        const size_t at = size_t(row) * record_column_count + size_t(column);
        const quint32 from = column == 0 ? 0 : cell_end_[at - 1];
        return QByteArrayView(text_.data() + row_start_[size_t(row)] + from,
                              qsizetype(cell_end_[at] - from));
    }
    QStringList row_texts(int row) const;
    // The rows, in order, of which some cell contains `needle`, which must be
    // lower-cased UTF-8.
    std::vector<int> rows_matching(const QByteArray& needle) const;
    // The same, tested on the given rows only (ascending).
    std::vector<int> rows_matching_among(const QByteArray& needle, const std::vector<int>& among) const;

    // How texts are ranked by width; changing it ranks all rows again.
    void set_width_estimates(const WidthEstimates& estimates);
    static constexpr int widest_kept = 8;
    // Rows of the texts of `column` that are widest by the estimates, at
    // most widest_kept, widest first; hidden rows included.
    std::vector<int> widest_rows(int column) const;

private:
    // The few widest texts of one column seen so far.
    struct Widest {
        std::array<quint64, widest_kept> width{};
        std::array<int, widest_kept> row{};
        int count = 0;
        quint64 floor = 0;    // the narrowest kept, once all places are taken
        size_t shortest = 0;  // texts shorter than this cannot beat the floor
        void offer(quint64 estimate, int at_row, quint64 widest_byte);
        void set_floor(quint64 widest_byte);
    };
    // One fill's worth of cells, built aside so a failed fill changes nothing.
    struct Cells {
        PodBlock<char> text;           // every cell, row after row
        PodBlock<qsizetype> row_start{};  // where each row's text starts, one past the last
        PodBlock<quint32> cell_end;    // per row 27 ends, counted from the row's start
        PodBlock<quint64> versions;    // per row, when read from a register
        std::array<Widest, record_column_count> widest{};
        Cells();
        // Lays down one row of 27 values; NULLs are empty and never ranked.
        // Returns the row's kinds word (row_version_of).
        quint64 append_row(const StoredCell* values, const PairWidthEstimates& widths, quint64 widest_byte);
    };
    void adopt(Cells&& cells);
    LazyLowerCopy::Cells cells_view() const { return {text_.data(), row_start_.data(), cell_end_.data(), rows_}; }
    void append_rows_matching(const QByteArray& needle, int from, int to, std::vector<int>& rows) const;
    void rank_widths();

    PodBlock<char> text_;
    PodBlock<qsizetype> row_start_;
    PodBlock<quint32> cell_end_;
    // Searched by the filter; made by its first search.
    mutable LazyLowerCopy lower_;
    PodBlock<quint64> versions_;
    // Cells changed in place since the fill, by row * 27 + column, with the
    // text the fill gave them.
    std::unordered_map<quint64, QByteArray> filled_text_of_edited_;
    std::array<Widest, record_column_count> widest_{};
    WidthEstimates estimates_;
    PairWidthEstimates widths_;  // estimates_, two bytes a lookup
    quint64 widest_byte_;        // the largest of estimates_
    int rows_ = 0;
};

}  // namespace mk
