/*
 * Talks to a PostgreSQL register through libpq and turns whatever goes wrong into a ServerError
 * that carries a fault, the SQLSTATE and the host. A connection is opened without blocking under
 * one deadline; after that, statements go through exec or query, and their failures meet in
 * throw_result_error, which takes the result over and frees it. Parameters travel as big-endian
 * bytes and PgResult decodes the answers by column format and type. COPY has a fixed order of
 * calls: start, then pieces, then the end that brings the server's verdict, with no other
 * statement in between. The password source and the refusal handler are shared by the whole
 * process and live in two static slots.
 */
#include "core/store/server_connection.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QtEndian>

#include <libpq-fe.h>
#include <poll.h>

#include <bit>
#include <cstring>

namespace mk {

// The base class gets the kind derived from the fault, so code that catches DbError can choose by
// kind without knowing that a server was involved.
ServerError::ServerError(ServerFault fault, const QString& message, const QString& sqlstate, const QString& host)
    : DbError(error_kind_of(fault), message, 0), fault_(fault), sqlstate_(sqlstate), host_(host) {}

// The switch has no default, so a compiler that checks enum switches can point out a new fault
// without a kind. `other` leaves the switch and shares the final return, which also answers for a
// value outside the enum.
ErrorKind error_kind_of(ServerFault fault) {
    switch (fault) {
    case ServerFault::busy: return ErrorKind::busy;
    case ServerFault::auth_failed: return ErrorKind::auth_failed;
    case ServerFault::unreachable: return ErrorKind::unreachable;
    case ServerFault::tls: return ErrorKind::tls;
    case ServerFault::read_only: return ErrorKind::read_only;
    case ServerFault::full: return ErrorKind::full;
    case ServerFault::permission: return ErrorKind::permission;
    case ServerFault::not_a_register: return ErrorKind::no_register_table;
    case ServerFault::bad_text: return ErrorKind::bad_text;
    case ServerFault::newer_schema: return ErrorKind::newer_schema;
    case ServerFault::corrupt: return ErrorKind::corrupt;
    case ServerFault::other: break;
    }
    return ErrorKind::other;
}

// Whole codes are compared, except class 08, where the first two characters decide: 08006 and
// 08001 both give unreachable. 57014 (a cancelled query) gives other, because of class 57 just the
// three 57P0x codes are listed. An empty or unknown code also ends in other.
ServerFault fault_of_sqlstate(const QString& s) {
    if (s == QLatin1String("55P03") || s == QLatin1String("40P01") || s == QLatin1String("40001"))
        return ServerFault::busy;
    if (s == QLatin1String("28P01") || s == QLatin1String("28000")) return ServerFault::auth_failed;
    // 53300 (too many connections) stands with the lost connections: the server took no session,
    // so for the user it is out of reach. 53100 of the same class is a full disk and is handled
    // below.
    if (s.startsWith(QLatin1String("08")) || s == QLatin1String("57P01") || s == QLatin1String("57P02") ||
        s == QLatin1String("57P03") || s == QLatin1String("53300"))
        return ServerFault::unreachable;
    if (s == QLatin1String("25006")) return ServerFault::read_only;
    if (s == QLatin1String("53100")) return ServerFault::full;
    if (s == QLatin1String("42501")) return ServerFault::permission;
    if (s == QLatin1String("3D000") || s == QLatin1String("42P01")) return ServerFault::not_a_register;
    if (s == QLatin1String("22021") || s == QLatin1String("22P05")) return ServerFault::bad_text;
    if (s == QLatin1String("XX001") || s == QLatin1String("XX002")) return ServerFault::corrupt;
    return ServerFault::other;
}

QString describe_server_error(const ServerError& error) {
    // An error can be made without a host, as PgParam::text and quote_identifier do, so the
    // sentence gets a question mark in its place.
    const QString host = error.host().isEmpty() ? QStringLiteral("?") : error.host();
    QString what;
    switch (error.fault()) {
    // Host and message are filled in by one arg call, so a %1 or %2 inside the server's text is
    // not taken for a placeholder. Returning here skips the details part below, which would repeat
    // the same message.
    case ServerFault::unreachable:
        // The server's own words are the whole story here.
        return QStringLiteral("Nie można połączyć się z serwerem rejestru %1: %2\nRejestr na serwerze nie został zmieniony.")
            .arg(host, error.message());
    case ServerFault::busy:
        // The file's sentence: to the user a held lock is the same wait.
        what = QStringLiteral("Baza danych jest zablokowana przez inne stanowisko (czekano 5 sekund). "
                              "Spróbuj ponownie za chwilę.");
        break;
    case ServerFault::auth_failed:
        what = QStringLiteral("Serwer rejestru %1 nie przyjął nazwy użytkownika lub hasła.").arg(host);
        break;
    case ServerFault::tls:
        what = QStringLiteral("Nie można potwierdzić tożsamości serwera rejestru %1 – jego certyfikat nie pochodzi "
                              "od zaufanego wystawcy albo nie jest wystawiony na ten adres.")
                   .arg(host);
        break;
    case ServerFault::read_only:
        what = QStringLiteral("Rejestr na serwerze jest tylko do odczytu.");
        break;
    case ServerFault::full:
        what = QStringLiteral("Brak miejsca na dysku serwera – nie można zapisać zmian.");
        break;
    case ServerFault::permission:
        what = QStringLiteral("Brak uprawnień do rejestru na serwerze – użytkownik nie należy do roli użytkowników rejestru.");
        break;
    case ServerFault::not_a_register:
        what = QStringLiteral("Baza danych na serwerze nie istnieje albo nie zawiera rejestru (tabeli 'rekordy').");
        break;
    case ServerFault::bad_text:
        what = QStringLiteral("Tekst zawiera znak U+0000, którego rejestr na serwerze nie przechowuje.");
        break;
    case ServerFault::newer_schema:
        what = QStringLiteral("Rejestr na serwerze utworzyła nowsza wersja programu – zaktualizuj program.");
        break;
    case ServerFault::corrupt:
        what = QStringLiteral("Dane rejestru na serwerze są uszkodzone.");
        break;
    case ServerFault::other:
        what = QStringLiteral("Operacja na rejestrze na serwerze nie powiodła się.");
        break;
    }
    // The server's text is appended, not passed through arg, so percent signs in it stay as they
    // are.
    return what + QStringLiteral("\nRejestr na serwerze nie został zmieniony.\n\nSzczegóły: ") + error.message();
}

// ---------------------------------------------------------------- password source

namespace {
// A static inside a function is built at its first use, so the slot is ready even when another
// static's initialisation sets it. The slots have no lock: set them before connections are opened
// from other threads.
PasswordSource& password_source_slot() {
    static PasswordSource source;
    return source;
}
std::function<void(const ServerLocation&)>& refused_slot() {
    static std::function<void(const ServerLocation&)> handler;
    return handler;
}
}  // namespace

void set_server_password_source(PasswordSource source) { password_source_slot() = std::move(source); }
// Hands out a reference to the slot itself, so a source set later shows through a reference taken
// earlier. Before any source is set it is an empty function, which the ServerConnection
// constructor takes as no password.
const PasswordSource& server_password_source() { return password_source_slot(); }
void set_server_password_refused_handler(std::function<void(const ServerLocation&)> handler) {
    refused_slot() = std::move(handler);
}
// Does nothing until a handler is set. The ServerConnection constructor does not call this: it
// throws auth_failed, and the report is up to the code that catches it.
void report_server_password_refused(const ServerLocation& location) {
    if (refused_slot()) refused_slot()(location);
}

// ---------------------------------------------------------------- parameters

namespace {

// The bytes of a value in network order, as libpq's binary format wants them: a quint64 of 258
// becomes 00 00 00 00 00 00 01 02.
template <typename T>
QByteArray big_endian(T value) {
    const T b = qToBigEndian(value);
    return QByteArray(reinterpret_cast<const char*>(&b), sizeof b);
}

// Reads sizeof(T) bytes from p, which need not be aligned; T must therefore match the width of the
// column's type.
template <typename T>
T from_big_endian(const char* p) {
    return qFromBigEndian<T>(p);
}

}  // namespace

// Quotes at most the first 40 characters before the U+0000, so that a long note does not fill the
// message but the user can still find the text.
ServerError bad_text_error(const QString& before, const QString& host) {
    return ServerError(ServerFault::bad_text, QStringLiteral("tekst „%1…” zawiera znak U+0000").arg(before.left(40)),
                       QString(), host);
}

// Refuses the text before anything is sent. A parameter knows no connection, so the error carries
// no host.
PgParam PgParam::text(const QString& value) {
    if (value.contains(QChar(0))) throw bad_text_error(value.left(value.indexOf(QChar(0))));
    return {pg_type::text, value.toUtf8(), false};
}

// No value becomes SQL NULL, while an empty text stays an empty text; the server keeps the two
// apart.
PgParam PgParam::text(const std::optional<QString>& value) {
    return value ? text(*value) : null_of(pg_type::text);
}

// The cast to unsigned keeps the two's complement bits, so -1 is sent as eight FF bytes.
PgParam PgParam::int8(qint64 value) { return {pg_type::int8, big_endian(quint64(value)), false}; }

// Sends the bits of the double unchanged, so no digits are lost to a decimal text: 1.0 goes out as
// 3F F0 followed by six zero bytes.
PgParam PgParam::float8(double value) { return {pg_type::float8, big_endian(std::bit_cast<quint64>(value)), false}; }

PgParam PgParam::null_of(unsigned int type) { return {type, QByteArray(), true}; }

// ---------------------------------------------------------------- results

PgResult::~PgResult() { PQclear(result_); }

// Frees the result held so far before taking over the other one, and empties the other so that its
// destructor frees nothing. Without the self check, assigning an object to itself would free the
// result and keep a pointer to it.
PgResult& PgResult::operator=(PgResult&& other) noexcept {
    if (this != &other) {
        PQclear(result_);
        result_ = other.result_;
        other.result_ = nullptr;
    }
    return *this;
}

// An object without a result counts as one with no rows, so loops over rows() skip it. The
// accessors below need a real result and a row and column within it.
int PgResult::rows() const { return result_ ? PQntuples(result_) : 0; }
bool PgResult::is_null(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }

// The view points into the result's own memory: it must not outlive this object. A NULL has length
// 0 just like an empty text, so ask is_null where the difference matters.
QByteArrayView PgResult::bytes(int row, int column) const {
    return QByteArrayView(PQgetvalue(result_, row, column), PQgetlength(result_, row, column));
}

QString PgResult::text(int row, int column) const {
    const QByteArrayView b = bytes(row, column);
    return QString::fromUtf8(b.data(), b.size());
}

// Rows from exec would be decimal text and rows from query are binary, so the column's format
// decides first. In binary an int4 has four bytes and must be told from an int8, or the read would
// run past the value. Call it for a value that is not NULL.
qint64 PgResult::int64(int row, int column) const {
    const char* p = PQgetvalue(result_, row, column);
    if (PQfformat(result_, column) == 0) return QByteArray(p).toLongLong();
    if (PQftype(result_, column) == pg_type::int4) return from_big_endian<qint32>(p);
    return qint64(from_big_endian<quint64>(p));
}

double PgResult::real(int row, int column) const {
    const char* p = PQgetvalue(result_, row, column);
    if (PQfformat(result_, column) == 0) return QByteArray(p).toDouble();
    return std::bit_cast<double>(from_big_endian<quint64>(p));
}

// Text format writes a boolean as the letter t or f, binary as one byte of 1 or 0. The letter f is
// not zero either, so the two formats need different tests.
bool PgResult::boolean(int row, int column) const {
    const char* p = PQgetvalue(result_, row, column);
    return PQfformat(result_, column) == 0 ? *p == 't' : *p != 0;
}

// NULL is tested first because the readers below expect a value. Types not listed are taken as
// UTF-8 text.
DbValue PgResult::value(int row, int column) const {
    if (is_null(row, column)) return DbValue();
    switch (PQftype(result_, column)) {
    case pg_type::int8:
    case pg_type::int4: return DbValue(int64(row, column));
    case pg_type::float8: return DbValue(real(row, column));
    default: return DbValue(text(row, column));
    }
}

// libpq gives the count as text, and an empty text for a command that has none, which becomes 0.
qint64 PgResult::affected() const { return QByteArray(PQcmdTuples(result_)).toLongLong(); }

// ---------------------------------------------------------------- connection

namespace {

// libpq's text without the SQLSTATE and position lines that the verbose
// error format adds, each line once (libpq repeats a refusal when it tried
// with and without TLS), without the final newline.
QString plain_message(const QString& verbose) {
    // Takes the code out and keeps the severity before it: "FATAL:  28P01: password …" becomes
    // "FATAL:  password …". The lookahead asks for a digit among the five characters, so a
    // five-letter word such as ERROR is not taken for a code. \p{Lu} also matches severities in
    // other languages.
    static const QRegularExpression code(QStringLiteral("(\\p{Lu}{3,}:\\s+)(?=[A-Z]*\\d)[0-9A-Z]{5}:\\s"));
    // Matches a whole line such as "LOCATION:  auth_failed, auth.c:300", whatever word the
    // server's language puts first; it is recognised by its ending, a C source name and a number.
    static const QRegularExpression location(QStringLiteral("^\\p{Lu}+:  [^\\n]*\\.c:\\d+$"),
                                             QRegularExpression::MultilineOption);
    QString text = verbose;
    text.replace(code, QStringLiteral("\\1"));
    text.remove(location);
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!lines.contains(line)) lines << line;
    return lines.join(QLatin1Char('\n')).trimmed();
}

// The same pattern as in plain_message, with the code captured instead of the severity. The first
// code found wins when several attempts left their messages; without one the result is empty, and
// the constructor goes by the stage of the connection.
QString sqlstate_in(const QString& verbose) {
    static const QRegularExpression code(QStringLiteral("\\p{Lu}{3,}:\\s+((?=[A-Z]*\\d)[0-9A-Z]{5}):\\s"));
    const QRegularExpressionMatch m = code.match(verbose);
    return m.hasMatch() ? m.captured(1) : QString();
}

// Notices ("relation … already exists, skipping") are not the user's business.
void ignore_notice(void*, const char*) {}

}  // namespace

