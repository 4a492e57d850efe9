/*
 * Turns the text of one cell into a typed value for its column, or into the reason why it does not
 * fit. convert_cell_into is the core: it switches on the column type, settles scalar types itself
 * and sends the rest through convert_array, which parses the cell as JSON and has
 * parse_typed_array_item check the elements one by one. convert_cell wraps that core for callers
 * that want a JSON value. Scalar and array columns share the UUID, date and option checks, so an
 * element is judged by the same rules as a lone cell.
 */
#include "commands/tabrix/import/cell_coercion.hpp"

#include <algorithm>
#include <unordered_set>

#include "commands/tabrix/import/datetime_cells.hpp"
#include "commands/tabrix/import/message_quote.hpp"
#include "records/json_reader.hpp"
#include "records/record.hpp"

namespace lmr::commands::tabrix::import {

namespace {

using records::ColumnType;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The match is exact, including case and blanks: with an option "Open", the cell "open" is
// unknown.
bool has_option(const records::SchemaColumn& column, std::string_view name) {
    return std::any_of(column.select_options.begin(), column.select_options.end(),
                       [&](const records::SelectOption& o) { return o.name == name; });
}

// Exactly one JSON number literal, nothing around it; an integer when it has
// neither fraction nor exponent and fits 64 bits. A literal beyond the range
// of a double is refused rather than stored as null.
std::expected<void, Reason> convert_number(std::string_view cell, CellValue& out) {
    const Reason reason = "expected a JSON number";
    // Looking at the first character up front keeps out leading blanks, which JSON readers
    // commonly skip, along with other kinds of value: " 12", "+5" and "true" all stop here.
    if (cell.empty() || !(cell[0] == '-' || (cell[0] >= '0' && cell[0] <= '9'))) return std::unexpected(reason);
    records::JsonReader r(cell, records::Source::Value);
    records::Number n;
    // The reader stops at the end of the literal, so the offset shows whether anything follows:
    // for "12 " it is 2 against a size of 3, and the cell is refused.
    if (!r.number(n) || r.offset() != cell.size()) return std::unexpected(reason);
    switch (n.kind) {
        case records::Number::Kind::Unsigned:
            // `kind` tells readers which of `u`, `i` and `f` holds the number, so the two must be
            // set together.
            out.kind = CellValue::Kind::Unsigned;
            out.u = n.u;
            return {};
        case records::Number::Kind::Signed:
            out.kind = CellValue::Kind::Signed;
            out.i = n.i;
            return {};
        case records::Number::Kind::Float:
            out.kind = CellValue::Kind::Float;
            out.f = n.f;
            return {};
    }
    return std::unexpected(reason);
}

std::expected<nlohmann::json, Reason> convert_array(std::string_view cell, const records::SchemaColumn& column,
                                                    const std::optional<std::string>& format) {
    auto value = records::read_value(cell, records::RepeatedKeys::KeepLast);
    if (!value) return std::unexpected("invalid JSON array: " + value.error().message);
    if (!value->is_array()) return std::unexpected(Reason("expected a JSON array"));
    nlohmann::json out = nlohmann::json::array();
    // The first bad element refuses the whole cell. An empty array has nothing to refuse and
    // passes whatever the column type.
    for (const auto& element : *value) {
        auto item = parse_typed_array_item(element, column, format);
        if (!item) return std::unexpected(std::move(item.error()));
        out.push_back(std::move(*item));
    }
    // check_relation_uuid has made sure that the elements are strings, as get_ref needs, and in
    // lower case, so comparing bytes is enough to find the same UUID twice. `seen` holds views
    // into the strings of `out`, which therefore must not change while the set is in use.
    if (column.type == ColumnType::ArrayRelation) {
        std::unordered_set<std::string_view> seen;
        for (const auto& element : out) {
            const auto& text = element.get_ref<const std::string&>();
            if (!seen.insert(text).second) return std::unexpected("relation array contains duplicate UUID " + quote_for_message(text));
        }
    }
    return out;
}

}  // namespace

std::expected<std::string, Reason> check_person_uuid(std::string_view text) {
    const Reason reason = "expected a canonical non-nil UUID";
    // The fixed length makes the hyphen positions below meaningful and rules out braces or a
    // prefix around the UUID.
    if (text.size() != 36) return std::unexpected(reason);
    std::string out(text);
    bool nil = true;
    for (std::size_t i = 0; i < out.size(); ++i) {
        char c = out[i];
        // These are the indexes after groups of 8, 4, 4 and 4 digits: 8, then 8+1+4 = 13, 18 and
        // 23, which leaves 12 digits at the end.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return std::unexpected(reason);
            continue;
        }
        if (!is_hex(c)) return std::unexpected(reason);
        if (c >= 'A' && c <= 'F') out[i] = static_cast<char>(c - 'A' + 'a');
        // Hyphens never get this far, so `nil` stays true only if all 32 digits are '0'.
        if (c != '0') nil = false;
    }
    if (nil) return std::unexpected(reason);
    return out;
}

