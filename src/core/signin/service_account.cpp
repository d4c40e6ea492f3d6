/*
 * Checks a service-account key file and keeps the result as the process's single default instance.
 * The file is read, parsed as JSON, tested for its type and three required fields, and its PEM key
 * is parsed by OpenSSL; the first failed step ends the work with a message. The new account takes
 * the default slot as the last step, so a failure leaves an earlier default in place.
 */
#include "core/signin/service_account.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace mk {

// Keeps OpenSSL's types out of the header and owns the key; EVP_PKEY_free accepts null.
struct ServiceAccount::KeyHolder {
    EVP_PKEY* key = nullptr;
    ~KeyHolder() { EVP_PKEY_free(key); }
};

namespace {

std::unique_ptr<ServiceAccount>& default_slot() {
    static std::unique_ptr<ServiceAccount> instance;
    return instance;
}

// Wipes the key material read from the file once it has been parsed.
struct Wiped {
    QByteArray bytes;
    ~Wiped() {
        // data() detaches an array that shares its bytes and would then wipe the new copy, so the
        // array held here must not be shared.
        if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    }
};

// Writes *error on failure and leaves it alone otherwise, which is why the caller tests it after
// each field. Here error must not be null. A text of spaces counts as missing, but a good value is
// returned untrimmed.
QString required_text(const QJsonObject& o, const char* name, QString* error) {
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isString() || v.toString().trimmed().isEmpty()) {
        *error = QStringLiteral("w pliku klucza brakuje pola %1").arg(QLatin1String(name));
        return {};
    }
    return v.toString();
}

}  // namespace

// Defined here because unique_ptr needs the complete KeyHolder to destroy it.
ServiceAccount::~ServiceAccount() = default;

bool ServiceAccount::initialize_default(const QString& key_file, QString* error) {
    QString why;
    auto fail = [&](const QString& text) {
        if (error) *error = text;
        return false;
    };

    QFile file(key_file);
    if (!file.exists()) return fail(QStringLiteral("brak pliku %1").arg(key_file));
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("nie można odczytać pliku %1: %2").arg(key_file, file.errorString()));
    Wiped content{file.readAll()};
    file.close();

    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(content.bytes, &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject())
        return fail(QStringLiteral("plik %1 nie jest poprawnym plikiem JSON").arg(key_file));
    const QJsonObject o = doc.object();
    if (o.value(QLatin1String("type")).toString() != QLatin1String("service_account"))
        return fail(QStringLiteral("plik %1 nie jest kluczem konta usługi (type różny od \"service_account\")")
                        .arg(key_file));

    // The constructor is private, so make_unique cannot reach it.
    auto account = std::unique_ptr<ServiceAccount>(new ServiceAccount);
    account->project_id_ = required_text(o, "project_id", &why);
    if (!why.isEmpty()) return fail(why);
    account->client_email_ = required_text(o, "client_email", &why);
    if (!why.isEmpty()) return fail(why);
    Wiped pem{required_text(o, "private_key", &why).toUtf8()};
    if (!why.isEmpty()) return fail(why);

    // The BIO reads these bytes in place, so pem must outlive it.
    BIO* bio = BIO_new_mem_buf(pem.bytes.constData(), int(pem.bytes.size()));
    // No pass phrase: an encrypted key fails instead of prompting on a terminal.
    auto no_passphrase = [](char*, int, int, void*) -> int { return 0; };
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, no_passphrase, nullptr) : nullptr;
    BIO_free(bio);
    // A failed parse leaves entries in the thread's OpenSSL error queue, where a later call could
    // mistake them for its own.
    ERR_clear_error();
    if (!key) return fail(QStringLiteral("pole private_key nie zawiera poprawnego klucza prywatnego PEM"));
    account->key_ = std::make_unique<KeyHolder>();
    account->key_->key = key;

    // This destroys the earlier instance, so pointers got from default_instance() before it must
    // no longer be used.
    default_slot() = std::move(account);
    return true;
}

const ServiceAccount* ServiceAccount::default_instance() { return default_slot().get(); }

}  // namespace mk
