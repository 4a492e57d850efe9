// Reading a YAML scalar back: whether a plain one (unquoted, untagged) is a
// string under the YAML 1.2 core schema, or a null, a boolean or a number.
#pragma once

#include <string_view>

namespace lmr {

// False for the empty text, ~ and null, true and false (each in three
// spellings), integers (decimal, 0o octal, 0x hex), floats, signed .inf and
// .nan; true for everything else.
bool yaml_plain_scalar_is_string(std::string_view text);

}  // namespace lmr
