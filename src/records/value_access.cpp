/*
 * Finds members and elements of compact values by walking the visitors of Value::Ref, and renders
 * values as text through a JsonWriter. The lookups copy nothing: the Refs and string views they
 * return point into the Value and hold only while it lives. Field text is built on find and then
 * on cell text, which falls back to the compact form.
 */
#include "records/value_access.hpp"

#include "output/console.hpp"
#include "output/json_print.hpp"
#include "output/json_writer.hpp"

namespace lmr::records {

// The visitor cannot be stopped early, so every member is visited even after a match, and an
// object whose keys came out of order needs its order of visit worked out first.
std::optional<Value::Ref> find(Value::Ref object, std::string_view key) {
    if (!is_object(object)) return std::nullopt;
    std::optional<Value::Ref> found;
    object.for_each_member([&](std::string_view k, Value::Ref member) {
        if (!found && k == key) found = member;
    });
    return found;
}

// Elements differ in length on the tape, so position 2 is reached by stepping over 0 and 1; the
// walk then runs on to the end.
std::optional<Value::Ref> at(Value::Ref array, std::size_t index) {
    if (!is_array(array) || index >= array.size()) return std::nullopt;
    std::optional<Value::Ref> found;
    std::size_t i = 0;
    array.for_each_element([&](Value::Ref element) {
        if (i++ == index) found = element;
    });
    return found;
}

std::optional<std::string_view> string_member(Value::Ref object, std::string_view key) {
    auto member = find(object, key);
    if (!member || !is_string(*member)) return std::nullopt;
    return member->string();
}

std::optional<Value::Ref> find(std::optional<Value::Ref> object, std::string_view key) {
    return object ? find(*object, key) : std::nullopt;
}

std::optional<std::string_view> string_member(std::optional<Value::Ref> object, std::string_view key) {
    return object ? string_member(*object, key) : std::nullopt;
}

// Integers above 2^53 may round: 9007199254740993 becomes 9007199254740992.
std::optional<double> number_value(Value::Ref value) {
    switch (value.kind()) {
        case Value::Kind::Unsigned: return static_cast<double>(value.unsigned_value());
        case Value::Kind::Signed: return static_cast<double>(value.signed_value());
        case Value::Kind::Float: return value.float_value();
        default: return std::nullopt;
    }
}

Step<std::string> value_text(Value::Ref value) {
    output::JsonWriter w(output::JsonWriter::Style::Indented);
    write(w, value);
    return std::move(w).finish();
}

Step<std::string> compact_value_text(Value::Ref value) {
    output::JsonWriter w(output::JsonWriter::Style::Compact);
    write(w, value);
    return std::move(w).finish();
}

Result<void> write_value(output::Sink& out, Value::Ref value, std::string_view failure_message) {
    return output::stream_json(out, output::JsonWriter::Style::Indented, failure_message, [&](output::JsonWriter& w) { write(w, value); });
}

// A null, an empty string and a failed write all give an empty cell.
std::string value_cell_text(Value::Ref value) {
    switch (value.kind()) {
        case Value::Kind::Null: return {};
        case Value::Kind::String: return std::string(value.string());
        case Value::Kind::Boolean: return value.boolean() ? "true" : "false";
        default: return compact_value_text(value).value_or(std::string());
    }
}

std::string value_field_text(Value::Ref object, std::string_view key) {
    auto member = find(object, key);
    return member ? value_cell_text(*member) : std::string();
}

}  // namespace lmr::records
