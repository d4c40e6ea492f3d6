/*
 * Turns a password into a self-contained text and checks a password against such a text. Both
 * directions go through derive(), which repeats the same key from the same password, salt, count
 * and length. The salt is drawn at random for a new hash; for a check, salt, count and key length
 * are all read back from the text, so hashes made with different counts can live side by side.
 * Failure is told by an empty key, an empty text, a count of 0 or false.
 */
#include "core/signin/password_hash.h"

#include <QByteArray>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace mk {

namespace {

constexpr int salt_bytes = 16;
constexpr int key_bytes = 32;
const QString scheme = QStringLiteral("pbkdf2-sha256");

// An empty array is the failure signal, so both callers test isEmpty() before they use the key.
QByteArray derive(const QString& password, const QByteArray& salt, int iterations, int length) {
    QByteArray utf8 = password.toUtf8();
    QByteArray key(length, '\0');
    const bool ok = PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()),
                                      reinterpret_cast<const unsigned char*>(salt.constData()),
                                      int(salt.size()), iterations, EVP_sha256(), length,
                                      reinterpret_cast<unsigned char*>(key.data())) == 1;
    // The UTF-8 copy is wiped whether or not the derivation worked; the caller's QString is left
    // as it is.
    OPENSSL_cleanse(utf8.data(), size_t(utf8.size()));
    return ok ? key : QByteArray();
}

}  // namespace

QString hash_password(const QString& password, int iterations) {
    if (iterations < 1) return {};
    QByteArray salt(salt_bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), salt_bytes) != 1) return {};
    const QByteArray key = derive(password, salt, iterations, key_bytes);
    if (key.isEmpty()) return {};
    // The base64 alphabet has no '$', so splitting gives back exactly four parts: 16 salt bytes
    // become 24 characters and 32 key bytes become 44.
    return QStringList{scheme, QString::number(iterations), QString::fromLatin1(salt.toBase64()),
                       QString::fromLatin1(key.toBase64())}
        .join(QLatin1Char('$'));
}

long long stored_hash_iterations(const QString& stored) {
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != scheme) return 0;
    bool ok = false;
    // Read as long long so that a count too large for int, such as 3000000000, is still reported
    // as written.
    const long long iterations = parts[1].toLongLong(&ok);
    return ok && iterations > 0 ? iterations : 0;
}

bool verify_password(const QString& password, const QString& stored) {
    const long long count = stored_hash_iterations(stored);
    // A malformed text gives 0, which is below the minimum, so this one test rejects it too. Past
    // it the narrowing to int cannot overflow and the split below has four parts.
    if (count < password_hash_min_iterations || count > password_hash_max_iterations) return false;
    const int iterations = int(count);
    const QStringList parts = stored.split(QLatin1Char('$'));
    const auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    const auto expected = QByteArray::fromBase64Encoding(parts[3].toLatin1(),
                                                         QByteArray::AbortOnBase64DecodingErrors);
    // The key length is taken from the stored text. Without a lower limit a key of a byte or two
    // would match many passwords by chance.
    if (!salt || !expected || salt.decoded.isEmpty() || expected.decoded.size() < 16) return false;
    const QByteArray key = derive(password, salt.decoded, iterations, int(expected.decoded.size()));
    return !key.isEmpty() && CRYPTO_memcmp(key.constData(), expected.decoded.constData(), size_t(key.size())) == 0;
}

}  // namespace mk
