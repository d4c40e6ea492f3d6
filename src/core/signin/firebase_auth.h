#pragma once

#include <QMap>
#include <QString>

namespace mk {

// Client of the identity service (Firebase Authentication REST API): the
// identity configuration, the start of the administrative client, and the
// sign-in and password-reset exchanges.
class FirebaseAuth {
public:
    // Loads `config` from firebase_config.json in the working directory (or
    // the build's default) and starts the administrative client from
    // serviceAccountKey.json, printing one line about each.
    FirebaseAuth();

    // apiKey, authDomain, projectId, storageBucket, messagingSenderId, appId.
    QMap<QString, QString> config;

    struct Outcome {
        enum Kind { success, service_error, failure };
        Kind kind = failure;
        // service_error: the error code as received; failure: the description.
        QString text;
        // Sign-in success only.
        QString local_id, id_token, refresh_token;
    };

    Outcome sign_in_with_password(const QString& email, const QString& password) const;
    Outcome send_password_reset(const QString& email) const;

    static QMap<QString, QString> default_config();

private:
    Outcome post(const QString& path, const QByteArray& body, bool sign_in) const;
};

}  // namespace mk
