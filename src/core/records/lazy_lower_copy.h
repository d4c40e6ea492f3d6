#pragma once

#include "core/records/pod_block.h"

#include <QtGlobal>

#include <cstddef>

namespace mk {

// The lower-cased copy of the grid's cells that the filter searches, made by
// the first search that needs it rather than by the fill: most fills are
// never filtered, and lower-casing in the fill took it from 524 M to 731 M
// instructions (50 000 entries).
// Each cell ends with a NUL, so a match never spans two cells; row r is
// [row_start(r), row_start(r + 1)).
class LazyLowerCopy {
public:
    // The grid's cells as the model keeps them: `text` row after row, where
    // each row starts (one past the last), and per row 27 cell ends counted
    // from the row's start.
    struct Cells {
        const char* text;
        const qsizetype* row_start;
        const quint32* cell_end;
        int rows;
    };

    // Builds the copy when there is none.
    void ensure(const Cells& cells);
    // Forgets the copy (a new fill); the next search builds one again.
    void drop();
    // Lower-cases row `row` again after an edit in place, if the copy exists;
    // without one, the first search makes it from the edited texts.
    void replace_row(const Cells& cells, int row);

    const char* data() const { return lower_.data(); }
    qsizetype row_start(size_t row) const { return starts_[row]; }

private:
    PodBlock<char> lower_;
    PodBlock<qsizetype> starts_;
    bool built_ = false;
};

}  // namespace mk
