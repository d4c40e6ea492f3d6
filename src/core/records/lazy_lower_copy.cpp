/*
 * Keeps one block of lower-cased cells and the offset at which each row starts in it. ensure()
 * builds both, replace_row() splices in a single row, and drop() empties them; built_ tells
 * whether they are valid.
 */
#include "core/records/lazy_lower_copy.h"

#include "core/records/lower_case.h"
#include "core/records/record_columns.h"

namespace mk {

namespace {

void append_row_lower(PodBlock<char>& lower, const LazyLowerCopy::Cells& cells, int row) {
    const char* text = cells.text + cells.row_start[size_t(row)];
    // The ends count from the row's start, so the first cell begins at 0 and each later one where
    // its predecessor ended.
    const quint32* ends = cells.cell_end + size_t(row) * record_column_count;
    quint32 from = 0;
    for (int c = 0; c < record_column_count; ++c) {
        append_lower(lower, text + from, ends[c] - from);
        from = ends[c];
    }
}

}  // namespace

void LazyLowerCopy::ensure(const Cells& cells) {
    if (built_) return;
    PodBlock<char> lower;
    PodBlock<qsizetype> starts;
    // Room for the text, its NULs and some growth from lower-casing, so the
    // block is not doubled at its end.
    const size_t text_size = size_t(cells.row_start[size_t(cells.rows)]);
    lower.reserve(text_size + text_size / 8 + size_t(cells.rows) * record_column_count + 64);
    starts.reserve(size_t(cells.rows) + 1);
    starts.push_back(0);
    for (int r = 0; r < cells.rows; ++r) {
        append_row_lower(lower, cells, r);
        // Lower-casing can change the byte length, so row starts are taken from the copy, not from
        // the cells.
        starts.push_back(qsizetype(lower.size()));
    }
    lower_ = std::move(lower);
    starts_ = std::move(starts);
    built_ = true;
}

void LazyLowerCopy::drop() {
    lower_ = PodBlock<char>();
    starts_ = PodBlock<qsizetype>();
    built_ = false;
}

void LazyLowerCopy::replace_row(const Cells& cells, int row) {
    if (!built_) return;
    PodBlock<char> fresh;
    // The cells must already hold the edited text.
    append_row_lower(fresh, cells, row);
    const size_t from = size_t(starts_[size_t(row)]);
    const size_t old_size = size_t(starts_[size_t(row) + 1]) - from;
    const qsizetype shift = lower_.replace(from, old_size, fresh.data(), fresh.size());
    // If the row grows from 40 to 43 bytes, each later start moves by 3, the closing end offset
    // included.
    for (size_t k = size_t(row) + 1; k <= size_t(cells.rows); ++k) starts_[k] += shift;
}

}  // namespace mk
