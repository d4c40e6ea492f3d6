#include "core/exchange/import_cell_rules.h"

#include <QLocale>

#include <cmath>

namespace mk {

namespace {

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

}  // namespace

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

}  // namespace mk
