#pragma once

#include <QString>

namespace mk {

// Salted PBKDF2-HMAC-SHA256 of a password, stored as
// "pbkdf2-sha256$<iterations>$<salt, base64>$<key, base64>".
inline constexpr int password_hash_iterations = 600000;

// A new hash with a random salt; empty when no random salt could be drawn.
QString hash_password(const QString& password, int iterations = password_hash_iterations);

// True when the password gives the stored hash. Keys are compared in constant
// time; a malformed stored text never matches.
bool verify_password(const QString& password, const QString& stored);

}  // namespace mk
