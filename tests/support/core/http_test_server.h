#pragma once

#include <QByteArray>
#include <QHash>
#include <QSslConfiguration>
#include <QList>
#include <QPointer>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace mk::test {

// A tiny HTTP/1.1 server on 127.0.0.1 for the sign-in tests: answers every
// request with one canned answer, or holds the connection open without a
// word. Plain, or TLS when given a certificate and key. Records what it got.
class HttpTestServer {
public:
    struct Request {
        QByteArray method, target, body;
        QList<QByteArray> header_lines;
    };

    explicit HttpTestServer(QSslConfiguration* tls = nullptr) {
        if (tls) {
            auto* ssl = new QSslServer;
            ssl->setSslConfiguration(*tls);
            server_.reset(ssl);
        } else {
            server_ = std::make_unique<QTcpServer>();
        }
        // A TLS server hands a connection over only after its handshake,
        // announced by pendingConnectionAvailable alone.
        auto take = [this] {
            while (QTcpSocket* socket = server_->nextPendingConnection()) {
                ++connections;
                sockets_ << socket;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { on_data(socket); });
                on_data(socket);
            }
        };
        QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(), take);
        QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, server_.get(), take);
        server_->listen(QHostAddress::LocalHost);
    }

    // Answers with this status and body from now on.
    void answer(int status, const QByteArray& body, const QByteArray& content_type = "application/json") {
        silent = false;
        status_ = status;
        body_ = body;
        content_type_ = content_type;
    }

    QUrl url(const QString& path = QStringLiteral("/")) const {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                        .arg(dynamic_cast<QSslServer*>(server_.get()) ? "https" : "http")
                        .arg(server_->serverPort())
                        .arg(path));
    }

    bool silent = false;  // take requests, never answer
    QByteArray extra_headers;  // each ending in "\r\n"
    // Sends the head at once, then the body one byte every `trickle_ms`.
    int trickle_ms = 0;
    // Sends the body in chunks of `chunk_bytes` without a Content-Length.
    bool chunked = false;
    int chunk_bytes = 64 * 1024;
    int connections = 0;
    QList<Request> requests;

private:
    void on_data(QTcpSocket* socket) {
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        qsizetype length = 0;
        for (const QByteArray& line : lines)
            if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        if (buffer.size() < end + 4 + length) return;

        Request r;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) r.header_lines << lines[i].trimmed();
        r.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        requests << r;
        if (silent) return;

        QByteArray out = "HTTP/1.1 " + QByteArray::number(status_) + " Test\r\n";
        out += "Content-Type: " + content_type_ + "\r\n" + extra_headers;
        if (chunked) {
            out += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
            for (qsizetype at = 0; at < body_.size(); at += chunk_bytes) {
                const QByteArray piece = body_.mid(at, chunk_bytes);
                out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
            }
            out += "0\r\n\r\n";
        } else {
            out += "Content-Length: " + QByteArray::number(body_.size()) + "\r\nConnection: close\r\n\r\n";
            if (trickle_ms <= 0) out += body_;
        }
        socket->write(out);
        if (trickle_ms <= 0 || chunked) {
            socket->disconnectFromHost();
            return;
        }
        auto* timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent] {
            if (*sent >= body_.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(body_.mid((*sent)++, 1));
        });
        timer->start(trickle_ms);
    }

    std::unique_ptr<QTcpServer> server_;
    QList<QPointer<QTcpSocket>> sockets_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    int status_ = 200;
    QByteArray body_ = "{}";
    QByteArray content_type_ = "application/json";
};

}  // namespace mk::test
