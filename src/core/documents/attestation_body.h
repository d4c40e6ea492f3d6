#pragma once

#include "core/documents/document_kinds.h"
#include "core/documents/pdf_page.h"
#include "core/documents/record_map.h"

#include <QString>

#include <climits>
#include <vector>

namespace mk {

// A piece of paragraph text; forced line breaks are their own runs.
struct TextRun {
    QString text;
    bool bold = false;
    bool line_break = false;
};

// The attestation text of a kind, values inserted as plain text.
std::vector<TextRun> attestation_runs(DocumentBody body, const QString& parish_name,
                                      const QString& parish_address, const RecordMap& record);

// The inserted value that makes an attestation longest, by the label of its
// field: what to shorten when the paragraph does not fit.
QString longest_attestation_value(const QString& parish_name, const QString& parish_address,
                                  const RecordMap& record);

// A laid-out justified paragraph.
struct ParagraphLayout {
    struct Piece {
        QString text;
        bool bold;
        double x;  // from the paragraph's left edge
    };
    struct Line {
        std::vector<Piece> pieces;
    };
    std::vector<Line> lines;
    double leading = 18;
    double height() const { return double(lines.size()) * leading; }
};

// Breaks the runs into lines of at most `width` points at word spaces (any
// white-space run is one space; a word wider than the width is cut),
// stretching every line but the last and those ending at a forced break.
// Measures in the text font at `size`. Stops once it has more than
// `max_lines` lines.
ParagraphLayout lay_out_paragraph(TextMeasure& measure, const std::vector<TextRun>& runs,
                                  double width, double size, double leading,
                                  int max_lines = INT_MAX);

// The paragraph is set at 12 pt, 18 pt apart, or at the largest size down
// to this one (in quarter points, the leading scaled alike) at which it
// stays between the title and the signature places.
constexpr double attestation_size = 12;
constexpr double attestation_leading = 18;
constexpr double attestation_min_size = 9;

}  // namespace mk
