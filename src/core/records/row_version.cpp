#include "core/records/row_version.h"

#include <sqlite3.h>

namespace mk {

void RowHasher::add_value(sqlite3_value* value) {
    switch (sqlite3_value_type(value)) {
    case SQLITE_NULL: add_null(); break;
    case SQLITE_INTEGER: add_integer(sqlite3_value_int64(value)); break;
    case SQLITE_FLOAT: add_real(sqlite3_value_double(value)); break;
    default: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(value));
        if (p) add_text(p, size_t(sqlite3_value_bytes(value)));
        else add_null();
    }
    }
}

}  // namespace mk
