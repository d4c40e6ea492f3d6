/*
 * Carries out one blocking GET or POST and turns the outcome into an HttpAnswer. Both public
 * functions go through exchange(), which checks the URL, sends the request, judges each redirect
 * as it comes and waits in a local event loop until the reply has finished. An HTTP answer of any
 * status, 404 or 503 included, counts as answered and hands over its body; everything else becomes
 * a Polish error text.
 */
#include "signin/http_exchange.h"

#include "signin/installation.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

namespace mk {

namespace {

// Errors Qt derives from an HTTP status: the answer itself is there.
bool is_status_error(QNetworkReply::NetworkError e) {
    // Relies on the numeric order of Qt's enum, where client and server errors form two blocks.
    // Status 404 falls in the first and 503 in the second; 400 maps to
    // ProtocolInvalidOperationError, which lies outside both and is named separately.
    return (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError) ||
           e == QNetworkReply::ProtocolInvalidOperationError ||
           (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError);
}

QString describe(const QNetworkReply& reply, int time_out_ms) {
    // After followed redirects the reply's URL is the latest one, so the message names the server
    // that actually failed.
    const QString host = reply.url().host();
    switch (reply.error()) {
    // The limit is shown in seconds: 1500 ms reads as 1.5.
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        // Qt reports its transfer time-out as a cancelled operation.
        return QStringLiteral("serwer %1 nie odpowiedział w wyznaczonym czasie (%2 s)")
            .arg(host)
            .arg(time_out_ms / 1000.0);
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

// A null `json` means GET; any other pointer means POST, even when the body is empty.
HttpAnswer exchange(const QUrl& url, int time_out_ms, const QByteArray* json) {
    HttpAnswer answer;
    if (!installation::is_allowed_url(url)) {
        answer.error = QStringLiteral("niedozwolony adres %1 (wymagany https)").arg(url.toDisplayString());
        return answer;
    }

    QNetworkRequest request(url);
    // Qt restarts this limit whenever data moves, so a slow but steady transfer may last longer in
    // total; zero would switch it off.
    request.setTransferTimeout(time_out_ms);
    // Every redirect target must pass the same rule as the first URL, so
    // that a loopback http address cannot lead to plain http elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    // The extra authorities are added to a copy of the default configuration, so the system's own
    // stay in force and other requests are unaffected.
    if (const auto extra = installation::extra_ca_certificates(); !extra.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(extra);
        request.setSslConfiguration(tls);
    }

    QNetworkAccessManager manager;
    QNetworkReply* reply = nullptr;
    if (json) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        reply = manager.post(request, *json);
    } else {
        reply = manager.get(request);
    }
    bool refused_redirect = false;
    // Under this policy Qt waits at each redirect until redirectAllowed is emitted. An https start
    // never continues to an http target, even one that is_allowed_url would accept.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [&](const QUrl& target) {
        const bool less_safe = url.scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https");
        if (installation::is_allowed_url(target) && !less_safe) {
            emit reply->redirectAllowed();
        } else {
            // Set before abort(), which ends the reply with the same error code as a time-out; the
            // flag is what tells the two apart below.
            refused_redirect = true;
            reply->abort();
        }
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A quit() sent before exec() is lost, so waiting on a reply that had already finished would
    // never end. Clicks and keys are held back meanwhile, which keeps the user from starting
    // another action in the middle of the exchange.
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status alone is not enough: if the connection breaks after a 200 header, the error is a
    // network one and the partial body is not passed on.
    if (status.isValid() && (reply->error() == QNetworkReply::NoError || is_status_error(reply->error()))) {
        answer.answered = true;
        answer.status = status.toInt();
        answer.body = reply->readAll();
    } else if (refused_redirect) {
        answer.error = QStringLiteral("niedozwolone przekierowanie z serwera %1").arg(url.host());
    } else {
        answer.error = describe(*reply, time_out_ms);
    }
    delete reply;
    return answer;
}

}  // namespace

HttpAnswer http_get(const QUrl& url, int time_out_ms) { return exchange(url, time_out_ms, nullptr); }

HttpAnswer http_post_json(const QUrl& url, const QByteArray& json, int time_out_ms) {
    return exchange(url, time_out_ms, &json);
}

}  // namespace mk
