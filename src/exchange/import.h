#pragma once

#include "exchange/exchange_file.h"

#include <QString>
#include <QStringList>


namespace mk {

struct ImportSummary {
    int added = 0;
    int updated = 0;
    int deleted = 0;
    int skipped = 0;
    QStringList row_errors;
    QStringList date_errors;

    // The text of the summary box.
    QString text() const;
};

// Applies the rows after the header (rows[0]) to the register at db_path in
// one transaction committed after the last row. A row whose database step
// fails is skipped and reported; a failure of the connection itself (busy,
// read-only, full disk, damaged file) ends the import with DbError and
// nothing changed.
ImportSummary import_rows(const QString& db_path, const SheetRows& rows);

}  // namespace mk
