/*
 * Builds the header labels and the two SQL statements from the record_columns table, so a change
 * to its order moves labels and placeholders together.
 */
#include "core/records/record_columns.h"

namespace mk {

QStringList header_label_list() {
    QStringList labels;
    labels.reserve(record_column_count);
    for (const RecordColumn& column : record_columns) labels << QString::fromUtf8(column.header);
    return labels;
}

QByteArray insert_record_sql() {
    QByteArray names, marks;
    for (int k = 0; k < record_field_count; ++k) {
        if (k > 0) {
            names += ", ";
            marks += ", ";
        }
        names += record_field(k).name;
        marks += '?';
    }
    return "INSERT INTO rekordy (" + names + ") VALUES (" + marks + ")";
}

// The SET placeholders stand in the same order as those of the insert, so field k is value k + 1
// in both; the id comes 27th.
QByteArray update_record_sql() {
    QByteArray sets;
    for (int k = 0; k < record_field_count; ++k) {
        if (k > 0) sets += ", ";
        sets += record_field(k).name;
        sets += " = ?";
    }
    return "UPDATE rekordy SET " + sets + " WHERE id = ?";
}

}  // namespace mk
