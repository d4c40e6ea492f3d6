/*
 * Turns a double into the text shown for it. std::to_chars supplies the shortest digits in
 * scientific form; these are split into bare digits and an exponent, then laid out again by the
 * size of the exponent. The QString version wraps the one that writes to a buffer.
 */
#include "core/records/grid_text.h"

#include <QByteArray>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace mk {

size_t write_cell_text_of_real(double value, char* out) {
    // The shortest digits that read back as the same double, laid out in
    // decimal notation for exponents -4 to 15 and in scientific notation
    // beyond (0.0001, 1e-05, 1e+16); a whole value keeps one decimal (12.0).
    char* o = out;
    auto put = [&o](const char* text, size_t n) {
        std::memcpy(o, text, n);
        o += n;
    };
    if (std::isnan(value)) {
        put("nan", 3);
        return 3;
    }
    if (std::isinf(value)) {
        if (value < 0) put("-", 1);
        put("inf", 3);
        return size_t(o - out);
    }
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, size_t(result.ptr - buf));
    const size_t e = sci.find('e');
    const bool negative = sci.front() == '-';
    // A double needs at most 17 significant digits. Zero arrives as the single digit 0 with
    // exponent 0 and comes out as 0.0.
    char digits[24];
    int count = 0;
    for (char ch : sci.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
        if (ch != '.') digits[count++] = ch;
    int exponent = 0;
    // std::from_chars accepts a minus sign but no plus, so a plus is stepped over.
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);

    if (negative) put("-", 1);
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            // 0.0012 has digits 12 and exponent -3: two zeros follow the point.
            put("0.", 2);
            for (int k = 0; k < -exponent - 1; ++k) put("0", 1);
            put(digits, size_t(count));
        } else if (exponent + 1 >= count) {
            // 1200 has digits 12 and exponent 3: two zeros fill it up to the point.
            put(digits, size_t(count));
            for (int k = 0; k < exponent + 1 - count; ++k) put("0", 1);
            put(".0", 2);
        } else {
            // 12.5 has digits 125 and exponent 1, so the point goes after two digits.
            put(digits, size_t(exponent + 1));
            put(".", 1);
            put(digits + exponent + 1, size_t(count - exponent - 1));
        }
    } else {
        put(digits, 1);
        if (count > 1) {
            put(".", 1);
            put(digits + 1, size_t(count - 1));
        }
        char exp[16];
        const int n = std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        put(exp, size_t(n));
    }
    return size_t(o - out);
}

QString cell_text_of_real(double value) {
    char text[real_text_capacity];
    // The buffer gets no closing NUL, so the length must be passed along.
    return QString::fromLatin1(text, qsizetype(write_cell_text_of_real(value, text)));
}

}  // namespace mk
