// Two small readings of service values that several commands share: the
// plain text of a rich-text array, and the names of a list of items
// (options, people, files).
#pragma once

#include <string>
#include <vector>

#include "records/value.hpp"

namespace lmr::commands::datasources {

// The string `plain_text` members of the items, concatenated in order;
// other items add nothing.
std::string join_plain_text(records::Value::Ref items);

// The string `name` members of the items, in order; other items are skipped.
std::vector<std::string> collect_json_names(records::Value::Ref items);

}  // namespace lmr::commands::datasources
