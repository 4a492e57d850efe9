// Test shorthand for the columns of a Tabrix table schema: an active column
// of a given id, name and type, which each test then adjusts as it needs;
// and a small table rows can be imported into.
#pragma once

#include <string>
#include <tuple>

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

// Table t1: the number column `id` (c1), its unique key, and the text
// column `name` (c2), each titled by its name.
inline TableSchemaResponse keyed_name_table() {
    TableSchemaResponse schema;
    schema.table.id = "t1";
    for (auto [id, name, type] : {std::tuple{"c1", "id", ColumnType::Number}, std::tuple{"c2", "name", ColumnType::Text}}) {
        SchemaColumn c = active_column(id, name, type);
        c.title = name;
        schema.columns.push_back(c);
    }
    schema.unique_constraints.push_back({"u1", {"c1"}, TableObjectStatus::Active});
    return schema;
}

}  // namespace lmr::records
