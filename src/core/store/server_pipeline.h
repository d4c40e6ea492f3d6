#pragma once

#include "core/store/server_connection.h"

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace mk {

// A one-dimensional array parameter in the server's binary array format,
// built element by element: many rows go to the server as one statement
// (unnest), which costs the server far less than a statement per row.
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

// The array type of an element type (int8, float8, text).
unsigned int pg_array_type_of(unsigned int element_type);

// Statements sent one after another without waiting for each one's answer
// (libpq's pipeline mode), in batches that end at a sync point. The answers
// of a batch are read while later batches are on their way, so the server
// never waits for the client between statements. The connection must be in
// a transaction: the first failure aborts it, which ends the whole work.
class ServerPipeline {
public:
    explicit ServerPipeline(ServerConnection& connection);
    // Leaves pipeline mode; answers not yet read are dropped (the work failed).
    ~ServerPipeline();
    ServerPipeline(const ServerPipeline&) = delete;
    ServerPipeline& operator=(const ServerPipeline&) = delete;

    // Queues one statement with binary parameters and a binary result.
    void send(const char* sql, const std::vector<PgParam>& params);
    // Ends the batch sent so far; reads the answers of the batches before it
    // until at most `in_flight` remain unread. Throws the first failure.
    void sync(int in_flight = 1);
    // Ends the last batch and reads every answer; the pipeline is left, so
    // the connection takes ordinary statements again. Throws the first failure.
    void finish();

private:
    void read_batch();
    [[noreturn]] void fail_connection();

    ServerConnection& connection_;
    pg_conn* conn_;
    int unsynced_ = 0;     // statements sent since the last sync point
    int outstanding_ = 0;  // sync points whose answers are not read yet
    bool active_ = false;
};

}  // namespace mk
