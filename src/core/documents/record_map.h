#pragma once

#include "core/records/record_columns.h"
#include "core/records/row_snapshot.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace mk {

// The selected entry as a document reads it: the ID and the 26 field texts
// exactly as the grid shows them, addressed by column name.
struct RecordMap {
    std::optional<qint64> id;
    QStringList fields;  // 26 texts, nazwisko .. id_malzonka

    static RecordMap from_snapshot(const RowSnapshot& snapshot) {
        RecordMap map;
        map.id = snapshot.id;
        map.fields = snapshot.fields.value_or(QStringList());
        while (map.fields.size() < record_field_count) map.fields << QString();
        return map;
    }
    // The text under a column name ("nazwisko" .. "id_malzonka"); empty for
    // an unknown name.
    QString value(std::string_view column) const {
        const int i = find_column(column);
        return i > 0 ? fields.value(i - 1) : QString();
    }
};

}  // namespace mk
