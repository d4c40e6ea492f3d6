#pragma once

#include "core/documents/attestation_body.h"
#include "core/documents/document_kinds.h"
#include "core/documents/kv_block.h"
#include "core/documents/marriage_body.h"
#include "core/documents/page_content.h"
#include "core/documents/pdf_page.h"
#include "core/documents/record_map.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace mk {

// Draws one certificate into a PDF file, without any widget: the letterhead
// from the settings of the register at `db_path`, the kind's title and body,
// the closing parts and the footer, all in the text font `font_name`.
// The page is laid out in full first: a page that cannot hold its content
// (ContentOverflowError) leaves no file written.
class DocumentDrawer {
public:
    DocumentDrawer(const QString& db_path, const QString& font_name)
        : db_path_(db_path), font_name_(font_name) {}

    // Writes the complete page to `path`. Throws DocumentError or DbError.
    void _create_pdf(const QString& path, const QString& doc_type, const RecordMap& record);

private:
    // The body of the kind (document_bodies.cpp).
    void _draw_body(PageContent& page, const QString& doc_type, const RecordMap& record,
                   const QString& parish_name, const QString& parish_address);

    // Heading at (x, y), then one "label:" / value line per pair, a value too
    // wide set smaller or wrapped; returns the baseline one step below the
    // last pair (kv_block.cpp).
    double _draw_kv_block(PageContent& page, const QString& heading, const std::vector<KvPair>& pairs,
                          double x, double y, double step);

    // The spouses' table with its top edge at top_y, each cell wrapped
    // within its column; returns the baseline for what follows:
    // top_y - table height - step (marriage_body.cpp).
    double _draw_marriage_table(PageContent& page, double x, double top_y, double step,
                                const QStringList& first, const QStringList& second);

    // The attestation paragraph centred on the page, set smaller where it
    // would reach above `top` or below `bottom` (attestation_body.cpp).
    void _draw_attestation(PageContent& page, DocumentBody body, const QString& parish_name,
                          const QString& parish_address, const RecordMap& record, double top,
                          double bottom);

    QString db_path_;
    QString font_name_;
};

// Baselines of the title and of the signature and stamp places.
constexpr double title_baseline = top_line - mm(45);
constexpr double closing_baseline = mm(60);

}  // namespace mk
