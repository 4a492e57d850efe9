// Test shorthand for the columns of a Tabrix table schema: an active column
// of a given id, name and type, which each test then adjusts as it needs.
#pragma once

#include <string>

#include "records/tabrix.hpp"

namespace lmr::records {

inline SchemaColumn active_column(std::string id, std::string name, ColumnType type) {
    SchemaColumn c;
    c.id = std::move(id);
    c.name = std::move(name);
    c.type = type;
    c.status = TableObjectStatus::Active;
    return c;
}

}  // namespace lmr::records
