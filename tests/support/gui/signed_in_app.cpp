/*
 * Sets up a register in a temporary environment and builds an App on it for an offline
 * administrator.
 */
#include "support/gui/signed_in_app.h"

#include <QSettings>
#include <QtGlobal>

namespace mk::test {

UserData admin() {
    return UserData{{{QStringLiteral("username"), QStringLiteral("admin")},
                     {QStringLiteral("full_name"), QStringLiteral("Administrator")},
                     {QStringLiteral("role"), QStringLiteral("admin")}}};
}

QString stored_last_db_path() {
    return QSettings(QStringLiteral("Metrykant"), QStringLiteral("Database"))
        .value(QStringLiteral("last_db_path"), QStringLiteral("<none>"))
        .toString();
}

// The location comes from env, which is declared before db and therefore already constructed here;
// make_register then creates the tables.
SignedInApp::SignedInApp() : db(env.register_location(QStringLiteral("baza.db"))) { make_register(db); }

App& SignedInApp::start() {
    Q_ASSERT(!app);
    app = std::make_unique<App>(admin(), db);
    app->init_ui();
    return *app;
}

}  // namespace mk::test
