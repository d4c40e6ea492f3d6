#include "core/records/record_store.h"

#include "core/records/register_layout.h"
#include "core/store/database.h"
#include "core/store/schema.h"

#include <sqlite3.h>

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

namespace {

// The entry with this id as stored now: its version, or none when no row
// has the id. Run inside the write transaction.
// `entry` is select_records_sql(layout, " WHERE id = ?").
std::optional<RowVersion> stored_version(Statement& entry, qint64 id) {
    entry.reset();
    entry.bind(1, id);
    if (!entry.step()) return std::nullopt;
    RowVersionBuilder version;
    for (int c = 0; c < record_column_count; ++c) version.add_value(entry.raw_value(c));
    return version.finish();
}

// A record write fails as a whole: whatever step fails, the file holds
// nothing of it, which the user's message then says.
template <typename Write>
WriteOutcome as_write(Write write) {
    try {
        return write();
    } catch (DbError& e) {
        e.set_in_write();
        throw;
    }
}

Statement prepare_entry(Database& db, const RegisterLayout& layout) {
    return db.prepare(select_records_sql(layout, " WHERE id = ?").constData());
}

}  // namespace

// A write to a register that has vanished must fail without leaving an
// empty file behind; one to a file without rekordy says so by its kind.
WriteOutcome insert_record(const QString& db_path, const RecordData& data) {
    return as_write([&] {
        Database db = open_register(db_path);
        db.begin();
        if (!read_register_layout(db).has_spouse_column) return WriteOutcome::older_layout;
        {
            Statement statement = db.prepare(insert_record_sql().constData());
            bind_fields(statement, data);
            statement.step();
        }
        db.commit();
        return WriteOutcome::written;
    });
}

WriteOutcome update_record(const QString& db_path, qint64 id, const RecordData& data,
                           const std::optional<RowVersion>& seen) {
    return as_write([&] {
        Database db = open_register(db_path);
        db.begin();
        const RegisterLayout layout = read_register_layout(db);
        if (!layout.has_spouse_column) return WriteOutcome::older_layout;
        std::optional<RowVersion> now;
        {
            Statement entry = prepare_entry(db, layout);
            now = stored_version(entry, id);
        }
        if (!now) return WriteOutcome::vanished;
        if (seen && *seen != *now) return WriteOutcome::stale;
        {
            Statement statement = db.prepare(update_record_sql().constData());
            bind_fields(statement, data);
            statement.bind(record_field_count + 1, id);
            statement.step();
        }
        // Exactly one row, or nothing at all.
        if (sqlite3_changes(db.handle()) != 1) return WriteOutcome::vanished;
        db.commit();
        return WriteOutcome::written;
    });
}

WriteOutcome delete_records(const QString& db_path, const QList<DeleteTarget>& targets,
                            const SafetyCopyStep& copy) {
    return as_write([&] {
        Database db = open_register(db_path);
        db.begin();
        const RegisterLayout layout = read_register_layout(db);
        // Every entry as it was seen, or nothing is deleted (and no copy taken).
        QList<qint64> present;
        {
            Statement entry = prepare_entry(db, layout);
            for (const auto& [id, seen] : targets) {
                const std::optional<RowVersion> now = stored_version(entry, id);
                if (!now) continue;  // deleted already
                if (seen && *seen != *now) return WriteOutcome::stale;
                present << id;
            }
        }
        if (copy && !copy(db)) return WriteOutcome::declined;
        {
            Statement statement = db.prepare("DELETE FROM rekordy WHERE id = ?");
            for (const qint64 id : present) {
                statement.bind(1, id);
                statement.run();
            }
        }
        db.commit();
        return WriteOutcome::written;
    });
}

}  // namespace mk
