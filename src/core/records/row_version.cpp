#include "core/records/row_version.h"

#include "core/records/grid_text.h"

#include <sqlite3.h>

#include <charconv>
#include <cstring>

namespace mk {

namespace {

template <typename T>
T load(const char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Each step is a bijection of the state, so no word is ever cancelled; the
// word's product does not wait for the state, which keeps the chain short.
struct Mixer {
    quint64 state = 0x243f6a8885a308d3ull;
    void add(quint64 word) { state = ((state << 27) | (state >> 37)) + word * 0x9e3779b97f4a7c15ull; }
    // Every byte in some word, with loads of fixed size only: the last word
    // overlaps the one before it; the length, added too, tells them apart.
    void add_bytes(const char* bytes, size_t size) {
        if (size > 8) {
            for (size_t i = 0; i + 8 < size; i += 8) add(load<quint64>(bytes + i));
            add(load<quint64>(bytes + size - 8));
        } else if (size >= 4) {
            add(quint64(load<quint32>(bytes)) << 32 | load<quint32>(bytes + size - 4));
        } else if (size > 0) {
            const auto* b = reinterpret_cast<const unsigned char*>(bytes);
            add(quint64(b[0]) << 16 | quint64(b[size / 2]) << 8 | b[size - 1]);
        }
        add(size);
    }
    quint64 finish() const {
        quint64 h = state;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ull;
        h ^= h >> 33;
        return h;
    }
};

}  // namespace

RowVersion row_version_of(const char* text, size_t size, const quint32* ends, int columns, quint64 kinds) {
    Mixer mixer;
    mixer.add_bytes(text, size);
    mixer.add_bytes(reinterpret_cast<const char*>(ends), size_t(columns) * sizeof(quint32));
    mixer.add(kinds);
    return RowVersion{mixer.finish()};
}

void RowVersionBuilder::add_value(sqlite3_value* value) {
    ValueKind kind = ValueKind::null;
    switch (sqlite3_value_type(value)) {
    case SQLITE_NULL: break;
    case SQLITE_INTEGER: {
        char number[32];
        const auto end =
            std::to_chars(number, number + sizeof number, static_cast<long long>(sqlite3_value_int64(value))).ptr;
        text_.append(number, qsizetype(end - number));
        kind = ValueKind::integer;
        break;
    }
    case SQLITE_FLOAT:
        text_ += cell_text_of_real(sqlite3_value_double(value)).toUtf8();
        kind = ValueKind::real;
        break;
    default: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(value));
        if (p) {
            text_.append(p, sqlite3_value_bytes(value));
            kind = ValueKind::text;
        }
    }
    }
    kinds_ |= quint64(kind) << (2 * columns_);
    ends_[size_t(columns_++)] = quint32(text_.size());
}

RowVersion RowVersionBuilder::finish() const {
    return row_version_of(text_.constData(), size_t(text_.size()), ends_.data(), columns_, kinds_);
}

}  // namespace mk
