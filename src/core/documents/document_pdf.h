#pragma once

#include "core/documents/document_bodies.h"
#include "core/documents/pdf_page.h"
#include "core/documents/record_map.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

namespace mk {

// Draws one certificate into a PDF file, without any widget: the letterhead
// from the settings of the register at `db_path`, the kind's title and body,
// the closing parts and the footer, all in the text font `font_name`.
class DocumentDrawer {
public:
    DocumentDrawer(const QString& db_path, const QString& font_name)
        : db_path_(db_path), font_name_(font_name) {}

    // Writes the complete page to `path`. Throws DocumentError or DbError.
    void _create_pdf(const QString& path, const QString& doc_type, const RecordMap& record);

    // Heading at (x, y), then one "label:" / value line per pair; returns the
    // baseline one step below the last pair.
    double _draw_kv_block(PdfPage& page, const QString& heading, const std::vector<KvPair>& pairs,
                          double x, double y, double step);

    // The spouses' table with its top edge at top_y; returns the baseline
    // for what follows: top_y - table height - step.
    double _draw_marriage_table(PdfPage& page, double x, double top_y, double step,
                                const QStringList& first, const QStringList& second);

private:
    void draw_body(PdfPage& page, const QString& doc_type, const RecordMap& record,
                   const QString& parish_name, const QString& parish_address);

    QString db_path_;
    QString font_name_;
};

// Row height of the spouses' table and the space between a cell's text and
// its left grid line.
constexpr double table_row_height = 18;
constexpr double table_cell_padding = 6;
constexpr double table_column_width = mm(53);

}  // namespace mk
