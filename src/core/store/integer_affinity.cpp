#include "core/store/integer_affinity.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace mk {

namespace {

// SQLite's own notion of white space and digits: ASCII only.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr std::int64_t largest_int64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t smallest_int64 = std::numeric_limits<std::int64_t>::min();

// 10^e by repeated squaring in extended precision, as SQLite 3.40 scales.
long double power_of_ten(int e) {
    long double x = 10.0L;
    long double r = 1.0L;
    for (;;) {
        if (e & 1) r *= x;
        e >>= 1;
        if (e == 0) break;
        x *= x;
    }
    return r;
}

// SQLite's text-to-real conversion, step for step (its digits, not the
// correctly rounded ones of strtod: the two differ in the last bit for
// about one random long number in 3 000). Returns 1 for a pure integer text, 2 or
// more for one with a decimal point or an exponent, 0 or less for a text
// that is not a number as a whole.
int text_to_real(const char* z, const char* end, double* out) {
    int sign = 1;
    std::int64_t s = 0;
    int d = 0;
    int esign = 1;
    int e = 0;
    bool exponent_valid = true;
    double result = 0.0;
    int digits = 0;
    int type = 1;
    *out = 0.0;
    while (z < end && is_space(*z)) ++z;
    if (z >= end) return 0;
    if (*z == '-') {
        sign = -1;
        ++z;
    } else if (*z == '+') {
        ++z;
    }
    while (z < end && is_digit(*z)) {
        s = s * 10 + (*z - '0');
        ++z;
        ++digits;
        // Digits beyond 18 only move the decimal point.
        if (s >= (largest_int64 - 9) / 10) {
            while (z < end && is_digit(*z)) {
                ++z;
                ++d;
            }
        }
    }
    if (z < end && *z == '.') {
        ++z;
        ++type;
        while (z < end && is_digit(*z)) {
            if (s < (largest_int64 - 9) / 10) {
                s = s * 10 + (*z - '0');
                --d;
                ++digits;
            }
            ++z;
        }
    }
    if (z < end && (*z == 'e' || *z == 'E')) {
        ++z;
        exponent_valid = false;
        ++type;
        if (z < end) {
            if (*z == '-') {
                esign = -1;
                ++z;
            } else if (*z == '+') {
                ++z;
            }
            while (z < end && is_digit(*z)) {
                e = e < 10000 ? e * 10 + (*z - '0') : 10000;
                ++z;
                exponent_valid = true;
            }
        }
    }
    while (z < end && is_space(*z)) ++z;

    e = e * esign + d;
    if (e < 0) {
        esign = -1;
        e = -e;
    } else {
        esign = 1;
    }
    if (s == 0) {
        result = sign < 0 ? -0.0 : 0.0;
    } else {
        while (e > 0) {
            if (esign > 0) {
                if (s >= largest_int64 / 10) break;
                s *= 10;
            } else {
                if (s % 10 != 0) break;
                s /= 10;
            }
            --e;
        }
        s = sign < 0 ? -s : s;
        if (e == 0) {
            result = double(s);
        } else if (e > 307) {
            if (e < 342) {
                const long double scale = power_of_ten(e - 308);
                if (esign < 0) {
                    result = double(s / scale);
                    result /= 1.0e+308;
                } else {
                    result = double(s * scale);
                    result *= 1.0e+308;
                }
            } else {
                result = esign < 0 ? 0.0 * double(s) : std::numeric_limits<double>::infinity() * double(s);
            }
        } else {
            const long double scale = power_of_ten(e);
            result = double(esign < 0 ? s / scale : s * scale);
        }
    }
    *out = result;
    if (z == end && digits > 0 && exponent_valid && type > 0) return type;
    return 0;
}

// SQLite's decimal-to-int64: true when the text (white space around it
// allowed) is an integer that fits exactly.
bool text_to_int64(const char* z, const char* end, std::int64_t* out) {
    while (z < end && is_space(*z)) ++z;
    bool negative = false;
    if (z < end && (*z == '-' || *z == '+')) negative = *z++ == '-';
    while (z < end && *z == '0') ++z;
    std::uint64_t u = 0;
    int n = 0;
    for (; z + n < end && is_digit(z[n]); ++n) {
        if (n >= 19) return false;  // more than 19 significant digits never fits
        u = u * 10 + std::uint64_t(z[n] - '0');
    }
    for (const char* rest = z + n; rest < end; ++rest)
        if (!is_space(*rest)) return false;
    const std::uint64_t limit = negative ? std::uint64_t(largest_int64) + 1 : std::uint64_t(largest_int64);
    if (u > limit) return false;
    *out = negative ? std::int64_t(0 - u) : std::int64_t(u);
    return true;
}

// A real that is a whole number strictly inside the int64 range.
bool real_as_integer(double r, std::int64_t* out) {
    if (!(r > -9223372036854775808.0 && r < 9223372036854775808.0)) return false;
    const auto i = std::int64_t(r);
    if (double(i) != r || i == smallest_int64 || i == largest_int64) return false;
    *out = i;
    return true;
}

}  // namespace

DbValue integer_affinity(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const char* z = utf8.constData();
    const char* end = z + utf8.size();
    double real = 0.0;
    const int type = text_to_real(z, end, &real);
    if (type <= 0) return DbValue(text);
    std::int64_t integer = 0;
    if (type == 1) {
        // A pure integer text: exactly, when it fits; else the real.
        if (text_to_int64(z, end, &integer)) return DbValue(qint64(integer));
        return DbValue(real);
    }
    if (real_as_integer(real, &integer)) return DbValue(qint64(integer));
    return DbValue(real);
}

DbValue integer_affinity(const DbValue& value) {
    if (const auto* text = std::get_if<QString>(&value)) return integer_affinity(*text);
    return value;
}

}  // namespace mk
