/*
 * Carries the letterhead between a Letterhead and the settings rows of a register. Reading and
 * writing both loop over one table that pairs each key with its member, so the two directions
 * cannot disagree on what a key means.
 */
#include "core/parish_settings/letterhead.h"

#include "core/records/register_store.h"

#include <array>
#include <utility>

namespace mk {

namespace keys = parish_settings_keys;

namespace {

// The keys and their members, in the order in which they are written.
using Member = QString Letterhead::*;
constexpr std::array<std::pair<const char*, Member>, 5> letterhead_keys{{
    {keys::logo_path, &Letterhead::logo_path},
    {keys::parafia_name, &Letterhead::name},
    {keys::parafia_address, &Letterhead::address},
    {keys::parafia_phone, &Letterhead::phone},
    {keys::parafia_email, &Letterhead::email},
}};

}  // namespace

Letterhead read_letterhead(const QString& db_path) {
    Letterhead head;
    QStringList names;
    for (const auto& key : letterhead_keys) names << QString::fromLatin1(key.first);
    // A key without a row is simply absent from the result, so rows are matched by name, not by
    // position, and the members left over keep their initial values.
    for (const auto& [key, value] : open_store(db_path)->read_settings(names))
        for (const auto& [name, member] : letterhead_keys)
            if (key == QLatin1String(name)) head.*member = value;
    return head;
}

void write_letterhead(const QString& db_path, const Letterhead& letterhead) {
    QList<std::pair<QString, QString>> pairs;
    for (const auto& [name, member] : letterhead_keys) pairs.append({QString::fromLatin1(name), letterhead.*member});
    open_store(db_path)->write_settings(pairs);
}

}  // namespace mk
