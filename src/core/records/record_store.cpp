/*
 * Converts an entry's fields to and from their column positions, and hands each write to a store
 * opened for the given location. values() and set() number the fields alike, 0 to 25, so a change
 * to the order in one has to be made in the other.
 */
#include "core/records/record_store.h"

#include "core/records/register_store.h"

namespace mk {

std::array<std::optional<QString>, record_field_count> RecordData::values() const {
    // Guards the count only: two text fields swapped in the list would still compile and land in
    // each other's columns.
    static_assert(record_field_count == 26, "one value per field below");
    return {nazwisko, imiona, data_urodzenia, miejsce_urodzenia, wyznanie, adres, imie_ojca, wyznanie_ojca,
            imie_matki, nazwisko_panienskie, wyznanie_matki, data_chrztu, miejsce_chrztu, ksiega_chrztow,
            data_bierzmowania, miejsce_bierzmowania, imie_przyjete, swiadek_bierzmowania, szafarz_bierzmowania,
            ksiega_bierzmowania, data_slubu, miejsce_slubu, swiadek_slubu_1, swiadek_slubu_2, duchowny_asystujacy,
            id_malzonka};
}

void RecordData::set(int k, const std::optional<QString>& value) {
    const QString text = value.value_or(QString());
    // A position outside 0 to 25 matches no case and leaves the entry as it was.
    switch (k) {
    case 0: nazwisko = text; break;
    case 1: imiona = text; break;
    // The three dates and the spouse ID take `value` itself, so no value stays distinct from the
    // empty text; an empty text passed in is kept as one.
    case 2: data_urodzenia = value; break;
    case 3: miejsce_urodzenia = text; break;
    case 4: wyznanie = text; break;
    case 5: adres = text; break;
    case 6: imie_ojca = text; break;
    case 7: wyznanie_ojca = text; break;
    case 8: imie_matki = text; break;
    case 9: nazwisko_panienskie = text; break;
    case 10: wyznanie_matki = text; break;
    case 11: data_chrztu = value; break;
    case 12: miejsce_chrztu = text; break;
    case 13: ksiega_chrztow = text; break;
    case 14: data_bierzmowania = value; break;
    case 15: miejsce_bierzmowania = text; break;
    case 16: imie_przyjete = text; break;
    case 17: swiadek_bierzmowania = text; break;
    case 18: szafarz_bierzmowania = text; break;
    case 19: ksiega_bierzmowania = text; break;
    case 20: data_slubu = value; break;
    case 21: miejsce_slubu = text; break;
    case 22: swiadek_slubu_1 = text; break;
    case 23: swiadek_slubu_2 = text; break;
    case 24: duchowny_asystujacy = text; break;
    case 25: id_malzonka = value; break;
    }
}

// Each write on a store of its own: the location says which.
WriteOutcome insert_record(const QString& db_path, const RecordData& data, qint64* new_id) {
    // The temporary store lives until the call has returned, and the outcome is returned by value,
    // so nothing refers to the store afterwards. A location that open_store refuses throws before
    // any write starts.
    return open_store(db_path)->insert_record(data, new_id);
}

WriteOutcome update_record(const QString& db_path, qint64 id, const RecordData& data,
                           const std::optional<RowVersion>& seen) {
    return open_store(db_path)->update_record(id, data, seen);
}

WriteOutcome delete_records(const QString& db_path, const QList<DeleteTarget>& targets,
                            const SafetyCopyStep& copy) {
    return open_store(db_path)->delete_records(targets, copy);
}

}  // namespace mk
