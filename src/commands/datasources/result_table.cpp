#include "commands/datasources/result_table.hpp"

#include <set>

#include <nlohmann/json.hpp>

#include "commands/datasources/rich_text.hpp"
#include "output/json_print.hpp"

namespace lmr::commands::datasources {

namespace {

constexpr std::string_view kCheckMark = "\u2713";

const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

std::string string_or_empty(const nlohmann::json* value) {
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// A number as --json writes it; empty for absent or null.
std::string number_text(const nlohmann::json* value) {
    if (!value || value->is_null()) return {};
    return output::compact_json_value_text(*value).value_or(std::string());
}

std::string formula_text(const nlohmann::json* formula) {
    if (!formula) return {};
    std::string type = string_or_empty(member(*formula, "type"));
    if (type == "string") return string_or_empty(member(*formula, "string"));
    if (type == "number") return number_text(member(*formula, "number"));
    if (type == "boolean") {
        const nlohmann::json* flag = member(*formula, "boolean");
        return flag && flag->is_boolean() && flag->get<bool>() ? std::string(kCheckMark) : std::string();
    }
    if (type == "date") {
        if (const nlohmann::json* date = member(*formula, "date")) return string_or_empty(member(*date, "start"));
    }
    return {};
}

}  // namespace

std::vector<std::string> collect_property_names(const nlohmann::json& pages) {
    std::set<std::string> names;
    if (pages.is_array()) {
        for (const auto& page : pages) {
            const nlohmann::json* properties = member(page, "properties");
            if (!properties || !properties->is_object()) continue;
            for (const auto& [key, value] : properties->items()) names.insert(key);
        }
    }
    return {names.begin(), names.end()};
}

std::vector<std::vector<std::string>> build_result_rows(const nlohmann::json& pages,
                                                        const std::vector<std::string>& columns) {
    std::vector<std::vector<std::string>> rows;
    if (!pages.is_array()) return rows;
    rows.reserve(pages.size());
    for (const auto& page : pages) {
        std::vector<std::string> row;
        row.reserve(columns.size() + 1);
        row.push_back(string_or_empty(member(page, "id")));
        for (const auto& name : columns) row.push_back(property_cell_text(page, name));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string property_cell_text(const nlohmann::json& page, const std::string& name) {
    const nlohmann::json* properties = member(page, "properties");
    if (!properties || !properties->is_object()) return {};
    const nlohmann::json* property = member(*properties, name);
    if (!property) return {};
    const nlohmann::json* type_value = member(*property, "type");
    if (!type_value || !type_value->is_string()) return {};
    const std::string& type = type_value->get_ref<const std::string&>();
    const nlohmann::json* value = member(*property, type);

    if (type == "title" || type == "rich_text") return value && value->is_array() ? join_plain_text(*value) : "";
    if (type == "url" || type == "email" || type == "phone_number" || type == "created_time" ||
        type == "last_edited_time")
        return string_or_empty(value);
    if (type == "select" || type == "status" || type == "created_by" || type == "last_edited_by")
        return value ? string_or_empty(member(*value, "name")) : "";
    if (type == "multi_select" || type == "people" || type == "files")
        return value && value->is_array() ? join_item_names(*value) : "";
    if (type == "number") return number_text(value);
    if (type == "checkbox") return value && value->is_boolean() && value->get<bool>() ? std::string(kCheckMark) : "";
    if (type == "date") return value ? date_cell_text(*value) : "";
    if (type == "relation") return value && value->is_array() ? relation_cell_text(value->size()) : "";
    if (type == "unique_id") return value ? unique_id_cell_text(*value) : "";
    if (type == "formula") return formula_text(value);
    return {};
}

std::string date_cell_text(const nlohmann::json& date) {
    std::string start = string_or_empty(member(date, "start"));
    std::string end = string_or_empty(member(date, "end"));
    if (end.empty()) return start;
    return start + " \u2192 " + end;
}

std::string unique_id_cell_text(const nlohmann::json& unique_id) {
    std::string prefix = string_or_empty(member(unique_id, "prefix"));
    std::string number = number_text(member(unique_id, "number"));
    if (prefix.empty()) return number;
    return prefix + "-" + number;
}

std::string relation_cell_text(std::uint64_t count) {
    if (count == 0) return {};
    return std::to_string(count) + " related";
}

std::string join_item_names(const nlohmann::json& items) {
    std::string out;
    for (const auto& name : collect_json_names(items)) {
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

}  // namespace lmr::commands::datasources
