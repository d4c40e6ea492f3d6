#pragma once

#include "core/documents/pdf_page.h"
#include "core/documents/record_map.h"

#include <QString>
#include <QStringList>

namespace mk {

// Labels of the spouses' table, in row order.
const QStringList& spouse_labels();

// The seven spouse values of a record map, in the order of spouse_labels().
QStringList spouse_values_of(const RecordMap& record);

// The second spouse of a marriage certificate: looked up by id_malzonka
// when it is digits only, on a connection of its own. Empty when there is
// nothing to look up or no such entry. Throws DbError.
QStringList look_up_spouse(const QString& db_path, const QString& id_malzonka);

// Height of a row of one line, the space between a cell's text and its
// side grid lines, the column width, and the leading of a cell's text
// wrapped within its column (each further line makes its row this taller).
constexpr double table_row_height = 18;
constexpr double table_cell_padding = 6;
constexpr double table_column_width = mm(53);
constexpr double table_line_leading = 12;

}  // namespace mk
