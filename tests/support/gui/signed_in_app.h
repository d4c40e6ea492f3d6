#pragma once

#include "gui/app.h"
#include "support/gui/scripted_prompts.h"
#include "support/core/test_env.h"

#include <QString>

#include <memory>

namespace mk::test {

// An offline user record, for tests that build App without the sign-in stage.
UserData admin();

// The register location the program remembers for its next start
// (last_db_path), or "<none>".
QString stored_last_db_path();

// A signed-in App on a fresh register in a fresh environment: a TestEnv,
// scripted dialogs, and the register `db` (baza.db, both tables, no rows;
// in a server run a database of its own on the test server, see
// TestEnv::register_location).
// The test fills the register as it needs, then calls start().
class SignedInApp {
public:
    SignedInApp();

    // The App of the offline administrator on `db`, with its window built
    // (init_ui). Once per fixture.
    App& start();

    TestEnv env;
    ScriptedPrompts prompts;
    const QString db;
    std::unique_ptr<App> app;
};

}  // namespace mk::test
