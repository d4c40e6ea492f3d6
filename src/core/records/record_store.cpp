#include "core/records/record_store.h"

#include "core/records/register_layout.h"
#include "core/store/database.h"
#include "core/store/schema.h"

#include <sqlite3.h>

#include <tuple>
#include <type_traits>
#include <utility>

namespace mk {

namespace {

// The members of RecordData in column order.
constexpr auto record_data_members = std::make_tuple(
    &RecordData::nazwisko, &RecordData::imiona, &RecordData::data_urodzenia, &RecordData::miejsce_urodzenia,
    &RecordData::wyznanie, &RecordData::adres, &RecordData::imie_ojca, &RecordData::wyznanie_ojca,
    &RecordData::imie_matki, &RecordData::nazwisko_panienskie, &RecordData::wyznanie_matki,
    &RecordData::data_chrztu, &RecordData::miejsce_chrztu, &RecordData::ksiega_chrztow,
    &RecordData::data_bierzmowania, &RecordData::miejsce_bierzmowania, &RecordData::imie_przyjete,
    &RecordData::swiadek_bierzmowania, &RecordData::szafarz_bierzmowania, &RecordData::ksiega_bierzmowania,
    &RecordData::data_slubu, &RecordData::miejsce_slubu, &RecordData::swiadek_slubu_1,
    &RecordData::swiadek_slubu_2, &RecordData::duchowny_asystujacy, &RecordData::id_malzonka);
constexpr auto members_in_order = std::make_index_sequence<record_field_count>();
static_assert(std::tuple_size_v<decltype(record_data_members)> == record_field_count);

template <size_t K>
using MemberType = std::remove_cvref_t<decltype(std::declval<RecordData&>().*std::get<K>(record_data_members))>;

// Exactly the dates and the spouse ID can hold no value.
template <size_t... K>
constexpr bool optional_where_no_value_is_allowed(std::index_sequence<K...>) {
    return ((std::is_same_v<MemberType<K>, std::optional<QString>> ==
             (record_field(int(K)).kind == ColumnKind::date || record_field(int(K)).kind == ColumnKind::spouse_id)) &&
            ...);
}
static_assert(optional_where_no_value_is_allowed(members_in_order));

void assign(QString& member, const std::optional<QString>& value) { member = value.value_or(QString()); }
void assign(std::optional<QString>& member, const std::optional<QString>& value) { member = value; }

void bind_fields(Statement& statement, const RecordData& data) {
    const auto values = data.values();
    for (int k = 0; k < record_field_count; ++k) statement.bind(k + 1, values[size_t(k)]);
}

}  // namespace

std::array<std::optional<QString>, record_field_count> RecordData::values() const {
    return [this]<size_t... K>(std::index_sequence<K...>) {
        return std::array<std::optional<QString>, record_field_count>{
            std::optional<QString>(this->*std::get<K>(record_data_members))...};
    }(members_in_order);
}

void RecordData::set(int k, const std::optional<QString>& value) {
    [&]<size_t... K>(std::index_sequence<K...>) {
        (void)((int(K) == k ? (assign(this->*std::get<K>(record_data_members), value), true) : false) || ...);
    }(members_in_order);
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