ServerConnection::ServerConnection(const ServerLocation& location, const PasswordSource& password)
    : location_(location) {
    std::vector<QByteArray> keys;
    std::vector<QByteArray> values;
    for (const auto& [key, value] : location.options) {
        keys.push_back(key.toUtf8());
        values.push_back(value.toUtf8());
    }
    // An empty source and a source that returns no value both mean connecting without a password
    // from here.
    std::optional<QByteArray> secret = password ? password(location) : std::nullopt;
    if (secret) {
        // Added after the location's options: where a keyword occurs twice, libpq lets the later
        // non-empty value win.
        keys.push_back(QByteArrayLiteral("password"));
        values.push_back(*secret);
    }
    std::vector<const char*> key_ptrs;
    std::vector<const char*> value_ptrs;
    for (size_t i = 0; i < keys.size(); ++i) {
        key_ptrs.push_back(keys[i].constData());
        value_ptrs.push_back(values[i].constData());
    }
    // libpq finds the end of both arrays by a null keyword, as no count is passed.
    key_ptrs.push_back(nullptr);
    value_ptrs.push_back(nullptr);

    // Started without blocking so that the error format can be made verbose
    // before the server answers: a refused password then carries its
    // SQLSTATE, whatever language the server speaks.
    conn_ = PQconnectStartParams(key_ptrs.data(), value_ptrs.data(), 0);
    // The password is libpq's alone from here on.
    if (secret) {
        secret->fill('\0');
        values.back().fill('\0');
    }
    // libpq returns null here when it cannot allocate the connection. Other early failures, such
    // as an unknown option, give an object in state CONNECTION_BAD and are reported after the
    // loop.
    if (!conn_) throw ServerError(ServerFault::other, QStringLiteral("brak pamięci"), QString(), location.host);
    PQsetErrorVerbosity(conn_, PQERRORS_VERBOSE);
    PQsetNoticeProcessor(conn_, ignore_notice, nullptr);

    const int timeout_s = location.option(QStringLiteral("connect_timeout")).toInt();
    // One deadline for the whole connection, not for each wait. A connect_timeout of 10 gives
    // 10000 ms; zero, a negative number or a text that is no number falls back to the default.
    QDeadlineTimer deadline(timeout_s > 0 ? qint64(timeout_s) * 1000 : server_connect_timeout_s * 1000);
    // libpq asks that a new connection be treated as if the last poll had wanted to write.
    PostgresPollingStatusType poll_status = PGRES_POLLING_WRITING;
    ConnStatusType stage = PQstatus(conn_);
    while (stage != CONNECTION_BAD && poll_status != PGRES_POLLING_OK && poll_status != PGRES_POLLING_FAILED) {
        // The socket is asked for anew in every round, because libpq may change it when it goes on
        // to another address or tries again without TLS.
        pollfd fd{PQsocket(conn_), short(poll_status == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        const qint64 left = deadline.remainingTime();
        const int ready = left == 0 ? 0 : ::poll(&fd, 1, int(left));
        if (ready == 0) {
            throw_connection_error(
                QStringLiteral("serwer nie odpowiedział w ciągu %1 s").arg(timeout_s > 0 ? timeout_s : server_connect_timeout_s));
        }
        if (ready < 0 && errno != EINTR) throw_connection_error(QString::fromLocal8Bit(std::strerror(errno)));
        // Noted before the poll, which turns the status into CONNECTION_BAD when it fails. After
        // the loop `stage` therefore still says how far the connection had got, and a failed TLS
        // handshake can be recognised.
        stage = PQstatus(conn_);
        poll_status = PQconnectPoll(conn_);
    }
    if (PQstatus(conn_) != CONNECTION_OK) {
        const QString verbose = QString::fromUtf8(PQerrorMessage(conn_));
        const QString sqlstate = sqlstate_in(verbose);
        const QString text = plain_message(verbose);
        ServerFault fault = ServerFault::unreachable;
        // The server's own code says most, so it goes first. Without one, a password that libpq
        // missed means auth_failed, and a failure during the TLS handshake means tls; what remains
        // stays unreachable.
        if (!sqlstate.isEmpty()) fault = fault_of_sqlstate(sqlstate);
        else if (PQconnectionNeedsPassword(conn_)) fault = ServerFault::auth_failed;
        else if (stage == CONNECTION_SSL_STARTUP) fault = ServerFault::tls;
        // The destructor does not run for an object whose constructor throws, so the connection is
        // closed by hand. The message was copied above, because PQfinish frees it.
        PQfinish(conn_);
        conn_ = nullptr;
        throw ServerError(fault, text, sqlstate, location.host);
    }
    // From here on the SQLSTATE is read from the result's own field, so message texts need no code
    // in them.
    PQsetErrorVerbosity(conn_, PQERRORS_DEFAULT);
    // libpq gives the version as major times 10000 plus minor: 12.5 is 120005 and is refused, 13.0
    // is 130000 and passes. The error shows the number in this form.
    if (PQserverVersion(conn_) < 130000) {
        const QString version = QString::number(PQserverVersion(conn_));
        PQfinish(conn_);
        conn_ = nullptr;
        throw ServerError(ServerFault::other,
                          QStringLiteral("serwer PostgreSQL w wersji %1 jest za stary (potrzebna 13 lub nowsza)").arg(version),
                          QString(), location.host);
    }
}

ServerConnection::~ServerConnection() {
    // Frees the last row of a COPY … TO STDOUT that was not read to its end; null is allowed.
    PQfreemem(copy_buffer_);
    if (!conn_) return;
    rollback();
    PQfinish(conn_);
}

// Used while the constructor waits for the server. It closes the connection itself, since no
// destructor will run after the throw.
void ServerConnection::throw_connection_error(const QString& what) {
    PQfinish(conn_);
    conn_ = nullptr;
    throw ServerError(ServerFault::unreachable, what, QString(), location_.host);
}

// Owns `result` from the call on: the fields are copied into strings before PQclear frees them.
// Null is allowed, when libpq could not make a result or a COPY call failed; the text then comes
// from the connection.
void ServerConnection::throw_result_error(pg_result* result) {
    QString sqlstate;
    QString text;
    if (result) {
        sqlstate = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
        const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL);
        text = primary ? QString::fromUtf8(primary) : QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
        if (detail) text += QStringLiteral(" (%1)").arg(QString::fromUtf8(detail));
        PQclear(result);
    }
    if (text.isEmpty()) text = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
    ServerFault fault = sqlstate.isEmpty() ? ServerFault::other : fault_of_sqlstate(sqlstate);
    // Checked last so that it overrides the code: once the connection is gone the fault is
    // unreachable, whatever the statement failed with. The SQLSTATE is kept in the error.
    if (PQstatus(conn_) != CONNECTION_OK) fault = ServerFault::unreachable;
    throw ServerError(fault, text, sqlstate, location_.host);
}

// PQexec runs the statements in order, stops at the first that fails and returns the last result,
// so one check covers them all. A null result counts as a fatal error.
void ServerConnection::exec(const char* sql) {
    pg_result* result = PQexec(conn_, sql);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw_result_error(result);
    PQclear(result);
}

PgResult ServerConnection::query(const char* sql, const std::vector<PgParam>& params) {
    std::vector<unsigned int> types;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const PgParam& p : params) {
        types.push_back(p.type);
        // A null pointer is how libpq is told of NULL. An empty QByteArray gives a pointer that is
        // not null, so an empty text stays a text.
        values.push_back(p.null ? nullptr : p.bytes.constData());
        lengths.push_back(int(p.bytes.size()));
        // 1 is libpq's binary format; the length given beside it is then what ends the value, not
        // a zero byte.
        formats.push_back(1);
    }
    pg_result* result = PQexecParams(conn_, sql, int(params.size()), types.data(), values.data(), lengths.data(),
                                     formats.data(), 1);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw_result_error(result);
    // PgResult takes the result over and frees it; on the failure path above throw_result_error
    // has done so.
    return PgResult(result);
}

