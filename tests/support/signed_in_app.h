#pragma once

#include "app/app.h"
#include "support/scripted_prompts.h"
#include "support/test_env.h"

#include <QString>

#include <memory>

namespace mk::test {

// A signed-in App on a fresh register in a fresh environment: a TestEnv,
// scripted dialogs, and the register `db` (baza.db, both tables, no rows).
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
