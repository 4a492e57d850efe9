/*
 * Reduces each property of a page reply to a FrontMatterValue and writes the values as a YAML
 * block. render_page_front_matter goes through the properties in the order they are visited,
 * front_matter_value picks a reduction by the property's type, and write_front_matter_yaml prints
 * the finished tree. Rollups and properties call each other, since a rollup array holds items that
 * are reduced like properties. Within the writer, write_block and write_after_indicator recurse in
 * the same way, passing the indent down.
 */
#include "commands/pages/front_matter.hpp"

#include <algorithm>
#include <array>

#include "base/yaml_scalar.hpp"
#include "commands/datasources/rich_text.hpp"
#include "records/value_access.hpp"
#include "records/value_tree.hpp"

namespace lmr::commands::pages {

namespace {

using nlohmann::json;
using records::Value;
using Member = std::optional<Value::Ref>;


FrontMatterValue text(std::string_view s) { return {json(s)}; }
FrontMatterValue null_value() { return {json(nullptr)}; }

// The name is preferred, then the ID; a user with neither becomes null and so still has a place in
// a list of people.
FrontMatterValue person(Value::Ref user) {
    if (auto name = records::string_member(user, "name")) return text(*name);
    if (auto id = records::string_member(user, "id")) return text(*id);
    return null_value();
}

FrontMatterValue file(Value::Ref object) {
    if (auto name = records::string_member(object, "name")) return text(*name);
    // The type names the member that holds the address: with type "external" and no name, the url
    // inside "external" is used.
    if (auto kind = records::string_member(object, "type")) {
        if (auto url = records::string_member(records::find(object, *kind), "url")) return text(*url);
    }
    return null_value();
}

// Items without a string under `key` are left out, so the list can be shorter than its source.
// each_of differs: it keeps one entry for each item, null where nothing could be read.
FrontMatterList strings_of(Member list, std::string_view key) {
    FrontMatterList out;
    if (!list || !records::is_array(*list)) return out;
    list->for_each_element([&](Value::Ref item) {
        if (auto value = records::string_member(item, key)) out.push_back(text(*value));
    });
    return out;
}

template <class F>
FrontMatterList each_of(Member list, F&& reduce) {
    FrontMatterList out;
    if (!list || !records::is_array(*list)) return out;
    list->for_each_element([&](Value::Ref item) { out.push_back(reduce(item)); });
    return out;
}

bool is_one_of(std::string_view word, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

void write_scalar(std::string& out, const json& value) {
    if (value.is_string()) {
        out += yaml_string_scalar(value.get_ref<const std::string&>());
    } else if (value.is_null()) {
        out += "null";
    } else {
        out += value.dump();
    }
}

void write_block(std::string& out, const FrontMatterValue& value, std::size_t indent);

// Sets `empty` only when it returns true; for a scalar the caller's value is left as it was.
bool is_collection(const FrontMatterValue& value, bool& empty) {
    if (const auto* list = std::get_if<FrontMatterList>(&value.value)) {
        empty = list->empty();
        return true;
    }
    if (const auto* map = std::get_if<FrontMatterMapping>(&value.value)) {
        empty = map->empty();
        return true;
    }
    return false;
}

// A value after "key:" or "-": inline for scalars and empty collections,
// else a block on the following lines, `indent` deep.
void write_after_indicator(std::string& out, const FrontMatterValue& value, std::size_t indent, bool in_list) {
    bool empty = false;
    if (!is_collection(value, empty)) {
        out += ' ';
        write_scalar(out, std::get<json>(value.value));
        out += '\n';
    } else if (empty) {
        out += std::holds_alternative<FrontMatterList>(value.value) ? " []\n" : " {}\n";
    } else if (in_list) {
        // "- a: 1\n  b: 2": the first line of the block joins the dash.
        std::string block;
        write_block(block, value, indent);
        out += ' ';
        // The block's first line starts with `indent` spaces, which are cut because the dash and
        // one space already fill that width. With indent 2, "  a: 1\n  b: 2\n" is added after "-"
        // as " a: 1\n  b: 2\n", and both keys line up.
        out += block.substr(indent);
    } else {
        out += '\n';
        write_block(out, value, indent);
    }
}

void write_block(std::string& out, const FrontMatterValue& value, std::size_t indent) {
    const std::string pad(indent, ' ');
    if (const auto* list = std::get_if<FrontMatterList>(&value.value)) {
        for (const auto& item : *list) {
            out += pad + "-";
            write_after_indicator(out, item, indent + 2, true);
        }
    } else if (const auto* map = std::get_if<FrontMatterMapping>(&value.value)) {
        for (const auto& [key, item] : *map) {
            // Keys get the same quoting as texts, so a property named `true` or `12` is still read
            // back as a text.
            out += pad + yaml_string_scalar(key) + ":";
            write_after_indicator(out, item, indent + 2, false);
        }
    }
}

}  // namespace

// Copies any value unreduced and to its full depth. A mapping is a vector of pairs, so members
// keep the order in which they are visited.
FrontMatterValue FrontMatterValue::copy_of(Value::Ref value) {
    switch (value.kind()) {
        case Value::Kind::Array: {
            FrontMatterList list;
            value.for_each_element([&](Value::Ref item) { list.push_back(copy_of(item)); });
            return {std::move(list)};
        }
        case Value::Kind::Object: {
            FrontMatterMapping map;
            value.for_each_member([&](std::string_view key, Value::Ref item) { map.emplace_back(key, copy_of(item)); });
            return {std::move(map)};
        }
        default: return {records::to_json(value)};
    }
}

FrontMatterValue front_matter_value(Value::Ref property) {
    auto type = records::string_member(property, "type");
    if (!type) return FrontMatterValue::copy_of(property);
    // The type doubles as the name of the member with the value: {"type": "number", "number": 3}
    // gives 3. The member may be missing, so each branch below has to cope with an empty `v`.
    Member v = records::find(property, *type);
    const std::string_view t = *type;
    if (t == "title" || t == "rich_text")
        return text(v && records::is_array(*v) ? datasources::join_plain_text(*v) : "");
    if (t == "select" || t == "status") {
        if (auto name = records::string_member(v, "name")) return text(*name);
        return null_value();
    }
    if (t == "multi_select") return {strings_of(v, "name")};
    if (t == "people") return {each_of(v, person)};
    if (t == "files") return {each_of(v, file)};
    if (t == "relation") {
        FrontMatterList ids = strings_of(v, "id");
        Member more = records::find(property, "has_more");
        // Only a true `has_more` changes the shape from a plain list to a mapping with "items" and
        // "has_more", which tells the reader that the list of IDs is incomplete.
        if (more && more->kind() == Value::Kind::Boolean && more->boolean()) {
            return {FrontMatterMapping{{"items", {std::move(ids)}}, {"has_more", {json(true)}}}};
        }
        return {std::move(ids)};
    }
    if (t == "created_by" || t == "last_edited_by") return v ? person(*v) : null_value();
    if (t == "formula") {
        if (!v) return null_value();
        // A formula wraps its value once more: {"type": "string", "string": "x"} is reduced to x.
        // If the type names no member, the whole formula object is copied.
        if (auto kind = records::string_member(v, "type")) {
            if (Member inner = records::find(v, *kind)) return FrontMatterValue::copy_of(*inner);
        }
        return FrontMatterValue::copy_of(*v);
    }
    if (t == "rollup") return v ? rollup_front_matter_value(*v) : null_value();
    // For these known types a missing value becomes null. A type listed nowhere here falls through
    // to the last line, where a missing value has the whole property copied so that nothing is
    // lost.
    if (is_one_of(t, {"url", "date", "email", "place", "number", "button", "checkbox", "unique_id", "phone_number",
                      "created_time", "verification", "last_edited_time"}))
        return v ? FrontMatterValue::copy_of(*v) : null_value();
    return FrontMatterValue::copy_of(v ? *v : property);
}

FrontMatterValue rollup_front_matter_value(Value::Ref rollup) {
    auto type = records::string_member(rollup, "type");
    if (!type) return FrontMatterValue::copy_of(rollup);
    Member w = records::find(rollup, *type);
    if (is_one_of(*type, {"date", "number", "incomplete", "unsupported"}))
        return w ? FrontMatterValue::copy_of(*w) : null_value();
    // Each item goes back through front_matter_value, so a rollup of titles gives a list of plain
    // texts.
    if (*type == "array") return {each_of(w, front_matter_value)};
    return FrontMatterValue::copy_of(w ? *w : rollup);
}

std::string write_front_matter_yaml(const FrontMatterMapping& mapping) {
    // write_block writes nothing for an empty mapping, so the empty form has to be spelled out
    // here.
    if (mapping.empty()) return "{}";
    std::string out;
    write_block(out, {mapping}, 0);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

Result<std::string> render_page_front_matter(Value::Ref page) {
    Member properties = records::find(page, "properties");
    // Missing properties are an error, but an empty object is not: it gives "---\n{}\n---\n\n".
    if (!properties || !records::is_object(*properties))
        return fail(CliError::api_message("Page response did not include `properties`."));
    FrontMatterMapping top;
    properties->for_each_member(
        [&](std::string_view name, Value::Ref property) { top.emplace_back(name, front_matter_value(property)); });
    return "---\n" + write_front_matter_yaml(top) + "\n---\n\n";
}

}  // namespace lmr::commands::pages
