#include "core/store/server_location.h"

#include <QRegularExpression>

#include <libpq-fe.h>

#include <memory>

namespace mk {

namespace {

struct OptionsFree {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

}  // namespace

QString ServerLocation::option(const QString& keyword) const {
    for (const auto& [key, value] : options)
        if (key == keyword) return value;
    return QString();
}

QString ServerLocation::display_name() const {
    return QStringLiteral("%1:%2/%3")
        .arg(host, port.isEmpty() ? QStringLiteral("5432") : port, database_name());
}

bool is_server_location(const QString& text) {
    return text.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

bool is_loopback_host(const QString& host) {
    if (host.startsWith(QLatin1Char('/')) || host.startsWith(QLatin1Char('@'))) return true;
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    if (host == QLatin1String("::1") || host == QLatin1String("[::1]")) return true;
    static const QRegularExpression ipv4_loopback(QStringLiteral("\\A127\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\z"));
    return ipv4_loopback.match(host).hasMatch();
}

ServerLocation parse_server_location(const QString& text) {
    if (!is_server_location(text))
        throw ServerLocationError(
            QStringLiteral("Adres rejestru na serwerze musi mieć postać postgresql://użytkownik@serwer:port/baza."));
    char* error = nullptr;
    std::unique_ptr<PQconninfoOption, OptionsFree> parsed(PQconninfoParse(text.toUtf8().constData(), &error));
    if (!parsed) {
        // libpq's own description says what it could not read; never the
        // location itself, which might hold a password.
        const QString why = error ? QString::fromUtf8(error).trimmed() : QString();
        PQfreemem(error);
        throw ServerLocationError(QStringLiteral("Nieprawidłowy adres rejestru na serwerze: %1").arg(why));
    }

    ServerLocation location;
    location.text = text;
    for (const PQconninfoOption* o = parsed.get(); o->keyword; ++o) {
        if (!o->val) continue;
        const QString keyword = QString::fromLatin1(o->keyword);
        const QString value = QString::fromUtf8(o->val);
        if (keyword == QLatin1String("password"))
            throw ServerLocationError(QStringLiteral(
                "Adres rejestru na serwerze nie może zawierać hasła. Usuń hasło z adresu – program pyta o nie "
                "i przechowuje je w systemowym magazynie haseł."));
        if (keyword == QLatin1String("user")) location.user = value;
        else if (keyword == QLatin1String("host")) location.host = value;
        else if (keyword == QLatin1String("port")) location.port = value;
        else if (keyword == QLatin1String("dbname")) location.database = value;
        location.options.append({keyword, value});
    }
    if (location.host.isEmpty())
        throw ServerLocationError(QStringLiteral("Adres rejestru na serwerze nie podaje serwera (postgresql://użytkownik@serwer/baza)."));
    if (location.host.contains(QLatin1Char(',')))
        throw ServerLocationError(QStringLiteral("Adres rejestru na serwerze może podawać tylko jeden serwer."));

    auto set_default = [&](const char* keyword, const QString& value) {
        const QString key = QString::fromLatin1(keyword);
        if (location.option(key).isEmpty()) location.options.append({key, value});
    };
    // Beyond this machine only a verified server: the certificate must name
    // the host and chain to a trusted CA (sslrootcert, or the user's
    // ~/.postgresql/root.crt).
    // hostaddr, when given, is where libpq really connects.
    const QString address = location.option(QStringLiteral("hostaddr"));
    if (!is_loopback_host(location.host) || (!address.isEmpty() && !is_loopback_host(address)))
        set_default("sslmode", QStringLiteral("verify-full"));
    set_default("connect_timeout", QString::number(server_connect_timeout_s));
    // A dead peer (cable out, power lost) is noticed within about 25 s
    // instead of the system's two hours.
    set_default("keepalives", QStringLiteral("1"));
    set_default("keepalives_idle", QStringLiteral("10"));
    set_default("keepalives_interval", QStringLiteral("5"));
    set_default("keepalives_count", QStringLiteral("3"));
    set_default("tcp_user_timeout", QStringLiteral("15000"));
    set_default("application_name", QStringLiteral("Metrykant"));
    // The program's own limits come after the location's options, so that
    // they win: a writer waits for the lock as long as for a busy file.
    QString server_options = location.option(QStringLiteral("options"));
    location.options.removeIf([](const auto& o) { return o.first == QLatin1String("options"); });
    if (!server_options.isEmpty()) server_options += QLatin1Char(' ');
    server_options += QStringLiteral("-c lock_timeout=%1 -c idle_in_transaction_session_timeout=%2")
                          .arg(server_lock_timeout_ms)
                          .arg(server_idle_in_transaction_timeout_ms);
    location.options.append({QStringLiteral("options"), server_options});
    return location;
}

}  // namespace mk
