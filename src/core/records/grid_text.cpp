#include "core/records/grid_text.h"

#include <QByteArray>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace mk {

QString cell_text_of_real(double value) {
    // The shortest digits that read back as the same double, laid out in
    // decimal notation for exponents -4 to 15 and in scientific notation
    // beyond (0.0001, 1e-05, 1e+16); a whole value keeps one decimal (12.0).
    if (!std::isfinite(value)) return QString::number(value);  // "inf", "-inf", "nan"
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, size_t(result.ptr - buf));
    const size_t e = sci.find('e');
    const bool negative = sci.front() == '-';
    std::string digits;
    for (char ch : sci.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
        if (ch != '.') digits += ch;
    int exponent = 0;
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);

    std::string out = negative ? "-" : "";
    const int count = int(digits.size());
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            out += "0.";
            out.append(size_t(-exponent - 1), '0');
            out += digits;
        } else if (exponent + 1 >= count) {
            out += digits;
            out.append(size_t(exponent + 1 - count), '0');
            out += ".0";
        } else {
            out += digits.substr(0, size_t(exponent + 1));
            out += '.';
            out += digits.substr(size_t(exponent + 1));
        }
    } else {
        out += digits.front();
        if (count > 1) out += '.' + digits.substr(1);
        char exp[16];
        std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += exp;
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

}  // namespace mk
