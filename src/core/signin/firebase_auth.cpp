/*
 * Holds the identity service's configuration and runs the sign-in and password-reset exchanges.
 * The constructor fills config from a file or from build-time values, then starts the service
 * account. Both request methods build a JSON body and pass it to post, which adds the API key,
 * sends the body through http_post_json and sorts the reply into an Outcome. Since post reads
 * config anew each time, a change to that public map takes effect with the next request.
 */
#include "core/signin/firebase_auth.h"
#include "core/signin/identity_defaults.h"

#include "core/signin/http_exchange.h"
#include "core/signin/installation.h"
#include "core/signin/service_account.h"
#include "core/base/diagnostic_line.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace mk {

namespace {

const QString config_file = QStringLiteral("firebase_config.json");
const QString key_file = QStringLiteral("serviceAccountKey.json");

// A JSON string literal, quotes included.
QByteArray json_string(const QString& text) {
    // The text is wrapped in a one-element array, because a JSON document here holds an array or
    // an object, and the brackets are then cut off: a"b becomes ["a\"b"] and ends as "a\"b".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// The constructor takes the default configuration for absent only, so moving a case between absent
// and damaged changes which project the program signs in to.
enum class ConfigSource { loaded, absent, damaged };

// Fills config only when it returns loaded, and error only when it returns damaged.
ConfigSource read_config(QMap<QString, QString>& config, QString& error) {
    QFile file(config_file);
    if (!file.exists()) return ConfigSource::absent;
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return ConfigSource::damaged;
    }
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError) {
        error = QStringLiteral("niepoprawny JSON (%1)").arg(parse.errorString());
        return ConfigSource::damaged;
    }
    if (!doc.isObject()) {
        error = QStringLiteral("oczekiwano obiektu JSON");
        return ConfigSource::damaged;
    }
    const QJsonValue section = doc.object().value(QLatin1String("FIREBASE_CONFIG"));
    // A file without the section, or with null in it, counts as if there were no file.
    if (section.isUndefined() || section.isNull()) return ConfigSource::absent;
    if (!section.isObject()) {
        error = QStringLiteral("FIREBASE_CONFIG nie jest obiektem");
        return ConfigSource::damaged;
    }
    const QJsonObject o = section.toObject();
    // Values that are not strings are skipped, and an empty section still counts as loaded. A
    // missing apiKey therefore shows only later, when post refuses to send.
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it.value().isString()) config.insert(it.key(), it.value().toString());
    return ConfigSource::loaded;
}

}  // namespace

QMap<QString, QString> FirebaseAuth::default_config() {
    return {{QStringLiteral("apiKey"), QStringLiteral(METRYKANT_FIREBASE_API_KEY)},
            {QStringLiteral("authDomain"), QStringLiteral(METRYKANT_FIREBASE_AUTH_DOMAIN)},
            {QStringLiteral("projectId"), QStringLiteral(METRYKANT_FIREBASE_PROJECT_ID)},
            {QStringLiteral("storageBucket"), QStringLiteral(METRYKANT_FIREBASE_STORAGE_BUCKET)},
            {QStringLiteral("messagingSenderId"), QStringLiteral(METRYKANT_FIREBASE_MESSAGING_SENDER_ID)},
            {QStringLiteral("appId"), QStringLiteral(METRYKANT_FIREBASE_APP_ID)}};
}

FirebaseAuth::FirebaseAuth() {
    QString error;
    switch (read_config(config, error)) {
    case ConfigSource::loaded:
        print_line(QStringLiteral("Firebase config loaded successfully"));
        break;
    case ConfigSource::absent:
        print_line(QStringLiteral("Brak pliku firebase_config - używam domyślnej konfiguracji"));
        config = default_config();
        break;
    case ConfigSource::damaged:
        // A configuration the installation meant to give but that cannot be
        // read is not replaced by the default one: online sign-in then fails
        // visibly instead of going to another project.
        config.clear();
        print_line(QStringLiteral("Błąd pliku firebase_config.json: %1 - logowanie online niedostępne").arg(error));
        break;
    }

    // The result is just printed: the requests below need config and the installation's settings,
    // not the service account.
    if (ServiceAccount::initialize_default(key_file, &error))
        print_line(QStringLiteral("Firebase Admin SDK initialized"));
    else
        print_line(QStringLiteral("Firebase Admin init failed (REST API will work): %1").arg(error));
}

