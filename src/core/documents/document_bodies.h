#pragma once

#include "core/documents/document_kinds.h"
#include "core/documents/pdf_page.h"
#include "core/documents/record_map.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace mk {

// One pair of a key-value block: the label (colon added when drawn) and the
// value, which may be missing.
struct KvPair {
    QString label;
    std::optional<QString> value;
};

// Labels of the spouses' table, in row order.
const QStringList& spouse_labels();

// The seven spouse values of a record map, in the order of spouse_labels().
QStringList spouse_values_of(const RecordMap& record);

// The second spouse of a marriage certificate: looked up by id_malzonka
// when it is digits only, on a connection of its own. Empty when there is
// nothing to look up or no such entry. Throws DbError.
QStringList look_up_spouse(const QString& db_path, const QString& id_malzonka);

// A piece of paragraph text; forced line breaks are their own runs.
struct TextRun {
    QString text;
    bool bold = false;
    bool line_break = false;
};

// The attestation text of a kind, values inserted as plain text.
std::vector<TextRun> attestation_runs(DocumentBody body, const QString& parish_name,
                                      const QString& parish_address, const RecordMap& record);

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
// white-space run is one space), stretching every line but the last and
// those ending at a forced break. Measures with the page's fonts at `size`.
ParagraphLayout lay_out_paragraph(PdfPage& page, const std::vector<TextRun>& runs, double width,
                                  double size, double leading);

// Draws a laid-out paragraph with its left edge at x and its lower edge at y.
void draw_paragraph(PdfPage& page, const ParagraphLayout& layout, double x, double y,
                    double size);

}  // namespace mk
