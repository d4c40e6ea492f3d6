#pragma once

namespace mk {

// Turns core dumps of this process off, as password managers do: a core of
// the running program would hold the remembered password and the tokens.
// Called first thing at start, before any sign-in.
void disable_core_dumps();

}  // namespace mk