FirebaseAuth::Outcome FirebaseAuth::sign_in_with_password(const QString& email, const QString& password) const {
    // The keys are fixed text and only the values go through json_string, so a quote or backslash
    // in a password stays inside its literal.
    const QByteArray body = "{\"email\":" + json_string(email) + ",\"password\":" + json_string(password) +
                            ",\"returnSecureToken\":true}";
    return post(QStringLiteral("/v1/accounts:signInWithPassword"), body, true);
}

FirebaseAuth::Outcome FirebaseAuth::send_password_reset(const QString& email) const {
    const QByteArray body = "{\"requestType\":\"PASSWORD_RESET\",\"email\":" + json_string(email) + "}";
    return post(QStringLiteral("/v1/accounts:sendOobCode"), body, false);
}

// The outcome starts as a failure and changes kind at two places only: when the service names an
// error code, and at the very end. An early return therefore needs to set nothing but the text.
// With sign_in the reply must also hold the three tokens; without it, a JSON object with no error
// member is enough.
FirebaseAuth::Outcome FirebaseAuth::post(const QString& path, const QByteArray& body, bool sign_in) const {
    Outcome out;
    const QString api_key = config.value(QStringLiteral("apiKey"));
    if (api_key.isEmpty()) {
        out.text = QStringLiteral("konfiguracja usługi tożsamości nie zawiera klucza apiKey");
        return out;
    }
    QUrl url = installation::identity_url();
    if (url.isEmpty()) {
        out.text = QStringLiteral("niedozwolony adres usługi tożsamości w ustawieniach instalacji "
                                  "(wymagany https; http tylko dla 127.0.0.1 i localhost)");
        return out;
    }
    // The base has no trailing slash and path begins with one, so they join cleanly: a base path
    // of /auth gives /auth/v1/accounts:sendOobCode.
    url.setPath(url.path() + path);
    url.setQuery(QStringLiteral("key=") + api_key);

    const HttpAnswer answer = http_post_json(url, body, installation::identity_timeout_ms());
    // Any status except a redirect counts as answered, so a 400 reply goes on to be parsed and its
    // JSON body can supply the error code.
    if (!answer.answered) {
        out.text = answer.error;
        return out;
    }

    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(answer.body, &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        out.text = QStringLiteral("odpowiedź usługi nie jest poprawnym obiektem JSON (HTTP %1)").arg(answer.status);
        return out;
    }
    const QJsonObject o = doc.object();
    if (o.contains(QLatin1String("error"))) {
        // toObject() gives an empty object when error is something else, so message is then
        // undefined and the reply ends as a failure, not as a service_error without a code.
        const QJsonValue message = o.value(QLatin1String("error")).toObject().value(QLatin1String("message"));
        if (!message.isString()) {
            out.text = QStringLiteral("odpowiedź usługi zgłasza błąd bez kodu (HTTP %1)").arg(answer.status);
            return out;
        }
        out.kind = Outcome::service_error;
        out.text = message.toString();
        return out;
    }
    if (sign_in) {
        // The two arrays are matched by index, so their order and the loop's bound must change
        // together.
        QString* targets[] = {&out.local_id, &out.id_token, &out.refresh_token};
        const char* names[] = {"localId", "idToken", "refreshToken"};
        for (int i = 0; i < 3; ++i) {
            const QJsonValue v = o.value(QLatin1String(names[i]));
            if (!v.isString() || v.toString().isEmpty()) {
                out.text = QStringLiteral("w odpowiedzi usługi brakuje pola %1").arg(QLatin1String(names[i]));
                // Earlier rounds may have stored values already: when refreshToken is missing,
                // local_id and id_token are set. Clearing all three keeps a failure from carrying
                // part of a sign-in.
                out.local_id.clear();
                out.id_token.clear();
                out.refresh_token.clear();
                return out;
            }
            *targets[i] = v.toString();
        }
    }
    out.kind = Outcome::success;
    return out;
}

}  // namespace mk
