/*
 * Performs one HTTP request and blocks until it ends, while a local event loop keeps the network
 * going. Both public request functions lead to run, which checks the URL, sets up trust and the
 * redirect policy, and connects handlers that abort the reply on a time-out, an oversized body or
 * a refused redirect. The handlers leave the cause in flags, and run reads these after the loop to
 * build the HttpAnswer.
 */
#include "core/signin/http_exchange.h"

#include "core/signin/installation.h"

#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

namespace mk {

namespace {

// Errors Qt derives from an HTTP status: the answer itself is there.
bool is_status_error(QNetworkReply::NetworkError e) {
    // The ranges rely on the order of Qt's enum, which groups the content errors and the server
    // errors. Qt reports status 400 as ProtocolInvalidOperationError, outside both groups; without
    // that line run would drop the body of a 400 reply.
    return (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError) ||
           e == QNetworkReply::ProtocolInvalidOperationError ||
           (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError);
}

// Keeps fractions and adds no trailing zeros: 15000 gives 15, and 1500 gives 1.5.
QString seconds(int ms) { return QString::number(ms / 1000.0); }

// Covers the failures that left no usable HTTP status. The host is taken from the reply, so after
// a followed redirect it can differ from the one first asked for.
QString describe(const QNetworkReply& reply) {
    const QString host = reply.url().host();
    switch (reply.error()) {
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("nie znaleziono serwera %1").arg(host);
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("serwer %1 odrzucił połączenie").arg(host);
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("serwer %1 przerwał połączenie").arg(host);
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("nie udało się nawiązać bezpiecznego połączenia z %1 (%2)")
            .arg(host, reply.errorString());
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("nieprawidłowe przekierowanie z serwera %1").arg(host);
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
        return QStringLiteral("brak połączenia z siecią (%1)").arg(reply.errorString());
    default:
        return reply.errorString();
    }
}

// Adding a CA to a configuration switches off Qt's on-demand loading of the
// system's store, so the extra ones are added to the system's full list.
void apply_trust(QNetworkRequest& request) {
    const QList<QSslCertificate> extra = installation::extra_ca_certificates();
    const bool own_system_store = qEnvironmentVariableIsSet("SSL_CERT_FILE") ||
                                  qEnvironmentVariableIsSet("SSL_CERT_DIR");
    // With nothing to add, the request keeps Qt's default configuration and its on-demand loading.
    // A set variable forces the explicit list even without extra certificates, because
    // system_ca_certificates() is what reads the two variables.
    if (extra.isEmpty() && !own_system_store) return;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(system_ca_certificates() + extra);
    request.setSslConfiguration(tls);
}

// A probe needs only a status, and its time limit starts again with each sign of progress; an
// exchange keeps the body and has a single deadline.
enum class Mode { probe, exchange };

// A null json selects the probe, sent as a GET; otherwise the bytes are posted. Failures come back
// in the answer's error text, with answered left false.
HttpAnswer run(const QUrl& url, int time_out_ms, const QByteArray* json) {
    const Mode mode = json ? Mode::exchange : Mode::probe;
    HttpAnswer answer;
    if (!installation::is_allowed_url(url)) {
        answer.error = QStringLiteral("niedozwolony adres %1 (wymagany https)").arg(url.toDisplayString());
        return answer;
    }

    QNetworkRequest request(url);
    // The probe follows redirects, each target passing the same rule as the
    // first URL; an exchange carrying a password follows none.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         mode == Mode::probe ? QNetworkRequest::UserVerifiedRedirectPolicy
                                             : QNetworkRequest::ManualRedirectPolicy);
    apply_trust(request);

    QNetworkAccessManager manager;
    QNetworkReply* reply = nullptr;
    if (json) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        reply = manager.post(request, *json);
    } else {
        reply = manager.get(request);
    }

