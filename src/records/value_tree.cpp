/*
 * Copies a compact value into a tree by recursion, as deep as the value nests; strings and keys
 * are copied, so the tree outlives the Value.
 */
#include "records/value_tree.hpp"

namespace lmr::records {

nlohmann::json to_json(Value::Ref value) {
    switch (value.kind()) {
        case Value::Kind::Null: return nullptr;
        case Value::Kind::Boolean: return value.boolean();
        case Value::Kind::Unsigned: return value.unsigned_value();
        case Value::Kind::Signed: return value.signed_value();
        case Value::Kind::Float: return value.float_value();
        case Value::Kind::String: return std::string(value.string());
        case Value::Kind::Array: {
            // Starting from an explicit array keeps an empty one as [], where a default tree would
            // be null.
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
    // Every enumerator returns above.
    return nullptr;
}

}  // namespace lmr::records
