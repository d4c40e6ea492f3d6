#include "core/records/record_store.h"

#include "core/store/database.h"
#include "core/store/schema.h"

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
