/*
 * Reads the text of ID and date cells as numbers and dates, giving an empty optional or false when
 * the text breaks the rule. The ID readers check the characters first and convert only what
 * passes. Year-first dates share one template, read_date, whose callers choose how many digits
 * month and day need at least; typed_date tries that form before the one with dots. Nothing here
 * keeps state between calls.
 */
#include "core/records/record_rules.h"

namespace mk {

namespace {

bool digits_only(QStringView text) {
    // The loop below would let an empty text through, and an empty cell is no ID.
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (!is_ascii_digit(c.unicode())) return false;
    return true;
}

// Digits, optionally after a sign, as a 64-bit number; nothing on overflow.
std::optional<qint64> whole_number(QStringView text) {
    // Overflow shows only in `ok`: 9223372036854775807 passes, one more yields nothing.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

struct DateParts {
    int year, month, day;
};

// yyyy-M-d with one or two digits (at least `min_digits`) for month and day,
// a real calendar date; works on UTF-16 units and UTF-8 bytes alike, since
// only ASCII passes. Qt knows no year 0, so 0000 is refused too.
template <class Char>
std::optional<DateParts> read_date(const Char* text, qsizetype n, int min_digits) {
    // With min_digits 1 this allows 8 to 10 units (2024-1-5 has 8), with 2 exactly 10; either way
    // text[0] to text[4] exist for the reads below.
    if (n < 6 + 2 * min_digits || n > 10) return std::nullopt;
    int year = 0;
    for (int i = 0; i < 4; ++i) {
        if (!is_ascii_digit(text[i])) return std::nullopt;
        year = year * 10 + int(text[i] - Char('0'));
    }
    if (text[4] != Char('-')) return std::nullopt;
    qsizetype i = 5;
    // Takes at most two digits and moves `i` past them. A third digit stays unread, so 2024-123-1
    // fails at the check for the second dash.
    auto number = [&](int& out) {
        out = 0;
        int count = 0;
        while (i < n && count < 2 && is_ascii_digit(text[i])) out = out * 10 + int(text[i++] - Char('0')), ++count;
        return count >= min_digits;
    };
    int month = 0, day = 0;
    if (!number(month) || i >= n || text[i] != Char('-')) return std::nullopt;
    ++i;
    if (!number(day) || i != n) return std::nullopt;
    if (!QDate::isValid(year, month, day)) return std::nullopt;
    return DateParts{year, month, day};
}

std::optional<QDate> to_date(const std::optional<DateParts>& parts) {
    if (!parts) return std::nullopt;
    return QDate(parts->year, parts->month, parts->day);
}

}  // namespace

std::optional<qint64> snapshot_id(QStringView text) {
    const QStringView t = text.trimmed();
    // The sign is dropped for the digit check only; the conversion gets it back, so "-5" gives -5
    // while "+-5" and "- 5" are refused.
    const QStringView digits = !t.isEmpty() && (t[0] == u'+' || t[0] == u'-') ? t.mid(1) : t;
    if (!digits_only(digits)) return std::nullopt;
    return whole_number(t);
}

std::optional<qint64> delete_id(QStringView text) {
    const QStringView t = text.trimmed();
    if (!digits_only(t)) return std::nullopt;
    return whole_number(t);
}

bool is_spouse_id(QStringView text) { return digits_only(text); }

std::optional<QDate> form_date(QStringView text) { return to_date(read_date(text.utf16(), text.size(), 2)); }

std::optional<QDate> stored_date(QStringView text) { return to_date(read_date(text.utf16(), text.size(), 1)); }

std::optional<QDate> typed_date(QStringView text) {
    const QStringView t = text.trimmed();
    if (const auto date = stored_date(t)) return date;
    // d.m.yyyy: one or two digits for day and month, four for the year.
    const qsizetype first = t.indexOf(u'.');
    const qsizetype second = first < 0 ? -1 : t.indexOf(u'.', first + 1);
    // For 5.3.2024 first is 1, second is 3 and the size 8, so the gaps 2 and 5 pass. A missing dot
    // leaves -1 in first or second and is refused here too.
    if (first < 1 || first > 2 || second - first < 2 || second - first > 3 || t.size() - second != 5)
        return std::nullopt;
    auto number = [](QStringView digits) {
        int value = 0;
        for (const QChar c : digits) {
            if (!is_ascii_digit(c.unicode())) return -1;
            value = value * 10 + (c.unicode() - u'0');
        }
        return value;
    };
    const int day = number(t.left(first));
    const int month = number(t.mid(first + 1, second - first - 1));
    const int year = number(t.mid(second + 1));
    if (day < 0 || month < 0 || year <= 0 || !QDate::isValid(year, month, day)) return std::nullopt;
    return QDate(year, month, day);
}

bool is_stored_date(QByteArrayView utf8) {
    return read_date(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), 1).has_value();
}

}  // namespace mk