std::expected<std::string, Reason> check_relation_uuid(std::string_view text) {
    // Lowering changes the text exactly when it contains an upper-case digit, so comparing the
    // result with the input is the whole case check. A failure of either kind gets the relation
    // message, not the one from check_person_uuid.
    auto lowered = check_person_uuid(text);
    if (!lowered || *lowered != text) return std::unexpected(Reason("expected a lowercase hyphenated non-nil UUID"));
    return std::move(*lowered);
}

std::expected<nlohmann::json, Reason> parse_typed_array_item(const nlohmann::json& element, const records::SchemaColumn& column,
                                                             const std::optional<std::string>& format) {
    // Shared path for element types written as strings: `non_string` is the reason if the element
    // is something else, and `check` returns either the text to store, possibly normalized, or its
    // own reason.
    auto string_element = [&](Reason non_string, auto check) -> std::expected<nlohmann::json, Reason> {
        if (!element.is_string()) return std::unexpected(std::move(non_string));
        auto checked = check(element.get_ref<const std::string&>());
        if (!checked) return std::unexpected(std::move(checked.error()));
        return nlohmann::json(std::move(*checked));
    };
    switch (column.type) {
        case ColumnType::ArrayText:
            if (!element.is_string()) return std::unexpected(Reason("expected a JSON array of strings"));
            // Taken as it is, so an empty string is a valid element.
            return element;
        case ColumnType::MultiSelect:
            return string_element("expected a JSON array of strings", [&](const std::string& name) -> std::expected<std::string, Reason> {
                if (!has_option(column, name)) return std::unexpected("unknown select option " + quote_for_message(name));
                return name;
            });
        case ColumnType::ArrayNumber:
            if (!element.is_number()) return std::unexpected(Reason("expected a JSON array of numbers"));
            return element;
        case ColumnType::ArrayCheckbox:
            if (!element.is_boolean()) return std::unexpected(Reason("expected a JSON array of booleans"));
            return element;
        case ColumnType::ArrayDate:
            return string_element("expected a JSON array of date strings", [&](const std::string& t) { return normalize_date_cell(t, format); });
        case ColumnType::ArrayTimestamp:
            return string_element("expected a JSON array of timestamp strings",
                                  [&](const std::string& t) { return normalize_timestamp_cell(t, format); });
        case ColumnType::ArrayPerson:
            return string_element("expected a JSON array of UUID strings", [](const std::string& t) { return check_person_uuid(t); });
        case ColumnType::ArrayRelation:
            return string_element("expected a JSON array of UUID strings", [](const std::string& t) { return check_relation_uuid(t); });
        // Scalar types end up here, as would an array type without a case above; convert_cell_into
        // sends it whatever its own switch does not name, so a new column type has to be added in
        // one of the two.
        default: break;
    }
    return std::unexpected(Reason("expected a JSON array"));
}

// `out` is written only after the cell has passed its checks, so a refusal leaves the previous
// value in it.
std::expected<void, Reason> convert_cell_into(std::string_view cell, const records::SchemaColumn& column,
                                              const std::optional<std::string>& format, CellValue& out) {
    auto as_text = [&](std::expected<std::string, Reason> text) -> std::expected<void, Reason> {
        if (!text) return std::unexpected(std::move(text.error()));
        out.set_text() = std::move(*text);
        return {};
    };
    switch (column.type) {
        // Any bytes are accepted at this point; invalid UTF-8 is caught later, when
        // CellValue::append_json writes the text.
        case ColumnType::Text: out.set_text().assign(cell); return {};
        case ColumnType::Number: return convert_number(cell, out);
        case ColumnType::Checkbox:
            // Only these two spellings count: "TRUE", "1" and "yes" are refused.
            if (cell != "true" && cell != "false") return std::unexpected(Reason("expected true or false"));
            out.set_boolean(cell == "true");
            return {};
        case ColumnType::Date: return as_text(normalize_date_cell(cell, format));
        case ColumnType::Timestamp: return as_text(normalize_timestamp_cell(cell, format));
        case ColumnType::Select:
            if (!has_option(column, cell)) return std::unexpected("unknown select option " + quote_for_message(cell));
            out.set_text().assign(cell);
            return {};
        case ColumnType::Person: return as_text(check_person_uuid(cell));
        case ColumnType::Relation: return as_text(check_relation_uuid(cell));
        case ColumnType::Json: {
            // Any JSON value will do here, scalars included. Of a repeated key the last value is
            // kept, so {"a":1,"a":2} becomes {"a":2}.
            auto value = records::read_value(cell, records::RepeatedKeys::KeepLast);
            if (!value) return std::unexpected("invalid JSON: " + value.error().message);
            out.set_tree(std::move(*value));
            return {};
        }
        // Covers the array types and multi-select, whose cells are all written as JSON arrays.
        default: {
            auto array = convert_array(cell, column, format);
            if (!array) return std::unexpected(std::move(array.error()));
            out.set_tree(std::move(*array));
            return {};
        }
    }
}

std::expected<nlohmann::json, Reason> convert_cell(std::string_view cell, const records::SchemaColumn& column,
                                                   const std::optional<std::string>& format) {
    CellValue value;
    if (auto converted = convert_cell_into(cell, column, format, value); !converted) return std::unexpected(std::move(converted.error()));
    return value.to_json();
}

}  // namespace lmr::commands::tabrix::import
