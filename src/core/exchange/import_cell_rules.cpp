/*
 * Turns the cells of an exchange file into record IDs and field texts. An ID text of 1 to 15 plain
 * digits is converted directly; other texts pass a strict decimal check, become a double and are
 * then truncated and range-checked. The UTF-8 entry falls back on the Cell one, so the same text
 * gives the same ID either way. Unusable IDs come back as nullopt.
 */
#include "core/exchange/import_cell_rules.h"

#include "core/records/grid_text.h"
#include "core/records/record_rules.h"

#include <QLocale>

#include <cmath>

namespace mk {

namespace {

// A decimal number in the usual notation: sign, digits with an optional
// point and fraction, optional exponent.
std::optional<double> parse_decimal(const QString& raw) {
    const QString t = raw.trimmed();
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && (t[i] == u'+' || t[i] == u'-')) ++i;
    qsizetype digits = 0;
    while (i < n && is_ascii_digit(t[i].unicode())) ++i, ++digits;
    if (i < n && t[i] == u'.') {
        ++i;
        while (i < n && is_ascii_digit(t[i].unicode())) ++i, ++digits;
    }
    // Digits on both sides of the point are counted together: "5." and ".5" pass, "." and "+" do
    // not.
    if (digits == 0) return std::nullopt;
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < n && (t[i] == u'+' || t[i] == u'-')) ++i;
        qsizetype exp_digits = 0;
        while (i < n && is_ascii_digit(t[i].unicode())) ++i, ++exp_digits;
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
    // 12.9 gives 12 and -0.5 gives 0. The limits below stay inside 2^63, about 9.22e18, because
    // casting a larger double to qint64 is undefined.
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
        if (!is_ascii_digit(stored[k].unicode())) return QString();
    while (i < stored.size() - 1 && stored[i] == u'0') ++i;
    // The loop above leaves the last digit alone, so "000" still yields "0".
    QString digits = stored.mid(i);
    if (digits == QLatin1String("0")) return digits;
    return negative ? u'-' + digits : digits;
}

}  // namespace

std::optional<qint64> import_id(const Cell& cell) {
    if (const auto* t = std::get_if<CellText>(&cell)) {
        if (const auto plain = plain_digits_value(t->text.utf16(), t->text.size())) return plain;
        const auto v = parse_decimal(t->text);
        return v ? whole_of(*v) : std::nullopt;
    }
    if (const auto* n = std::get_if<CellNumber>(&cell)) return whole_of(n->value);
    if (const auto* b = std::get_if<CellBool>(&cell)) return b->value ? 1 : 0;
    // Empty cells, errors and dates carry no ID.
    return std::nullopt;
}

std::optional<qint64> import_id_utf8(QByteArrayView text) {
    if (const auto plain = plain_digits_value(text.data(), text.size())) return plain;
    if (text.isEmpty()) return std::nullopt;
    return import_id(CellText{QString::fromUtf8(text)});
}

QString import_field_text(const Cell& cell) {
    struct Visitor {
        QString operator()(std::monostate) const { return QString(); }
        QString operator()(const CellText& c) const { return c.text; }
        QString operator()(const CellNumber& c) const {
            // Whole numbers are taken from the stored digits, since a double would alter long
            // ones: 12345678901234567 has no exact double. "12.50" is not whole and goes through
            // the value.
            const QString whole = whole_number_text(c.stored);
            return whole.isEmpty() ? cell_text_of_real(c.value) : whole;
        }
        QString operator()(const CellBool& c) const {
            return c.value ? QStringLiteral("True") : QStringLiteral("False");
        }
        QString operator()(const CellError& c) const { return c.code; }
        QString operator()(const CellDate& c) const { return c.iso; }
    };
    return std::visit(Visitor{}, cell);
}

}  // namespace mk
