#pragma once

#include "core/records/record_columns.h"
#include "core/store/safety_copy.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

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

// Writes to table rekordy, each call on a connection of its own and in one
// transaction: a failure (DbError) leaves the file as it was.
void insert_record(const QString& db_path, const RecordData& data);
// Changes the row with the given id; an id that no row has changes nothing.
void update_record(const QString& db_path, qint64 id, const RecordData& data);
// Deletes the rows with the given ids together; missing ids delete nothing.
// `copy` runs first, under the write lock; when it says no, nothing is
// deleted and the result is false.
bool delete_records(const QString& db_path, const QList<qint64>& ids, const SafetyCopyStep& copy = {});

}  // namespace mk
