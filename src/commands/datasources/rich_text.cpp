#include "commands/datasources/rich_text.hpp"

#include <nlohmann/json.hpp>

namespace lmr::commands::datasources {

namespace {

// The string member `key` of an object item, or null.
const std::string* string_member(const nlohmann::json& item, const char* key) {
    if (!item.is_object()) return nullptr;
    auto it = item.find(key);
    return it != item.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace

std::string join_plain_text(const nlohmann::json& items) {
    std::string out;
    if (!items.is_array()) return out;
    for (const auto& item : items) {
        if (const std::string* text = string_member(item, "plain_text")) out += *text;
    }
    return out;
}

std::vector<std::string> collect_json_names(const nlohmann::json& items) {
    std::vector<std::string> names;
    if (!items.is_array()) return names;
    for (const auto& item : items) {
        if (const std::string* name = string_member(item, "name")) names.push_back(*name);
    }
    return names;
}

}  // namespace lmr::commands::datasources
