#pragma once

#include <QtGlobal>

#include <array>

namespace mk::xlsx {

// The scanner finds the end of a name, a text or an attribute value in one
// pass over its bytes, looking each byte up in this table of classes,
// instead of one memchr (or one loop) per byte it stops at: a worksheet's
// names, values and texts are a few bytes, and a call or a second pass over
// them cost more than the search. The buffer scanned ends with a NUL, which
// stops every search, so the loop needs no test of the end.
// BM_read_xlsx/50000: 3 078 M instructions with it, 3 736 M with a loop per
// byte searched for (memchr beyond 64 bytes) and a second pass for '&' and CR.
enum ByteClass : quint8 {
    ends_tag_name = 1,        // blank, '>', '/'
    ends_attribute_name = 2,  // blank, '>', '/', '='
    is_colon = 4,
    ends_text = 8,            // '<', and '&' and CR, which need decoding
    ends_double_quoted = 16,  // '"', '&', CR
    ends_single_quoted = 32,  // '\'', '&', CR
};

inline constexpr std::array<quint8, 256> byte_classes = [] {
    std::array<quint8, 256> t{};
    for (const char c : {' ', '\t', '\r', '\n', '>', '/'}) t[quint8(c)] |= ends_tag_name | ends_attribute_name;
    t[quint8('=')] |= ends_attribute_name;
    t[quint8(':')] |= is_colon;
    for (const char c : {'<', '&', '\r'}) t[quint8(c)] |= ends_text;
    for (const char c : {'"', '&', '\r'}) t[quint8(c)] |= ends_double_quoted;
    for (const char c : {'\'', '&', '\r'}) t[quint8(c)] |= ends_single_quoted;
    t[0] = 0xFF;
    return t;
}();

// The first byte at or after `q` of a class in `mask`, or `end`, where a NUL
// must follow the bytes; a NUL before `end` is a byte like any other.
inline const char* skip_to(const char* q, const char* end, quint8 mask) {
    for (;;) {
        while (!(byte_classes[quint8(*q)] & mask)) ++q;
        if (*q != '\0' || q >= end) return q;
        ++q;
    }
}

}  // namespace mk::xlsx