    // Qt's own transfer time-out runs on a coarse timer (it fires up to 5 %
    // early) and restarts with every chunk; this one is precise, and for an
    // exchange it is one deadline for the whole of it.
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    // An aborted reply reports a cancelled operation whatever the cause, so each handler notes its
    // reason here before it calls abort().
    bool timed_out = false, too_large = false, enough = false, refused_redirect = false;
    QObject::connect(&limit, &QTimer::timeout, reply, [&] {
        timed_out = true;
        reply->abort();
    });
    if (mode == Mode::probe) {
        // Each stage gets the full time again. With a limit of 5000 ms, a request sent after 4 s
        // and headers arriving 4 s later both pass, though 8 s have gone by.
        const auto rearm = [&] { limit.start(time_out_ms); };
        QObject::connect(reply, &QNetworkReply::requestSent, &limit, rearm);
        QObject::connect(reply, &QNetworkReply::encrypted, &limit, rearm);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &limit, rearm);
        QObject::connect(reply, &QNetworkReply::redirected, &limit, rearm);
    }

    qsizetype received = 0;
    const auto take_data = [&] {
        const QByteArray chunk = reply->readAll();
        // Bytes are counted even when they are not kept. A body of exactly 1048576 bytes is still
        // accepted; one byte more stops the transfer.
        received += chunk.size();
        if (mode == Mode::exchange && received <= max_answer_bytes) answer.body += chunk;
        if (received > max_answer_bytes) {
            // The probe has its answer once the status is there.
            (mode == Mode::probe ? enough : too_large) = true;
            reply->abort();
        } else if (mode == Mode::probe) {
            limit.start(time_out_ms);
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, take_data);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        // An announced length above the limit ends the transfer at the headers. Without that
        // header, the count in take_data does it.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > max_answer_bytes) {
            (mode == Mode::probe ? enough : too_large) = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::redirected, reply, [&](const QUrl& target) {
        const bool less_safe = url.scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https");
        if (installation::is_allowed_url(target) && !less_safe) {
            emit reply->redirectAllowed();
        } else {
            refused_redirect = true;
            reply->abort();
        }
    });

    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    limit.start(time_out_ms);
    // If the reply has already finished, its signal is past and the loop would have nothing to end
    // it. Holding back user input keeps a click from starting another action in the middle of the
    // wait.
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    limit.stop();
    // Fetches what arrived after the last readyRead. This can still set too_large or enough, so
    // the flags are evaluated only afterwards.
    if (!too_large && !enough && !timed_out) take_data();

    const QString host = url.host();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A probe stopped for size counts as answered although its reply ended with an error, so this
    // test comes before any look at reply->error().
    if (enough && status.isValid()) {
        answer.answered = true;
        answer.status = status.toInt();
    } else if (too_large) {
        answer.body.clear();
        answer.error = QStringLiteral("odpowiedź serwera %1 jest za duża (ponad %2 MiB)")
                           .arg(host)
                           .arg(max_answer_bytes / (1024 * 1024));
    } else if (timed_out) {
        // A status can arrive before the time runs out, and the message then tells an unfinished
        // answer from a server that stayed silent. In both cases the partial body is dropped.
        answer.body.clear();
        answer.error = status.isValid()
                           ? QStringLiteral("serwer %1 nie przesłał całej odpowiedzi w wyznaczonym czasie (%2 s)")
                                 .arg(host, seconds(time_out_ms))
                           : QStringLiteral("serwer %1 nie odpowiedział w wyznaczonym czasie (%2 s)")
                                 .arg(host, seconds(time_out_ms));
    } else if (refused_redirect) {
        answer.error = QStringLiteral("niedozwolone przekierowanie z serwera %1").arg(host);
    } else if (status.isValid() && (reply->error() == QNetworkReply::NoError || is_status_error(reply->error()))) {
        // Statuses such as 404 or 500 get here too and count as answered; judging them is left to
        // the caller.
        const int code = status.toInt();
        // Under the manual policy Qt delivers a redirect as an ordinary reply without an error, so
        // only the code, such as 302, gives it away.
        if (mode == Mode::exchange && code >= 300 && code < 400) {
            answer.body.clear();
            answer.error = QStringLiteral("serwer %1 odesłał pod inny adres (HTTP %2); przekierowanie "
                                          "nie zostało wykonane, dane nie zostały wysłane dalej")
                               .arg(host)
                               .arg(code);
        } else {
            answer.answered = true;
            answer.status = code;
            if (mode == Mode::probe) answer.body.clear();
        }
    } else {
        answer.body.clear();
        answer.error = describe(*reply);
    }
    // The reply has to go before the locals its handlers refer to, and before manager, its parent.
    delete reply;
    return answer;
}

}  // namespace

HttpAnswer http_get(const QUrl& url, int time_out_ms) { return run(url, time_out_ms, nullptr); }

HttpAnswer http_post_json(const QUrl& url, const QByteArray& json, int time_out_ms) {
    return run(url, time_out_ms, &json);
}

QList<QSslCertificate> system_ca_certificates() {
    const QString file = qEnvironmentVariable("SSL_CERT_FILE");
    const QString dirs = qEnvironmentVariable("SSL_CERT_DIR");
    // Empty variables count as unset. Once either has a value, Qt's own folders are not consulted,
    // even if nothing can be loaded from the named places.
    if (file.isEmpty() && dirs.isEmpty()) {
        // Reading the system's folders takes a while: once per run.
        static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
        return system;
    }
    QList<QSslCertificate> store;
    if (!file.isEmpty()) store += QSslCertificate::fromPath(file, QSsl::Pem);
    // The variable may list several folders: on Linux, /a:/b loads the certificates of both.
    for (const QString& dir : dirs.split(QDir::listSeparator(), Qt::SkipEmptyParts))
        store += QSslCertificate::fromPath(QDir(dir).filePath(QStringLiteral("*")), QSsl::Pem,
                                           QSslCertificate::PatternSyntax::Wildcard);
    return store;
}

}  // namespace mk
