/*
 * Reads the installation's INI settings and checks them before other code uses them. Each function
 * that deals with a setting gets its own settings object from open_settings, and URLs must also
 * pass is_allowed_url, the rule that the HTTP code applies to requests and redirects. An unusable
 * URL or register location comes back empty and an unusable time-out as its default, so callers
 * test the value and get no error text. Only write_offline_account changes the file.
 */
#include "core/signin/installation.h"

#include <QFile>
#include <QHostAddress>
#include <QSettings>
#include <QUrlQuery>

namespace mk::installation {

std::unique_ptr<QSettings> open_settings() {
    // An empty variable counts as unset and leads to the system-wide file.
    const QByteArray file = qgetenv("METRYKANT_INSTALLATION");
    if (!file.isEmpty())
        return std::make_unique<QSettings>(QString::fromLocal8Bit(file), QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::SystemScope,
                                       QStringLiteral("Metrykant"), QStringLiteral("Metrykant"));
}

bool is_allowed_url(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost")) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

namespace {

QUrl url_setting(const char* key, const char* fallback) {
    const auto settings = open_settings();
    // The fallback applies only when the key is absent. A value that is present but empty,
    // malformed or not allowed gives an empty URL, not the default; strict mode keeps Qt from
    // repairing it.
    const QUrl url(settings->value(QLatin1String(key), QLatin1String(fallback)).toString().trimmed(),
                   QUrl::StrictMode);
    return is_allowed_url(url) ? url : QUrl();
}

}  // namespace

QUrl probe_url() { return url_setting(key_probe_url, default_probe_url); }

QUrl identity_url() {
    QUrl url = url_setting(key_identity_url, default_identity_url);
    if (url.isEmpty()) return url;
    // The caller appends a path that begins with a slash, so trailing ones are cut: /auth/ becomes
    // /auth, and a lone / becomes empty.
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    url.setPath(path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

int identity_timeout_ms() {
    const auto settings = open_settings();
    bool ok = false;
    // A missing key or text that is no number clears ok, and like zero or a negative number it
    // gives the default.
    const int ms = settings->value(QLatin1String(key_identity_timeout_ms)).toInt(&ok);
    return ok && ms > 0 ? ms : default_identity_timeout_ms;
}

QList<QSslCertificate> extra_ca_certificates() {
    const auto settings = open_settings();
    const QString path = settings->value(QLatin1String(key_ca_file)).toString();
    if (path.isEmpty()) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QSslCertificate::fromData(file.readAll(), QSsl::Pem);
}

QString register_server() {
    const auto settings = open_settings();
    const QString text = settings->value(QLatin1String(key_register_server)).toString().trimmed();
    if (!text.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) &&
        !text.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive))
        return QString();
    // libpq takes a password from the user part ("user:password@") and from
    // a query option, whose name it percent-decodes as well.
    const QString authority = text.section(QStringLiteral("://"), 1).section(QLatin1Char('?'), 0, 0).section(QLatin1Char('/'), 0, 0);
    // The last @ ends the user part. In jan:x@host:5432 a colon stands before it, so the setting
    // is refused; in jan@host:5432 the only colon belongs to the port.
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0 && authority.left(at).contains(QLatin1Char(':'))) return QString();
    // Names are compared after decoding, so p%61ssword is recognised as password too.
    const QUrlQuery query(text.section(QLatin1Char('?'), 1));
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
        if (key.trimmed() == QLatin1String("password")) return QString();
    return text;
}

QString register_ca_file() {
    const auto settings = open_settings();
    return settings->value(QLatin1String(key_register_ca_file)).toString().trimmed();
}

OfflineAccount offline_account() {
    const auto settings = open_settings();
    return {settings->value(QLatin1String(key_offline_username)).toString(),
            settings->value(QLatin1String(key_offline_password_hash)).toString()};
}

bool write_offline_account(const QString& username, const QString& password_hash, QString* error) {
    const auto settings = open_settings();
    settings->setValue(QLatin1String(key_offline_username), username);
    settings->setValue(QLatin1String(key_offline_password_hash), password_hash);
    // setValue alone may leave the change in memory; sync writes it out, so that status() can tell
    // whether the file took it.
    settings->sync();
    if (settings->status() == QSettings::NoError) return true;
    if (error)
        *error = settings->status() == QSettings::AccessError
                     ? QStringLiteral("brak dostępu do pliku %1").arg(settings->fileName())
                     : QStringLiteral("plik %1 jest uszkodzony").arg(settings->fileName());
    return false;
}

}  // namespace mk::installation
