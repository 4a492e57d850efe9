// Test shorthands for untyped values in the compact form: one read from a
// literal the test holds to be JSON, and the same value as a tree, to compare
// with nlohmann-json literals.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "records/value_access.hpp"

namespace lmr::records {

// Repeated keys keep their last value; text that does not read gives null.
inline Value value_from_text(std::string_view text) {
    if (auto value = read_compact_value(std::string(text), RepeatedKeys::KeepLast)) return std::move(*value);
    return *read_compact_value("null");
}

// Integers keep their form.
inline nlohmann::json to_json(Value::Ref value) {
    switch (value.kind()) {
        case Value::Kind::Null: return nullptr;
        case Value::Kind::Boolean: return value.boolean();
        case Value::Kind::Unsigned: return value.unsigned_value();
        case Value::Kind::Signed: return value.signed_value();
        case Value::Kind::Float: return value.float_value();
        case Value::Kind::String: return std::string(value.string());
        case Value::Kind::Array: {
            auto out = nlohmann::json::array();
            value.for_each_element([&](Value::Ref element) { out.push_back(to_json(element)); });
            return out;
        }
        case Value::Kind::Object: {
            auto out = nlohmann::json::object();
            value.for_each_member([&](std::string_view key, Value::Ref member) { out[std::string(key)] = to_json(member); });
            return out;
        }
    }
    return nullptr;
}

}  // namespace lmr::records
