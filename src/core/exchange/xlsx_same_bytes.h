#pragma once

#include <QByteArrayView>

namespace mk::xlsx {

// Names, keys and cell types are compared several times for every token and
// are a few bytes long: sizes first, then a plain loop, no library call.
// BM_read_xlsx/50000: 3 082 M instructions with it, 3 893 M with
// QByteArrayView's operator== (a call into Qt per comparison).
inline bool same_bytes(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace mk::xlsx
