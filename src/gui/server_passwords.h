#pragma once

#include "core/store/server_location.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QWidget;

namespace mk {

// The passwords of the program's server connections, kept in memory for
// the run: each location's entry in the system credential store is read
// once; when it holds none, or the server refused the one given, the user
// is asked ("Prompts::password"). Never written to settings, a location or
// any output.

// The credential-store key of a location's password.
QString server_password_key(const ServerLocation& location);

// Installs the program's password source and refusal handler (once per
// process is enough; again only changes the parent of the prompts).
void install_server_password_source(QWidget* parent);

// The password known for the location without asking: the one kept for
// the run, else the credential store's (read once per run).
std::optional<QByteArray> known_server_password(const ServerLocation& location);
// Keeps a password the server accepted for the rest of the run.
void keep_server_password(const ServerLocation& location, const QByteArray& password);
// Whether the credential store held (or now holds) the location's password.
bool server_password_remembered(const ServerLocation& location);
// Stores the password in the credential store, or removes it from there;
// false when the store did not do it.
bool remember_server_password(const ServerLocation& location, const QByteArray& password);
bool forget_remembered_server_password(const ServerLocation& location);

// Forgets everything kept in memory (a new run, for tests).
void reset_server_passwords();

}  // namespace mk
