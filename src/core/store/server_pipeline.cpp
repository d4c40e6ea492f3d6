/*
 * Builds binary array parameters and runs statements through libpq's pipeline mode. A
 * PgArrayBuilder collects length-prefixed elements, and param() puts the array header in front of
 * them for send(). ServerPipeline queues statements, closes them into batches at sync points and
 * reads the answers batch by batch, throwing at the first failed statement. Once the work has
 * succeeded, finish() must be called to read what is left and return the connection to ordinary
 * use.
 */
#include "core/store/server_pipeline.h"

#include <QtEndian>

#include <libpq-fe.h>

#include <bit>

namespace mk {

namespace {

// The server's binary format is big-endian, so each number is swapped where the machine's order
// differs.
void put32(QByteArray& out, qint32 v) {
    const quint32 b = qToBigEndian(quint32(v));
    out.append(reinterpret_cast<const char*>(&b), 4);
}

void put64(QByteArray& out, quint64 v) {
    const quint64 b = qToBigEndian(v);
    out.append(reinterpret_cast<const char*>(&b), 8);
}

}  // namespace

// Returns 0 for an element type not listed; as a parameter type, 0 makes the server infer the type
// itself.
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

// Length -1 marks NULL and no bytes follow it, unlike an empty text, which has length 0.
void PgArrayBuilder::add_null() {
    put32(elements_, -1);
    has_null_ = true;
    ++count_;
}

void PgArrayBuilder::add_int8(qint64 value) {
    put32(elements_, 8);
    put64(elements_, quint64(value));
    ++count_;
}

void PgArrayBuilder::add_float8(double value) {
    put32(elements_, 8);
    put64(elements_, std::bit_cast<quint64>(value));
    ++count_;
}

void PgArrayBuilder::add_text(QByteArrayView utf8) {
    put32(elements_, qint32(utf8.size()));
    elements_.append(utf8.data(), utf8.size());
    ++count_;
}

// An array with elements has a 20-byte header of five 32-bit numbers: one int8 gives 20 + 4 + 8 =
// 32 bytes. An empty array has zero dimensions and stops after the first three numbers.
PgParam PgArrayBuilder::param() const {
    QByteArray bytes;
    bytes.reserve(20 + elements_.size());
    // ndim, null flag, element type; then the one dimension: length, lower bound.
    put32(bytes, count_ == 0 ? 0 : 1);
    put32(bytes, has_null_ ? 1 : 0);
    put32(bytes, qint32(element_type_));
    if (count_ > 0) {
        put32(bytes, count_);
        put32(bytes, 1);
        bytes.append(elements_);
    }
    return {pg_array_type_of(element_type_), bytes, false};
}

ServerPipeline::ServerPipeline(ServerConnection& connection)
    : connection_(connection), conn_(connection.handle()) {
    if (PQenterPipelineMode(conn_) != 1) connection_.throw_result_error(nullptr);
    active_ = true;
}

ServerPipeline::~ServerPipeline() {
    if (active_) PQexitPipelineMode(conn_);
}

void ServerPipeline::fail_connection() { connection_.throw_result_error(nullptr); }

void ServerPipeline::send(const char* sql, const std::vector<PgParam>& params) {
    std::vector<unsigned int> types;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    types.reserve(params.size());
    values.reserve(params.size());
    lengths.reserve(params.size());
    formats.reserve(params.size());
    for (const PgParam& p : params) {
        types.push_back(p.type);
        // Only a null pointer means SQL NULL; constData() of an empty QByteArray is not null, so
        // an empty text stays a text.
        values.push_back(p.null ? nullptr : p.bytes.constData());
        lengths.push_back(int(p.bytes.size()));
        formats.push_back(1);
    }
    // libpq copies the parameters into its output buffer here (and, past a
    // few kilobytes, sends them; it reads the server's answers meanwhile,
    // so a full socket in either direction cannot stall both sides).
    if (PQsendQueryParams(conn_, sql, int(params.size()), types.data(), values.data(), lengths.data(),
                          formats.data(), 1) != 1)
        fail_connection();
    ++unsynced_;
}

// With in_flight 1, the first call reads nothing, and the second raises outstanding_ to 2 and
// reads the oldest batch.
void ServerPipeline::sync(int in_flight) {
    if (unsynced_ > 0) {
        if (PQpipelineSync(conn_) != 1) fail_connection();
        unsynced_ = 0;
        ++outstanding_;
    }
    while (outstanding_ > in_flight) read_batch();
}

void ServerPipeline::read_batch() {
    for (;;) {
        pg_result* result = PQgetResult(conn_);
        if (!result) {
            // Between one statement's answer and the next one's.
            if (PQstatus(conn_) != CONNECTION_OK) fail_connection();
            // In pipeline mode a null result only separates statements, so reading goes on until
            // the sync result arrives.
            continue;
        }
        switch (PQresultStatus(result)) {
        case PGRES_PIPELINE_SYNC:
            PQclear(result);
            --outstanding_;
            return;
        case PGRES_FATAL_ERROR:
            connection_.throw_result_error(result);
        default:
            // Answers of statements that worked, and of those skipped after
            // a failure (already thrown).
            PQclear(result);
        }
    }
}

void ServerPipeline::finish() {
    sync(0);
    // libpq refuses to leave pipeline mode while answers are unread, hence sync(0) first.
    if (PQexitPipelineMode(conn_) != 1) fail_connection();
    active_ = false;
}

}  // namespace mk
