#pragma once

#include <QtGlobal>

#include <cstring>

struct sqlite3_value;

namespace mk {

// What one stored entry held when it was read: a 64-bit hash of the kind and
// bytes of its 27 values. A write compares it with the entry as stored now,
// inside its transaction, so that a change made in another window since the
// grid was filled is never overwritten unseen. A server register gives its
// own row version in the same place.
struct RowVersion {
    quint64 value = 0;
    friend bool operator==(RowVersion, RowVersion) = default;
};

// Builds a RowVersion value by value, in column order.
class RowHasher {
public:
    void add_null() { mix_word(0x6e756c6cull); }
    void add_integer(qint64 number) {
        mix_word(0x696e74ull);
        mix_word(quint64(number));
    }
    void add_real(double number) {
        quint64 bits;
        std::memcpy(&bits, &number, sizeof bits);
        mix_word(0x7265616cull);
        mix_word(bits);
    }
    void add_text(const char* utf8, size_t size) {
        mix_word(0x74657874ull ^ (quint64(size) << 32));
        for (; size >= 8; utf8 += 8, size -= 8) {
            quint64 word;
            std::memcpy(&word, utf8, 8);
            mix_word(word);
        }
        if (size) {
            quint64 word = 0;
            std::memcpy(&word, utf8, size);
            mix_word(word);
        }
    }
    // One stored value as SQLite hands it out; a BLOB counts by its bytes,
    // as the grid shows them.
    void add_value(sqlite3_value* value);

    RowVersion finish() const {
        quint64 h = state_;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ull;
        h ^= h >> 33;
        return RowVersion{h};
    }

private:
    void mix_word(quint64 word) {
        state_ = (state_ ^ (word * 0x9e3779b97f4a7c15ull)) * 0xbf58476d1ce4e5b9ull;
        state_ ^= state_ >> 31;
    }
    quint64 state_ = 0x243f6a8885a308d3ull;
};

}  // namespace mk
