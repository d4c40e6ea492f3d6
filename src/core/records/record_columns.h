#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <stdexcept>
#include <string_view>

namespace mk {

constexpr int record_column_count = 27;  // id + 26 fields
constexpr int record_field_count = 26;

enum class ColumnKind { id, text, date, spouse_id };

// Where a field sits in the record form; the id has no field.
enum class FormSection { none, personal, chrzest, bierzmowanie, slub };

struct RecordColumn {
    const char* name;        // column of table rekordy
    const char* header;      // header label of the grid and the exchange files (UTF-8)
    const char* form_label;  // label in the record form (UTF-8); empty for the id
    FormSection section;
    bool wide;               // takes a whole row of its section
    ColumnKind kind;
};

// The columns of table rekordy in their fixed order, id first and
// id_malzonka last. Within a section the form lays its fields out in this
// order, two to a row, a wide field on a row of its own.
inline constexpr std::array<RecordColumn, record_column_count> record_columns = {{
    {"id", "ID", "", FormSection::none, false, ColumnKind::id},
    {"nazwisko", "Nazwisko", "Nazwisko*", FormSection::personal, false, ColumnKind::text},
    {"imiona", "Imiona", "Imiona*", FormSection::personal, false, ColumnKind::text},
    {"data_urodzenia", "Data urodzenia", "Data urodzenia", FormSection::personal, false, ColumnKind::date},
    {"miejsce_urodzenia", "Miejsce urodzenia", "Miejsce urodzenia", FormSection::personal, false, ColumnKind::text},
    {"wyznanie", "Wyznanie", "Wyznanie", FormSection::personal, false, ColumnKind::text},
    {"adres", "Adres", "Adres", FormSection::personal, false, ColumnKind::text},
    {"imie_ojca", "Imię ojca", "Imię ojca", FormSection::personal, false, ColumnKind::text},
    {"wyznanie_ojca", "Wyznanie ojca", "Wyznanie ojca", FormSection::personal, false, ColumnKind::text},
    {"imie_matki", "Imię matki", "Imię matki", FormSection::personal, false, ColumnKind::text},
    {"nazwisko_panienskie", "Nazwisko panieńskie matki", "Nazwisko panieńskie", FormSection::personal, false,
     ColumnKind::text},
    {"wyznanie_matki", "Wyznanie matki", "Wyznanie matki", FormSection::personal, false, ColumnKind::text},
    {"data_chrztu", "Data chrztu", "Data chrztu", FormSection::chrzest, false, ColumnKind::date},
    {"miejsce_chrztu", "Miejsce chrztu", "Miejsce chrztu", FormSection::chrzest, false, ColumnKind::text},
    {"ksiega_chrztow", "Rok i numer księgi chrztów", "Rok i numer księgi chrztów", FormSection::chrzest, true,
     ColumnKind::text},
    {"data_bierzmowania", "Data bierzmowania", "Data bierzmowania", FormSection::bierzmowanie, false,
     ColumnKind::date},
    {"miejsce_bierzmowania", "Miejsce bierzmowania", "Miejsce bierzmowania", FormSection::bierzmowanie, false,
     ColumnKind::text},
    {"imie_przyjete", "Imię przyjęte podczas sakramentu", "Imię przyjęte podczas sakramentu",
     FormSection::bierzmowanie, true, ColumnKind::text},
    {"swiadek_bierzmowania", "Imię i nazwisko świadka bierzmowania", "Świadek bierzmowania",
     FormSection::bierzmowanie, false, ColumnKind::text},
    {"szafarz_bierzmowania", "Szafarz bierzmowania", "Szafarz bierzmowania", FormSection::bierzmowanie, false,
     ColumnKind::text},
    {"ksiega_bierzmowania", "Numer w księdze bierzmowanych", "Numer w księdze bierzmowanych",
     FormSection::bierzmowanie, true, ColumnKind::text},
    {"data_slubu", "Data ślubu", "Data ślubu", FormSection::slub, false, ColumnKind::date},
    {"miejsce_slubu", "Miejsce ślubu", "Miejsce ślubu", FormSection::slub, false, ColumnKind::text},
    {"swiadek_slubu_1", "Imię i nazwisko pierwszego świadka ślubu", "Świadek ślubu 1", FormSection::slub, false,
     ColumnKind::text},
    {"swiadek_slubu_2", "Imię i nazwisko drugiego świadka ślubu", "Świadek ślubu 2", FormSection::slub, false,
     ColumnKind::text},
    {"duchowny_asystujacy", "Duchowny asystujący", "Duchowny asystujący", FormSection::slub, true,
     ColumnKind::text},
    {"id_malzonka", "ID małżonka", "ID małżonka", FormSection::slub, false, ColumnKind::spouse_id},
}};

// Position of a column by name, or -1 for a name that is no column.
constexpr int find_column(std::string_view name) {
    for (int i = 0; i < record_column_count; ++i)
        if (std::string_view(record_columns[size_t(i)].name) == name) return i;
    return -1;
}

// Position of a column named in the code; an unknown name does not compile.
consteval int column_index(std::string_view name) {
    const int i = find_column(name);
    if (i < 0) throw std::invalid_argument("no such record column");
    return i;
}

// Position among the 26 fields (column position - 1).
consteval int field_index(std::string_view name) { return column_index(name) - 1; }

// The field of position k among the 26.
constexpr const RecordColumn& record_field(int k) { return record_columns[size_t(k) + 1]; }

static_assert(column_index("id") == 0 && column_index("id_malzonka") == record_column_count - 1);

// Header labels of the grid and the exchange files, in column order.
QStringList header_label_list();

// "INSERT INTO rekordy (nazwisko, ..., id_malzonka) VALUES (?, ...)": the 26
// fields in column order, without id.
QByteArray insert_record_sql();
// "UPDATE rekordy SET nazwisko = ?, ..., id_malzonka = ? WHERE id = ?": the 26
// fields in column order, then the id.
QByteArray update_record_sql();

}  // namespace mk
