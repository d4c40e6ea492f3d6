#pragma once

#include "core/records/record_columns.h"
#include "core/records/row_version.h"
#include "core/store/safety_copy.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace mk {

// The 26 fields of one register entry, in column order. Texts are trimmed;
// an empty date or spouse ID holds no value.
struct RecordData {
    QString nazwisko;
    QString imiona;
    std::optional<QString> data_urodzenia;
    QString miejsce_urodzenia;
    QString wyznanie;
    QString adres;
    QString imie_ojca;
    QString wyznanie_ojca;
    QString imie_matki;
    QString nazwisko_panienskie;
    QString wyznanie_matki;
    std::optional<QString> data_chrztu;
    QString miejsce_chrztu;
    QString ksiega_chrztow;
    std::optional<QString> data_bierzmowania;
    QString miejsce_bierzmowania;
    QString imie_przyjete;
    QString swiadek_bierzmowania;
    QString szafarz_bierzmowania;
    QString ksiega_bierzmowania;
    std::optional<QString> data_slubu;
    QString miejsce_slubu;
    QString swiadek_slubu_1;
    QString swiadek_slubu_2;
    QString duchowny_asystujacy;
    std::optional<QString> id_malzonka;

    // The values in the order of the columns nazwisko .. id_malzonka.
    std::array<std::optional<QString>, record_field_count> values() const;
    // Sets the field at position k (0 is nazwisko); a text field takes no
    // value as the empty text.
    void set(int k, const std::optional<QString>& value);
};

// How a write to table rekordy ended. Anything but `written` leaves the
// file as it was.
enum class WriteOutcome {
    written,
    // The entry to change is no longer there (deleted in another window).
    vanished,
    // The entry differs from the version the grid was filled with: another
    // window or workstation changed it since.
    stale,
    // The register lacks id_malzonka; it needs the column added first
    // (add_spouse_column) before an entry can be written.
    older_layout,
    // The command's safety-copy step said to stop.
    declined,
};

// Writes to table rekordy, each call on a connection of its own and in one
// transaction, under the write lock: a failure (DbError) leaves the file as
// it was.
WriteOutcome insert_record(const QString& db_path, const RecordData& data);
// Changes exactly the row with the given id, and only while it still holds
// `seen` (when given), compared inside the write transaction.
WriteOutcome update_record(const QString& db_path, qint64 id, const RecordData& data,
                           const std::optional<RowVersion>& seen);
// One entry to delete: its id and, when known, the version it was seen with.
using DeleteTarget = std::pair<qint64, std::optional<RowVersion>>;
// Deletes the rows together, or none of them when any differs from the
// version it was seen with (stale); an id that no row has deletes nothing
// and counts for nothing.
// `copy` runs first, under the write lock; when it says no, nothing is
// deleted and the outcome is `declined`.
WriteOutcome delete_records(const QString& db_path, const QList<DeleteTarget>& targets,
                            const SafetyCopyStep& copy = {});

}  // namespace mk
