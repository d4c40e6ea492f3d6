#pragma once

#include "records/record_model.h"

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
    QString value(const char* column) const {
        for (int i = 1; i < record_column_count; ++i)
            if (qstrcmp(record_columns[size_t(i)], column) == 0) return fields.value(i - 1);
        return {};
    }
};

}  // namespace mk
