#pragma once

#include <QString>

namespace mk {

// Salted PBKDF2-HMAC-SHA256 of a password, stored as
// "pbkdf2-sha256$<iterations>$<salt, base64>$<key, base64>".
inline constexpr int password_hash_iterations = 600000;
// Counts a stored hash may have. Fewer is too weak; more would hold the GUI
// thread for many seconds at each attempt.
inline constexpr int password_hash_min_iterations = 100000;
inline constexpr int password_hash_max_iterations = 10000000;

// A new hash with a random salt; empty when no random salt could be drawn.
QString hash_password(const QString& password, int iterations = password_hash_iterations);

// True when the password gives the stored hash. Keys are compared in constant
// time; a malformed stored text, or one whose count is outside the bounds
// above, never matches.
bool verify_password(const QString& password, const QString& stored);

// The iteration count written in a stored hash of this form; 0 when the text
// is not one.
long long stored_hash_iterations(const QString& stored);

}  // namespace mk
