#pragma once

#include "core/documents/pdf_page.h"

#include <QString>
#include <QStringList>

namespace mk {

// A text fitted into a width: one line at the size it was given, or at the
// largest smaller size (in steps of 0.1 pt) down to a floor at which it
// fits; else lines at the floor.
struct FittedText {
    double size;
    QStringList lines;  // one line: the text unchanged
};

// Leaves `measure` at the result's size. `max_lines` bounds the work for a
// text far longer than any page: once more lines than that are needed the
// wrapping stops, so the caller sees more than `max_lines` lines and
// nothing more.
FittedText fit_text(TextMeasure& measure, const QString& text, double width, double size,
                    double min_size, int max_lines);

// The text in lines at most `width` wide at the current font: broken at
// white space (a run of it is one space), a word wider than the width after
// its last hyphen that fits, else between letters. Stops past `max_lines`.
QStringList wrap_text(TextMeasure& measure, const QString& text, double width, int max_lines);

// How many leading QChars of `text` fit into `width` at the current font,
// cut after a hyphen where one fits, never inside a surrogate pair. At least
// one character when `at_least_one`.
qsizetype fitting_prefix(TextMeasure& measure, const QString& text, double width,
                         bool at_least_one);

// Lines of `leading` from `baseline` to below the bottom edge: enough to show
// that a text does not fit on the page.
inline int lines_to_page_bottom(double baseline, double leading) {
    return int(std::max(0.0, baseline) / leading) + 2;
}

}  // namespace mk
