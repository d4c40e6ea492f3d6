#include "exchange/import.h"

#include "store/database.h"
#include "store/schema.h"

#include <QDate>
#include <QLocale>
#include <QStringEncoder>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace mk {

namespace {

struct DateColumn {
    int field;  // index among the 26 fields
    const char* label;
};
// Positions 4, 13, 16 and 22 of the file, in the order they are tested.
constexpr DateColumn date_columns[] = {
    {2, "Data urodzenia"},
    {11, "Data chrztu"},
    {14, "Data bierzmowania"},
    {20, "Data ślubu"},
};

bool is_ascii_digit(QChar c) { return c >= u'0' && c <= u'9'; }

// A decimal number in the usual notation: sign, digits with an optional
// point and fraction, optional exponent.
std::optional<double> parse_decimal(const QString& raw) {
    const QString t = raw.trimmed();
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && (t[i] == u'+' || t[i] == u'-')) ++i;
    qsizetype digits = 0;
    while (i < n && is_ascii_digit(t[i])) ++i, ++digits;
    if (i < n && t[i] == u'.') {
        ++i;
        while (i < n && is_ascii_digit(t[i])) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < n && (t[i] == u'+' || t[i] == u'-')) ++i;
        qsizetype exp_digits = 0;
        while (i < n && is_ascii_digit(t[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != n) return std::nullopt;
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok) {
        // Overflow to infinity is still a number, just never a usable ID.
        return std::nullopt;
    }
    return v;
}

std::optional<qint64> whole_of(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    const double t = std::trunc(v);
    // Beyond this range no record can carry the ID.
    if (t < -9.2e18 || t > 9.2e18) return std::nullopt;
    return qint64(t);
}

// Decimal digits of a stored whole number ("007" → "7", "-0" → "0"), or an
// empty text when the stored text is not one.
QString whole_number_text(const QString& stored) {
    qsizetype i = 0;
    bool negative = false;
    if (i < stored.size() && (stored[i] == u'-' || stored[i] == u'+')) negative = stored[i++] == u'-';
    if (i == stored.size()) return QString();
    for (qsizetype k = i; k < stored.size(); ++k)
        if (!is_ascii_digit(stored[k])) return QString();
    while (i < stored.size() - 1 && stored[i] == u'0') ++i;
    QString digits = stored.mid(i);
    if (digits == QLatin1String("0")) return digits;
    return negative ? u'-' + digits : digits;
}

bool is_fatal(const DbError& e) {
    switch (e.code()) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
    case SQLITE_NOMEM:
    case SQLITE_PROTOCOL:
        return true;
    default:
        return false;
    }
}

// A prepared statement on the import's connection that binds the field
// texts as UTF-8 without copying them: one import binds over a million.
class FastStatement {
public:
    FastStatement(Database& db, const QByteArray& sql) : db_(db.handle()) {
        const int rc = sqlite3_prepare_v2(db_, sql.constData(), int(sql.size()), &stmt_, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt_);
            throw_db_error(db_, rc);
        }
    }
    ~FastStatement() { sqlite3_finalize(stmt_); }
    FastStatement(const FastStatement&) = delete;
    FastStatement& operator=(const FastStatement&) = delete;

    // The text must outlive the step. Never NULL: an empty field is bound
    // as the empty text.
    void bind(int index, QByteArrayView utf8) {
        check(sqlite3_bind_text(stmt_, index, utf8.data() ? utf8.data() : "", int(utf8.size()), SQLITE_STATIC));
    }
    void bind(int index, qint64 value) { check(sqlite3_bind_int64(stmt_, index, value)); }
    // True when a row came back; the statement is reset either way.
    bool run() {
        const int rc = sqlite3_step(stmt_);
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw_db_error(db_, rc);
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) throw_db_error(db_, rc);
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// The 26 field texts of one row as UTF-8, back to back in one buffer that
// is reused for every row: the database takes UTF-8, and binding UTF-16
// would make SQLite convert and allocate once per field.
class RowFields {
public:
    RowFields() { bytes_.reserve(4096); }

