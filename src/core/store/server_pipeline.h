#pragma once

#include "core/store/server_connection.h"

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace mk {

// A one-dimensional array parameter in the server's binary array format,
// built element by element: many ids go to the server as one parameter
// (`= ANY($1)`), one statement for all of them.
class PgArrayBuilder {
public:
    explicit PgArrayBuilder(unsigned int element_type = 0) : element_type_(element_type) {}
    void reset(unsigned int element_type);
    void add_null();
    void add_int8(qint64 value);
    void add_float8(double value);
    void add_text(QByteArrayView utf8);
    int size() const { return count_; }
    // The parameter (of the array type that belongs to the element type).
    PgParam param() const;

private:
    unsigned int element_type_ = 0;
    int count_ = 0;
    bool has_null_ = false;
    QByteArray elements_;
};

// Rows in the server's binary COPY format, field by field, for
// `COPY … FROM STDIN (FORMAT binary)`: the cheapest way to hand the server
// many rows, and it takes them while the client makes more.
// A stream begins with `copy_header()` and may end with `copy_trailer()`;
// the rows in between may come in pieces of any size.
class PgCopyRows {
public:
    void row(int fields) { put16(qint16(fields)); }
    void null() { put32(-1); }
    void int8(qint64 value);
    void float8(double value);
    void text(QByteArrayView utf8);
    qsizetype size() const { return bytes_.size(); }
    bool empty() const { return bytes_.isEmpty(); }
    const QByteArray& bytes() const { return bytes_; }
    // Empties it, keeping its memory.
    void clear() { bytes_.resize(0); }

private:
    void put16(qint16 v);
    void put32(qint32 v);
    QByteArray bytes_;
};

QByteArrayView copy_header();
QByteArrayView copy_trailer();

// The array type of an element type (int8, float8, text).
unsigned int pg_array_type_of(unsigned int element_type);

}  // namespace mk
