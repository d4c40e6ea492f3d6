#pragma once

#include <QString>

namespace mk {

// Writes `count` realistic Polish register entries into the register at
// `db_path` (created when missing), in one transaction. The same seed gives
// the same entries.
void generate_sample_register(const QString& db_path, int count, unsigned seed = 1);

}  // namespace mk
