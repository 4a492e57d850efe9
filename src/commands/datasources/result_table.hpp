// The pages a data-source query returns, as rows of short texts: the page ID,
// then one text per property, the columns being every property name in byte
// order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace lmr::commands::datasources {

// Every key of every page's "properties" object, ascending by bytes, once.
std::vector<std::string> collect_property_names(const nlohmann::json& pages);

// Per page: its "id" (empty when not a string), then the text of each column.
std::vector<std::vector<std::string>> build_result_rows(const nlohmann::json& pages,
                                                        const std::vector<std::string>& columns);

// The text of one property of a page by its type; empty when the page has no
// such property or the type is unknown.
std::string property_cell_text(const nlohmann::json& page, const std::string& name);

// "start" or "start → end".
std::string date_cell_text(const nlohmann::json& date);
// "PREFIX-42", or the number alone without a prefix.
std::string unique_id_cell_text(const nlohmann::json& unique_id);
// "", "1 related", "12 related".
std::string relation_cell_text(std::uint64_t count);
// The items' names joined with ", ".
std::string join_item_names(const nlohmann::json& items);

}  // namespace lmr::commands::datasources
