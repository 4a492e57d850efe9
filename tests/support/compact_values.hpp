// Test shorthand for untyped values in the compact form: one read from a
// literal the test holds to be JSON (`to_json` gives it as a tree, to compare
// with nlohmann-json literals).
#pragma once

#include <string_view>

#include "records/value_access.hpp"
#include "records/value_tree.hpp"

namespace lmr::records {

// Repeated keys keep their last value; text that does not read gives null.
inline Value value_from_text(std::string_view text) {
    if (auto value = read_compact_value(std::string(text), RepeatedKeys::KeepLast)) return std::move(*value);
    return *read_compact_value("null");
}

}  // namespace lmr::records
