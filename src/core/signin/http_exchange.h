#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

namespace mk {

// One synchronous HTTP exchange on the calling (GUI) thread, run in a local
// event loop. TLS certificates are verified against the system's authorities
// plus those the installation trusts.
struct HttpAnswer {
    bool answered = false;  // an HTTP answer arrived, whatever its status
    int status = 0;
    QByteArray body;
    QString error;  // why nothing usable arrived (Polish), when !answered
};

// The most of an answer's body that is kept.
inline constexpr qsizetype max_answer_bytes = 1024 * 1024;

// The probe's GET: `time_out_ms` bounds establishing the connection and each
// wait for data. Redirects are followed, never from https down to http; the
// body is read and discarded (`body` stays empty).
HttpAnswer http_get(const QUrl& url, int time_out_ms);

// A POST with a JSON body: `time_out_ms` bounds the whole exchange. A
// redirect is never followed (it would carry the body elsewhere), and an
// answer larger than max_answer_bytes is refused.
HttpAnswer http_post_json(const QUrl& url, const QByteArray& json, int time_out_ms);

// The system's certificate authorities: the store named by OpenSSL's
// SSL_CERT_FILE / SSL_CERT_DIR when set, as for other programs; else the
// folders Qt searches.
QList<QSslCertificate> system_ca_certificates();

}  // namespace mk
