#include "core/records/record_store.h"

#include "core/store/database.h"
#include "core/store/schema.h"

namespace mk {

namespace {

void bind_fields(Statement& statement, const RecordData& data) {
    const auto values = data.values();
    for (int k = 0; k < record_field_count; ++k) statement.bind(k + 1, values[size_t(k)]);
}

}  // namespace

std::array<std::optional<QString>, record_field_count> RecordData::values() const {
    static_assert(record_field_count == 26, "one value per field below");
    return {nazwisko, imiona, data_urodzenia, miejsce_urodzenia, wyznanie, adres, imie_ojca, wyznanie_ojca,
            imie_matki, nazwisko_panienskie, wyznanie_matki, data_chrztu, miejsce_chrztu, ksiega_chrztow,
            data_bierzmowania, miejsce_bierzmowania, imie_przyjete, swiadek_bierzmowania, szafarz_bierzmowania,
            ksiega_bierzmowania, data_slubu, miejsce_slubu, swiadek_slubu_1, swiadek_slubu_2, duchowny_asystujacy,
            id_malzonka};
}

void RecordData::set(int k, const std::optional<QString>& value) {
    const QString text = value.value_or(QString());
    switch (k) {
    case 0: nazwisko = text; break;
    case 1: imiona = text; break;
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

// A write to a register that has vanished must fail without leaving an
// empty file behind; one to a file without rekordy says so by its kind.
void insert_record(const QString& db_path, const RecordData& data) {
    Database db = open_register(db_path);
    db.begin();
    {
        Statement statement = db.prepare(insert_record_sql().constData());
        bind_fields(statement, data);
        statement.step();
    }
    db.commit();
}

void update_record(const QString& db_path, qint64 id, const RecordData& data) {
    Database db = open_register(db_path);
    db.begin();
    {
        Statement statement = db.prepare(update_record_sql().constData());
        bind_fields(statement, data);
        statement.bind(record_field_count + 1, id);
        statement.step();
    }
    db.commit();
}

bool delete_records(const QString& db_path, const QList<qint64>& ids, const SafetyCopyStep& copy) {
    Database db = open_register(db_path);
    db.begin();
    if (copy && !copy(db)) return false;
    {
        Statement statement = db.prepare("DELETE FROM rekordy WHERE id = ?");
        for (const qint64 id : ids) {
            statement.bind(1, id);
            statement.run();
        }
    }
    db.commit();
    return true;
}

}  // namespace mk
