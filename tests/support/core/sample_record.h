#pragma once

#include "core/documents/record_map.h"

#include <QString>

#include <optional>

namespace mk::test {

// The 26 field texts of a complete entry, in column order (no spouse ID).
inline const char* const sample_field_values[26] = {
    "Kowalski", "Jan Paweł", "1990-05-17", "Kraków", "rzymskokatolickie", "ul. Długa 5, Kraków",
    "Józef", "rzymskokatolickie", "Zofia", "Nowak", "rzymskokatolickie", "1990-06-10",
    "Parafia św. Floriana", "1990/123", "2005-05-20", "Katedra Wawelska", "Piotr", "Adam Wiśniewski",
    "bp Jan Szkodoń", "2005/44", "2015-09-12", "Kościół Mariacki", "Anna Zięba", "Łukasz Żak",
    "ks. Tomasz Gąsior", ""};

// That entry as a certificate reads it.
inline RecordMap full_record(std::optional<qint64> id = 12) {
    RecordMap r;
    r.id = id;
    for (const char* v : sample_field_values) r.fields << QString::fromUtf8(v);
    return r;
}

}  // namespace mk::test