    void fill(const CellRow& row) {
        static const Cell empty_cell;
        qsizetype used = 0;
        for (int k = 0; k < record_field_count; ++k) {
            const size_t column = size_t(k) + 1;
            const Cell& cell = column < row.size() ? row[column] : empty_cell;
            from_[size_t(k)] = used;
            if (const auto* t = std::get_if<CellText>(&cell)) {
                used = append(used, t->text);
            } else if (!std::holds_alternative<std::monostate>(cell)) {
                used = append(used, import_field_text(cell));
            }
            size_[size_t(k)] = used - from_[size_t(k)];
        }
    }
    QByteArrayView field(int k) const {
        return QByteArrayView(bytes_.constData() + from_[size_t(k)], size_[size_t(k)]);
    }
    bool is_empty(int k) const { return size_[size_t(k)] == 0; }
    void clear(int k) { size_[size_t(k)] = 0; }

private:
    qsizetype append(qsizetype used, QStringView text) {
        if (text.isEmpty()) return used;
        const qsizetype needed = used + encoder_.requiredSpace(text.size());
        if (needed > bytes_.size()) bytes_.resize(std::max(needed, 2 * bytes_.size()));
        char* out = encoder_.appendToBuffer(bytes_.data() + used, text);
        return out - bytes_.constData();
    }

    QByteArray bytes_;
    QStringEncoder encoder_{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    std::array<qsizetype, record_field_count> from_{};
    std::array<qsizetype, record_field_count> size_{};
};

}  // namespace

QString ImportSummary::text() const {
    QString t = QStringLiteral("Dodano: %1\nZaktualizowano: %2\nUsunięto: %3\nPominięto: %4")
                    .arg(added)
                    .arg(updated)
                    .arg(deleted)
                    .arg(skipped);
    if (!row_errors.isEmpty() || !date_errors.isEmpty())
        t += QStringLiteral("\n\nBłędy:\n") + (row_errors + date_errors).join(u'\n');
    return t;
}

QString float_repr(double value) {
    if (std::isnan(value)) return QStringLiteral("nan");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    if (value == 0) return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    // Shortest digits and decimal exponent, then laid out by magnitude.
    const QString e = QString::number(value, 'e', QLocale::FloatingPointShortest);
    const qsizetype epos = e.indexOf(u'e');
    QString mantissa = e.left(epos);
    const int exponent = e.mid(epos + 1).toInt();
    const bool negative = mantissa.startsWith(u'-');
    if (negative) mantissa.remove(0, 1);
    mantissa.remove(u'.');
    QString out;
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e-4 && magnitude < 1e16) {
        if (exponent >= 0) {
            QString int_part = mantissa.left(exponent + 1);
            while (int_part.size() < exponent + 1) int_part += u'0';
            QString frac = mantissa.mid(exponent + 1);
            if (frac.isEmpty()) frac = QStringLiteral("0");
            out = int_part + u'.' + frac;
        } else {
            out = QStringLiteral("0.") + QString(-exponent - 1, u'0') + mantissa;
        }
    } else {
        out = mantissa.left(1);
        if (mantissa.size() > 1) out += u'.' + mantissa.mid(1);
        out += u'e';
        out += exponent < 0 ? u'-' : u'+';
        const int a = std::abs(exponent);
        if (a < 10) out += u'0';
        out += QString::number(a);
    }
    return negative ? u'-' + out : out;
}

std::optional<qint64> import_id(const Cell& cell) {
    if (const auto* t = std::get_if<CellText>(&cell)) {
        // Plain digits, as every exported ID is, are read here: below 10^15
        // the way through a double could not change them, and the general
        // conversion costs thousands of instructions per row.
        const qsizetype n = t->text.size();
        if (n > 0 && n <= 15) {
            qint64 value = 0;
            qsizetype k = 0;
            for (; k < n && is_ascii_digit(t->text[k]); ++k) value = value * 10 + (t->text[k].unicode() - u'0');
            if (k == n) return value;
        }
        const auto v = parse_decimal(t->text);
        return v ? whole_of(*v) : std::nullopt;
    }
    if (const auto* n = std::get_if<CellNumber>(&cell)) return whole_of(n->value);
    if (const auto* b = std::get_if<CellBool>(&cell)) return b->value ? 1 : 0;
    return std::nullopt;
}

QString import_field_text(const Cell& cell) {
    struct Visitor {
        QString operator()(std::monostate) const { return QString(); }
        QString operator()(const CellText& c) const { return c.text; }
        QString operator()(const CellNumber& c) const {
            const QString whole = whole_number_text(c.stored);
            return whole.isEmpty() ? float_repr(c.value) : whole;
        }
        QString operator()(const CellBool& c) const {
            return c.value ? QStringLiteral("True") : QStringLiteral("False");
        }
        QString operator()(const CellError& c) const { return c.code; }
        QString operator()(const CellDate& c) const { return c.iso; }
    };
    return std::visit(Visitor{}, cell);
}