void ServerConnection::begin(const char* how) { exec(how); }

void ServerConnection::commit() { exec("COMMIT"); }

// Never throws: it runs while an error is on its way out.
void ServerConnection::rollback() {
    // Nothing is sent over a lost connection: the server drops the transaction itself when the
    // session ends. The outcome of ROLLBACK is ignored, as nothing more could be done about it.
    if (conn_ && PQstatus(conn_) == CONNECTION_OK && in_transaction()) PQclear(PQexec(conn_, "ROLLBACK"));
}

// A transaction in which a statement has failed counts as open too, and it must, since such a one
// still needs its ROLLBACK.
bool ServerConnection::in_transaction() const { return PQtransactionStatus(conn_) != PQTRANS_IDLE; }

void ServerConnection::copy_in_start(const char* sql) {
    pg_result* result = PQexec(conn_, sql);
    if (!result || PQresultStatus(result) != PGRES_COPY_IN) throw_result_error(result);
    PQclear(result);
}

void ServerConnection::copy_in_put(QByteArrayView data) {
    // On a blocking connection this waits until the data is taken, so 1 is the one good answer.
    // The size goes to libpq as an int, so a large load has to be sent in pieces.
    if (PQputCopyData(conn_, data.data(), int(data.size())) != 1) throw_result_error(nullptr);
}

