#pragma once

#include "core/exchange/export.h"

namespace mk {

// One worksheet "Metrykant" of text cells; empty texts stay empty cells.
// Throws ExportError.
void write_xlsx_file(const QString& path, const ExportTable& table);

}  // namespace mk
