// An untyped value in the compact form taken over as a JSON tree, for the
// few places that keep values as trees (state files, YAML scalars).
#pragma once

#include <nlohmann/json.hpp>

#include "records/value.hpp"

namespace lmr::records {

// Members stay in the value's order (byte order of their keys); integers
// keep their form.
nlohmann::json to_json(Value::Ref value);

}  // namespace lmr::records