void ServerConnection::copy_in_end() {
    if (PQputCopyEnd(conn_, nullptr) != 1) throw_result_error(nullptr);
    // Rows that break a type or a constraint show up here and not in copy_in_put, so the load has
    // succeeded only when this result says so.
    pg_result* result = PQgetResult(conn_);
    if (!result || PQresultStatus(result) != PGRES_COMMAND_OK) {
        // Drain what is left so the connection can still roll back.
        while (pg_result* more = PQgetResult(conn_)) PQclear(more);
        throw_result_error(result);
    }
    PQclear(result);
    while (pg_result* more = PQgetResult(conn_)) PQclear(more);
}

// The text given to PQputCopyEnd makes the server fail the COPY. The resulting error is expected
// and dropped, and reading to the end leaves the connection ready for a ROLLBACK.
void ServerConnection::copy_in_abort() noexcept {
    if (!conn_ || PQputCopyEnd(conn_, "abandoned") != 1) return;
    while (pg_result* more = PQgetResult(conn_)) PQclear(more);
}

void ServerConnection::copy_out_start(const char* sql) {
    pg_result* result = PQexec(conn_, sql);
    if (!result || PQresultStatus(result) != PGRES_COPY_OUT) throw_result_error(result);
    PQclear(result);
}

bool ServerConnection::copy_out_next(QByteArrayView& data) {
    // Frees the previous row, which is why the view given out earlier ends with this call.
    PQfreemem(copy_buffer_);
    copy_buffer_ = nullptr;
    // The zero asks libpq to wait for a whole row. A count is a row's length, -1 the end of the
    // data and -2 an error.
    const int n = PQgetCopyData(conn_, &copy_buffer_, 0);
    if (n >= 0) {
        data = QByteArrayView(copy_buffer_, n);
        return true;
    }
    pg_result* result = PQgetResult(conn_);
    // The end of the data is not yet success: the server can still report a failure, so the
    // command's own result has to be good as well.
    const bool ok = n == -1 && result && PQresultStatus(result) == PGRES_COMMAND_OK;
    if (!ok) {
        while (pg_result* more = PQgetResult(conn_)) PQclear(more);
        throw_result_error(result);
    }
    PQclear(result);
    while (pg_result* more = PQgetResult(conn_)) PQclear(more);
    return false;
}

// libpq adds the surrounding quotes and doubles those inside, so a"b becomes "a""b". It uses the
// connection's encoding and returns null for a name that is not valid in it. The returned memory
// is libpq's and is freed with PQfreemem.
QString ServerConnection::quote_identifier(const QString& name) const {
    const QByteArray utf8 = name.toUtf8();
    char* quoted = PQescapeIdentifier(conn_, utf8.constData(), size_t(utf8.size()));
    if (!quoted) throw ServerError(ServerFault::other, QString::fromUtf8(PQerrorMessage(conn_)).trimmed());
    const QString result = QString::fromUtf8(quoted);
    PQfreemem(quoted);
    return result;
}

}  // namespace mk
