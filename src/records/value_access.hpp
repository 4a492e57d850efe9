// Reading and printing untyped values held in the compact form
// (records/value.hpp): members and elements by key or position, and the
// texts that the `--json` outputs print.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "error/cli_error.hpp"
#include "records/value.hpp"

namespace lmr::output {
class Sink;
}

namespace lmr::records {

// The kept member `key` of an object; none when `object` is no object or has
// no such member.
std::optional<Value::Ref> find(Value::Ref object, std::string_view key);
// The element at `index` of an array; none when `array` is no array or is
// shorter.
std::optional<Value::Ref> at(Value::Ref array, std::size_t index);

inline bool is_null(Value::Ref v) { return v.kind() == Value::Kind::Null; }
inline bool is_string(Value::Ref v) { return v.kind() == Value::Kind::String; }
inline bool is_object(Value::Ref v) { return v.kind() == Value::Kind::Object; }
inline bool is_array(Value::Ref v) { return v.kind() == Value::Kind::Array; }
inline bool is_number(Value::Ref v) {
    auto k = v.kind();
    return k == Value::Kind::Unsigned || k == Value::Kind::Signed || k == Value::Kind::Float;
}

// The string member `key` of an object; none when absent or not a string.
std::optional<std::string_view> string_member(Value::Ref object, std::string_view key);

// The same two through a value that may itself be absent (a member looked
// up before), so paths into nested objects read as one expression.
std::optional<Value::Ref> find(std::optional<Value::Ref> object, std::string_view key);
std::optional<std::string_view> string_member(std::optional<Value::Ref> object, std::string_view key);

// A number of any form as a double; none for anything else.
std::optional<double> number_value(Value::Ref value);

// The pretty form (two-space indentation, members in ascending byte order of
// their keys, no final line feed) and the compact one, as
// `output::json_value_text` and `output::compact_json_value_text` give them
// for a tree.
Step<std::string> value_text(Value::Ref value);
Step<std::string> compact_value_text(Value::Ref value);

// `value` in the pretty form on `out` (held locked by the caller), streamed,
// then a line feed.
Result<void> write_value(output::Sink& out, Value::Ref value, std::string_view failure_message);

// A value as one cell of a table: empty for null, a string as it is, true
// or false, anything else in the compact form (as `output::json_cell_text`
// gives a tree).
std::string value_cell_text(Value::Ref value);
// The cell text of the member `key` of an object; empty when absent or when
// `object` is no object.
std::string value_field_text(Value::Ref object, std::string_view key);

}  // namespace lmr::records
