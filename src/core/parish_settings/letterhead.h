#pragma once

#include "core/parish_settings/parish_settings_keys.h"

#include <QString>

namespace mk {

// The parish letterhead as the settings table of a register holds it.
struct Letterhead {
    QString logo_path = QString::fromLatin1(default_logo_path);
    QString name, address, phone, email;

    bool operator==(const Letterhead&) const = default;
};

// Reads the five keys on one connection. A key without a row keeps its
// default (the default logo, else the empty text); a stored NULL reads as
// the empty text. Only reads: a register without a settings table has the
// defaults. Throws DbError.
Letterhead read_letterhead(const QString& db_path);

// Writes the five keys in one transaction, so that a failure leaves all
// five as they were. Only into an existing register: a missing file is
// reported (DbError of the kind cannot_open), never created.
void write_letterhead(const QString& db_path, const Letterhead& letterhead);

}  // namespace mk
