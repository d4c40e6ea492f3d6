#include "core/store/server_pipeline.h"

#include <QtEndian>

#include <bit>

namespace mk {

namespace {

void put32_to(QByteArray& out, qint32 v) {
    const quint32 b = qToBigEndian(quint32(v));
    out.append(reinterpret_cast<const char*>(&b), 4);
}

void put64(QByteArray& out, quint64 v) {
    const quint64 b = qToBigEndian(v);
    out.append(reinterpret_cast<const char*>(&b), 8);
}

}  // namespace

unsigned int pg_array_type_of(unsigned int element_type) {
    switch (element_type) {
    case pg_type::int8: return 1016;
    case pg_type::float8: return 1022;
    case pg_type::text: return 1009;
    case pg_type::int4: return 1007;
    default: return 0;
    }
}

void PgArrayBuilder::reset(unsigned int element_type) {
    element_type_ = element_type;
    count_ = 0;
    has_null_ = false;
    elements_.clear();
}

void PgArrayBuilder::add_null() {
    put32_to(elements_, -1);
    has_null_ = true;
    ++count_;
}

void PgArrayBuilder::add_int8(qint64 value) {
    put32_to(elements_, 8);
    put64(elements_, quint64(value));
    ++count_;
}

void PgArrayBuilder::add_float8(double value) {
    put32_to(elements_, 8);
    put64(elements_, std::bit_cast<quint64>(value));
    ++count_;
}

void PgArrayBuilder::add_text(QByteArrayView utf8) {
    put32_to(elements_, qint32(utf8.size()));
    elements_.append(utf8.data(), utf8.size());
    ++count_;
}

PgParam PgArrayBuilder::param() const {
    QByteArray bytes;
    bytes.reserve(20 + elements_.size());
    // ndim, null flag, element type; then the one dimension: length, lower bound.
    put32_to(bytes, count_ == 0 ? 0 : 1);
    put32_to(bytes, has_null_ ? 1 : 0);
    put32_to(bytes, qint32(element_type_));
    if (count_ > 0) {
        put32_to(bytes, count_);
        put32_to(bytes, 1);
        bytes.append(elements_);
    }
    return {pg_array_type_of(element_type_), bytes, false};
}

void PgCopyRows::put16(qint16 v) {
    const quint16 b = qToBigEndian(quint16(v));
    bytes_.append(reinterpret_cast<const char*>(&b), 2);
}

void PgCopyRows::put32(qint32 v) { put32_to(bytes_, v); }

void PgCopyRows::int8(qint64 value) {
    put32(8);
    put64(bytes_, quint64(value));
}

void PgCopyRows::float8(double value) {
    put32(8);
    put64(bytes_, std::bit_cast<quint64>(value));
}

void PgCopyRows::text(QByteArrayView utf8) {
    put32(qint32(utf8.size()));
    bytes_.append(utf8.data(), utf8.size());
}

QByteArrayView copy_header() {
    // The signature (with its NUL), no flags, no header extension.
    static constexpr char header[19] = {'P', 'G', 'C', 'O', 'P', 'Y', '\n', '\377', '\r', '\n', '\0'};
    return QByteArrayView(header, sizeof header);
}

QByteArrayView copy_trailer() {
    static constexpr char trailer[2] = {'\377', '\377'};
    return QByteArrayView(trailer, sizeof trailer);
}

}  // namespace mk
