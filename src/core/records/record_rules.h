#pragma once

#include <QByteArrayView>
#include <QDate>
#include <QString>
#include <QStringView>

#include <optional>

namespace mk {

// '0' to '9' only, in UTF-16 units and UTF-8 bytes alike (a byte above 0x7F
// is never one).
constexpr bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// How an ID cell of the grid is read. The commands differ on purpose:
// editing and the documents take the selected row's ID with blanks and a
// sign, deleting takes digits only.

// The row snapshot's ID: a whole decimal number, blanks around it and a
// leading sign allowed.
std::optional<qint64> snapshot_id(QStringView text);
// An ID to delete: digits 0-9 only once blanks around them are dropped.
std::optional<qint64> delete_id(QStringView text);
// A spouse ID worth looking up: digits 0-9 only, nothing around them. The
// text itself is what the lookup binds, so "007" finds 7.
bool is_spouse_id(QStringView text);

// The form's date: yyyy-MM-dd exactly, a real calendar date.
std::optional<QDate> form_date(QStringView text);
// A date as the register may store it: yyyy-M(M)-d(d), a real calendar
// date, nothing around it. The import accepts dates by this rule and stores
// them as written; the form reads them back by it too.
std::optional<QDate> stored_date(QStringView text);
// A date typed into the form: the stored rule, or day first with dots as
// Polish offices write it (d.m.yyyy, dd.mm.yyyy); blanks around it allowed.
std::optional<QDate> typed_date(QStringView text);
// The same rule on UTF-8 bytes, for the import's field buffer.
bool is_stored_date(QByteArrayView utf8);

}  // namespace mk
