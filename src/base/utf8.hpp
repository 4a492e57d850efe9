// UTF-8 checks shared by argument, environment and file reading.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lmr {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The number of Unicode scalar values in valid UTF-8 `text` (continuation
// bytes are not counted).
std::size_t utf8_char_count(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

}  // namespace lmr
