// Which CSV header fills which column of the destination table: explicit
// mappings first, then headers equal to a column's name or title, then
// headers equal to them after normalisation ("Customer ID", "customer_id"
// and "CUSTOMER-ID" all read "customerid").
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/tabrix/rows/import/mapping.hpp"
#include "error/cli_error.hpp"
#include "records/tabrix.hpp"

namespace lmr::commands::tabrix::import {

// One destination column bound to one CSV header. `column` points into the
// schema reply, which outlives the bindings.
struct ColumnBinding {
    std::optional<std::string> format;
    const records::SchemaColumn* column = nullptr;
    std::size_t header_index = 0;
    bool is_key = false;
};

// The characters of `text` that are alphabetic or numeric (Unicode's
// Alphabetic property, general categories Nd, Nl and No), each replaced by
// its full lower-case mapping. Fails only when the Unicode library cannot be
// loaded for a text beyond ASCII.
Result<std::string> normalize_header_text(std::string_view text);

// The bindings of the table's active columns, visited in schema order so that
// the first error reported is always the same one.
Result<std::vector<ColumnBinding>> plan_column_bindings(const records::TableSchemaResponse& schema, const std::vector<std::string>& headers,
                                                        const ImportMapping& mapping, bool ignore_unmapped);

}  // namespace lmr::commands::tabrix::import
