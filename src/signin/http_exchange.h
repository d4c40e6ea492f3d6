#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace mk {

// One synchronous HTTP exchange on the calling (GUI) thread, run in a local
// event loop. TLS certificates are verified against the system's authorities
// plus those the installation trusts; redirects are followed, never from
// https down to http.
struct HttpAnswer {
    bool answered = false;  // an HTTP answer arrived, whatever its status
    int status = 0;
    QByteArray body;
    QString error;  // why nothing usable arrived (Polish), when !answered
};

// `time_out_ms` bounds establishing the connection and each wait for data.
HttpAnswer http_get(const QUrl& url, int time_out_ms);
HttpAnswer http_post_json(const QUrl& url, const QByteArray& json, int time_out_ms);

}  // namespace mk