namespace {

// The date test on UTF-16 units or UTF-8 bytes alike: only ASCII can pass,
// so both forms of a text give the same answer.
template <class Char>
bool is_date_text(const Char* text, qsizetype n) {
    auto digit = [](Char c) { return c >= Char('0') && c <= Char('9'); };
    if (n < 8 || n > 10) return false;
    int year = 0;
    for (int i = 0; i < 4; ++i) {
        if (!digit(text[i])) return false;
        year = year * 10 + int(text[i] - Char('0'));
    }
    if (text[4] != Char('-')) return false;
    qsizetype i = 5;
    auto number = [&](int& out) {
        out = 0;
        int count = 0;
        while (i < n && digit(text[i]) && count < 2) out = out * 10 + int(text[i++] - Char('0')), ++count;
        return count > 0;
    };
    int month = 0, day = 0;
    if (!number(month)) return false;
    if (i >= n || text[i] != Char('-')) return false;
    ++i;
    if (!number(day) || i != n) return false;
    if (year == 0) return false;
    return QDate::isValid(year, month, day);
}

}  // namespace

bool is_import_date(const QString& text) { return is_date_text(QStringView(text).utf16(), text.size()); }

ImportSummary import_rows(const QString& db_path, const SheetRows& rows) {
    QString columns, marks, sets;
    for (int c = 1; c < record_column_count; ++c) {
        const QString name = QString::fromLatin1(record_columns[size_t(c)]);
        if (c > 1) {
            columns += u',';
            marks += u',';
            sets += u',';
        }
        columns += name;
        marks += u'?';
        sets += name + QStringLiteral("=?");
    }
    const QByteArray update_sql = ("UPDATE rekordy SET " + sets + " WHERE id=?").toUtf8();
    const QByteArray insert_sql = ("INSERT INTO rekordy (" + columns + ") VALUES (" + marks + ")").toUtf8();

    Database db(db_path);
    db.begin();
    FastStatement exists(db, "SELECT id FROM rekordy WHERE id=?");
    FastStatement remove(db, "DELETE FROM rekordy WHERE id=?");
    FastStatement update(db, update_sql);
    FastStatement insert(db, insert_sql);

    ImportSummary summary;
    RowFields fields;
    for (size_t i = 1; i < rows.size(); ++i) {
        const qint64 row_number = qint64(i) + 1;
        const CellRow& row = rows[i];
        try {
            static const Cell empty_cell;
            const std::optional<qint64> id = import_id(row.empty() ? empty_cell : row[0]);
            fields.fill(row);

            for (const auto& dc : date_columns) {
                const QByteArrayView value = fields.field(dc.field);
                if (value.isEmpty() || is_date_text(value.data(), value.size())) continue;
                fields.clear(dc.field);
                summary.date_errors.append(
                    QStringLiteral("Wiersz %1, ID=%2: niepoprawna data w kolumnie '%3' → pominięto")
                        .arg(row_number)
                        .arg(id ? QString::number(*id) : QStringLiteral("None"), QString::fromUtf8(dc.label)));
            }

            const bool has_surname = !fields.is_empty(0);
            const bool has_names = !fields.is_empty(1);
            bool record_exists = false;
            if (id) {
                exists.bind(1, *id);
                record_exists = exists.run();
            }
            if (record_exists && !has_surname && !has_names) {
                remove.bind(1, *id);
                remove.run();
                ++summary.deleted;
            } else if (record_exists) {
                for (int k = 0; k < record_field_count; ++k) update.bind(k + 1, fields.field(k));
                update.bind(record_field_count + 1, *id);
                update.run();
                ++summary.updated;
            } else if (has_surname && has_names) {
                for (int k = 0; k < record_field_count; ++k) insert.bind(k + 1, fields.field(k));
                insert.run();
                ++summary.added;
            } else {
                ++summary.skipped;
                summary.row_errors.append(
                    QStringLiteral("Wiersz %1: brak wymaganych pól (Nazwisko, Imiona) — pominięto").arg(row_number));
            }
        } catch (const DbError& e) {
            // A failure of the connection would repeat on every row and may
            // have ended the transaction: give up with nothing changed.
            if (is_fatal(e) || !db.in_transaction()) throw;
            ++summary.skipped;
            summary.row_errors.append(QStringLiteral("Wiersz %1: błąd importu (%2)").arg(row_number).arg(e.message()));
        }
    }
    db.commit();
    return summary;
}

}  // namespace mk
