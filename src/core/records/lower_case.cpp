#include "core/records/lower_case.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstring>

namespace mk {

namespace {

// Full Unicode lower-casing of every two-byte UTF-8 character (U+0080 to
// U+07FF: Latin with diacritics, Greek, Cyrillic and more), worked out once
// with the toolkit's own rules, so that Polish text needs no conversion.
struct LowerTwoByte {
    char bytes[4];
    quint8 size;  // 0: take the general path
};

const std::array<LowerTwoByte, 0x800 - 0x80>& lower_two_byte() {
    static const auto table = [] {
        std::array<LowerTwoByte, 0x800 - 0x80> t{};
        for (char16_t cp = 0x80; cp < 0x800; ++cp) {
            const QByteArray lower = QString(QChar(cp)).toLower().toUtf8();
            LowerTwoByte& entry = t[cp - 0x80];
            if (lower.size() <= 4) {
                std::memcpy(entry.bytes, lower.constData(), size_t(lower.size()));
                entry.size = quint8(lower.size());
            }
        }
        return t;
    }();
    return table;
}

}  // namespace

void append_lower(PodBlock<char>& lower, const char* utf8, size_t size) {
    const auto& two_byte = lower_two_byte();
    const size_t mark = lower.size();
    // Lower-casing a two-byte character gives at most three bytes.
    char* out = lower.extend(size + size / 2 + 1);
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    const auto* end = p + size;
    constexpr quint64 ones = 0x0101010101010101ull;
    while (p < end) {
        // Eight ASCII bytes at once: each of 'A' to 'Z' gets its 0x20 bit.
        if (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if (!(word & (ones * 0x80))) {
                const quint64 from_a = word + ones * (0x80 - 'A');      // top bit: at least 'A'
                const quint64 past_z = word + ones * (0x80 - 'Z' - 1);  // top bit: past 'Z'
                word |= (from_a & ~past_z & (ones * 0x80)) >> 2;
                std::memcpy(out, &word, 8);
                p += 8;
                out += 8;
                continue;
            }
        }
        const unsigned char b = *p;
        if (b < 0x80) {
            *out++ = char(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
            ++p;
            continue;
        }
        if (b >= 0xC2 && b < 0xE0 && p + 1 < end && (p[1] & 0xC0) == 0x80) {
            const LowerTwoByte& l = two_byte[((b & 0x1F) << 6 | (p[1] & 0x3F)) - 0x80];
            if (l.size) {
                std::memcpy(out, l.bytes, 4);
                out += l.size;
                p += 2;
                continue;
            }
        }
        // Longer characters and malformed bytes: the toolkit's own rules.
        const QByteArray slow = QString::fromUtf8(utf8, qsizetype(size)).toLower().toUtf8();
        lower.resize(mark);
        std::memcpy(lower.extend(size_t(slow.size()) + 1), slow.constData(), size_t(slow.size()));
        lower[lower.size() - 1] = '\0';
        return;
    }
    *out++ = '\0';
    lower.resize(size_t(out - lower.data()));
}

}  // namespace mk
