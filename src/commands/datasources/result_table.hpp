// The pages a data-source query returns, as rows of short texts: the page ID,
// then one text per property, the columns being every property name in byte
// order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "records/value.hpp"

namespace lmr::commands::datasources {

// Every key of every page's "properties" object, ascending by bytes, once.
std::vector<std::string> collect_property_names(std::span<const records::Value::Ref> pages);

// Per page: its "id" (empty when not a string), then the text of each column
// (`columns` ascending by bytes, as `collect_property_names` gives them).
std::vector<std::vector<std::string>> build_result_rows(std::span<const records::Value::Ref> pages,
                                                        const std::vector<std::string>& columns);

// The text of one property of a page by its type; empty when the page has no
// such property or the type is unknown.
std::string property_cell_text(records::Value::Ref page, std::string_view name);

// "start" or "start → end".
std::string date_cell_text(records::Value::Ref date);
// "PREFIX-42", or the number alone without a prefix.
std::string unique_id_cell_text(records::Value::Ref unique_id);
// "", "1 related", "12 related".
std::string relation_cell_text(std::uint64_t count);
// The items' names joined with ", ".
std::string join_item_names(records::Value::Ref items);

}  // namespace lmr::commands::datasources
