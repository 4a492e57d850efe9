// The name a custom-block sample takes from the data source (or database)
// it reads: the object's display title and an identifier made from it. The
// not-found hint of such a lookup is datasources' map_data_source_not_found.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/value.hpp"

namespace lmr::commands::workers {

// The plain text of a non-empty "title" rich-text array, else a non-empty
// string "name", else nothing.
std::optional<std::string> data_source_title(records::Value::Ref object);

// ASCII letters lower-cased, digits kept, every run of anything else one
// "_" between them ("Customer Orders (2024)" → "customer_orders_2024");
// nothing when no letter or digit is left.
std::optional<std::string> slugify_identifier(std::string_view text);

}  // namespace lmr::commands::workers
