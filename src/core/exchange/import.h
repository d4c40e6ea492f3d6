#pragma once

#include "core/exchange/exchange_file.h"
#include "core/store/safety_copy.h"

#include <QString>
#include <QStringList>

#include <optional>


namespace mk {

// What an import did, and the text of its summary box. Every refused row
// and every refused date is counted, but only the first lines of each list
// are kept, so that a file of a million bad rows does not fill memory.
struct ImportSummary {
    int added = 0;
    int updated = 0;
    int deleted = 0;
    int skipped = 0;
    QStringList row_errors;   // the first `kept_lines` of them
    QStringList date_errors;  // the same
    qint64 row_error_count = 0;
    qint64 date_error_count = 0;
    bool stopped = false;  // before any row, by the safety copy step

    // Up to this many error lines the box holds them all; beyond, it shows
    // the first ones and the list goes to the box's details.
    static constexpr qint64 box_lines = 20;
    static constexpr qint64 kept_lines = 10000;

    void missing_names(qint64 row);
    void row_failed(qint64 row, const QString& error);
    void bad_date(qint64 row, std::optional<qint64> id, const QString& label);

    // The text of the summary box.
    QString text() const;
    // The box's detailed text: every error line (up to `kept_lines`), or
    // nothing when the box's text holds them all.
    QString details() const;

private:
    QStringList first_lines(qint64 count) const;
};

// Applies the rows after the header (the first row) to the register at
// db_path in one transaction committed after the last row, reading them one
// at a time. A row whose database step fails is skipped and reported; a
// failure of the connection itself (busy, read-only, full disk, damaged
// file) ends the import with DbError, and a file that turns out unreadable
// halfway with ReadError, both with nothing changed.
// `copy` runs first, under the write lock; when it says no, nothing is
// imported and the summary says `stopped`.
ImportSummary import_rows(const QString& db_path, RowReader& rows, const SafetyCopyStep& copy = {});
ImportSummary import_rows(const QString& db_path, const SheetRows& rows);

}  // namespace mk
