#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <cstddef>

struct sqlite3_value;

namespace mk {

// What one stored entry held when it was read: a 64-bit hash of its 27
// values, each by its kind and its text as the grid shows it (which says
// the value: a whole number's digits, a real number's shortest round-trip
// text). A write compares it with the entry as stored now, inside its
// transaction, so that a change made in another window since the grid was
// filled is never overwritten unseen. A server register gives its own row
// version in the same place.
struct RowVersion {
    quint64 value = 0;
    friend bool operator==(RowVersion, RowVersion) = default;
};

// The kind of a stored value, two bits per column in a row's kinds word.
enum class ValueKind : quint64 { null = 0, integer = 1, real = 2, text = 3 };

// The version of one row from its cell texts laid end to end (`size` bytes),
// the end of each of its `columns` cells counted from the row's start, and
// the kinds, column c at bits 2c. The grid's fill has all three at hand, so
// a row is hashed in one pass over its bytes.
RowVersion row_version_of(const char* text, size_t size, const quint32* ends, int columns, quint64 kinds);

// The same from a statement's values, for the check inside a write.
class RowVersionBuilder {
public:
    void add_value(sqlite3_value* value);
    RowVersion finish() const;

private:
    QByteArray text_;
    std::array<quint32, 32> ends_{};
    int columns_ = 0;
    quint64 kinds_ = 0;
};

}  // namespace mk
