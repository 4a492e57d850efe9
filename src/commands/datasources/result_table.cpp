/*
 * Flattens pages into rows of short texts. collect_property_names merges the property names of the
 * pages into one sorted column list, and build_result_rows walks pages and columns in step to fill
 * the cells, so both rely on for_each_member giving keys in ascending byte order. Cell texts come
 * from property_text, which picks a reading by the property's type. Nothing here reports an error:
 * a value of an unexpected kind counts as an empty text.
 */
#include "commands/datasources/result_table.hpp"

#include <algorithm>
#include <optional>

#include "commands/datasources/rich_text.hpp"
#include "records/value_access.hpp"

namespace lmr::commands::datasources {

namespace {

using records::Value;
using Member = std::optional<Value::Ref>;

constexpr std::string_view kCheckMark = "\u2713";

// Absent and non-string values fold into one empty result, so callers can chain lookups without
// testing each step.
std::string string_or_empty(Member value) {
    return value && records::is_string(*value) ? std::string(value->string()) : std::string();
}

// Only a JSON true counts; the string "true" or the number 1 gives false.
bool is_true(Member value) { return value && value->kind() == Value::Kind::Boolean && value->boolean(); }

bool is_array(Member value) { return value && records::is_array(*value); }

// A number as --json writes it; empty for absent or null.
std::string number_text(Member value) {
    // Null is taken out first so that an unset number leaves a blank cell and does not reach
    // compact_value_text.
    if (!value || records::is_null(*value)) return {};
    return records::compact_value_text(*value).value_or(std::string());
}

// A formula value carries its own type tag, with the result under a key of that name. For example,
// type "number" with "number": 7 gives "7", and a type not listed here gives an empty text.
std::string formula_text(Member formula) {
    if (!formula) return {};
    std::string type = string_or_empty(records::find(formula, "type"));
    if (type == "string") return string_or_empty(records::find(formula, "string"));
    if (type == "number") return number_text(records::find(formula, "number"));
    if (type == "boolean") return is_true(records::find(formula, "boolean")) ? std::string(kCheckMark) : std::string();
    // Only the start is shown, unlike date_cell_text, which also adds an end.
    if (type == "date") return string_or_empty(records::find(records::find(formula, "date"), "start"));
    return {};
}

// The text of one property by its type.
std::string property_text(Value::Ref property) {
    Member type_value = records::find(property, "type");
    if (!type_value || !records::is_string(*type_value)) return {};
    const std::string_view type = type_value->string();
    // The value sits under a key named after the type: with type "checkbox", the member "checkbox"
    // is read, and true there gives the check mark.
    Member value = records::find(property, type);

    if (type == "title" || type == "rich_text") return is_array(value) ? join_plain_text(*value) : "";
    if (type == "url" || type == "email" || type == "phone_number" || type == "created_time" ||
        type == "last_edited_time")
        return string_or_empty(value);
    if (type == "select" || type == "status" || type == "created_by" || type == "last_edited_by")
        return string_or_empty(records::find(value, "name"));
    if (type == "multi_select" || type == "people" || type == "files") return is_array(value) ? join_item_names(*value) : "";
    if (type == "number") return number_text(value);
    if (type == "checkbox") return is_true(value) ? std::string(kCheckMark) : "";
    if (type == "date") return value ? date_cell_text(*value) : "";
    // Only the number of links is shown, because the array length is all that is read here.
    if (type == "relation") return is_array(value) ? relation_cell_text(value->size()) : "";
    if (type == "unique_id") return value ? unique_id_cell_text(*value) : "";
    if (type == "formula") return formula_text(value);
    return {};
}

// The object check lets callers ask for the size and walk the members without testing the kind
// again.
Member properties_of(Value::Ref page) {
    Member properties = records::find(page, "properties");
    return properties && records::is_object(*properties) ? properties : std::nullopt;
}

}  // namespace

std::vector<std::string> collect_property_names(std::span<const Value::Ref> pages) {
    std::vector<std::string> names;
    for (const auto& page : pages) {
        Member properties = properties_of(page);
        if (!properties) continue;
        // Each page's names come in byte order: merge them into the sorted list.
        std::vector<std::string> merged;
        merged.reserve(names.size() + properties->size());
        auto next = names.begin();
        // With names A, C and a page holding B, C: key B first moves A over and is then added
        // itself; key C matches the old C, which is skipped, and is added once. The result is A,
        // B, C.
        properties->for_each_member([&](std::string_view key, Value::Ref) {
            while (next != names.end() && std::string_view(*next) < key) merged.push_back(std::move(*next++));
            if (next != names.end() && std::string_view(*next) == key) ++next;
            merged.emplace_back(key);
        });
        // Old names that sort after the page's last key are still waiting and must be carried
        // over.
        std::move(next, names.end(), std::back_inserter(merged));
        // The old strings have been moved from, so the list is replaced as a whole.
        names = std::move(merged);
    }
    return names;
}

std::vector<std::vector<std::string>> build_result_rows(std::span<const Value::Ref> pages,
                                                        const std::vector<std::string>& columns) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(pages.size());
    for (const auto& page : pages) {
        // One slot more than there are columns, because index 0 holds the page ID. Slots not
        // written below stay empty, which is how a property missing from this page shows.
        std::vector<std::string> row(columns.size() + 1);
        row[0] = string_or_empty(records::find(page, "id"));
        // Columns and members both ascend by bytes: one walk fills the row.
        if (Member properties = properties_of(page)) {
            // `column` only moves forward. With columns A, B, C and a page holding A and C, A
            // fills row[1], B is passed over and C fills row[3]. Unsorted columns would leave
            // cells blank.
            std::size_t column = 0;
            properties->for_each_member([&](std::string_view key, Value::Ref property) {
                while (column < columns.size() && std::string_view(columns[column]) < key) ++column;
                if (column < columns.size() && columns[column] == key) row[column + 1] = property_text(property);
            });
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string property_cell_text(Value::Ref page, std::string_view name) {
    // The same property_text serves the table, so a single cell reads the same here as in a full
    // row.
    Member property = records::find(properties_of(page), name);
    return property ? property_text(*property) : std::string();
}

std::string date_cell_text(Value::Ref date) {
    std::string start = string_or_empty(records::find(date, "start"));
    std::string end = string_or_empty(records::find(date, "end"));
    // A missing, null or non-string end marks a single date, so no arrow is added.
    if (end.empty()) return start;
    return start + " \u2192 " + end;
}

std::string unique_id_cell_text(Value::Ref unique_id) {
    std::string prefix = string_or_empty(records::find(unique_id, "prefix"));
    std::string number = number_text(records::find(unique_id, "number"));
    // Without this test an ID with no prefix would start with a dash.
    if (prefix.empty()) return number;
    return prefix + "-" + number;
}

std::string relation_cell_text(std::uint64_t count) {
    if (count == 0) return {};
    return std::to_string(count) + " related";
}

std::string join_item_names(Value::Ref items) {
    std::string out;
    for (const auto& name : collect_json_names(items)) {
        // The separator depends on text already being there, so empty names at the front leave no
        // comma: "", "Red", "Blue" gives "Red, Blue".
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

}  // namespace lmr::commands::datasources
