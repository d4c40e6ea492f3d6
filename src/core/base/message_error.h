#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace mk {

// A failure that carries the user's description of it, in Polish. Each kind
// is a subclass of its own, so that a command catches only what it reports.
class MessageError : public std::exception {
public:
    explicit MessageError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

}  // namespace mk
