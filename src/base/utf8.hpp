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

// True for the characters of Unicode's White_Space property.
bool is_unicode_space(char32_t c);

// Valid UTF-8 `text` without Unicode white space at either end.
std::string_view trim_unicode_space(std::string_view text);

// The words of valid UTF-8 `text` (the pieces between runs of Unicode white
// space, empty ones dropped) joined by one space.
std::string join_words(std::string_view text);

// `text` as UTF-8, each maximal ill-formed subsequence replaced by U+FFFD
// (the replacement character), as text read from outside is shown.
std::string to_utf8_lossy(std::string_view text);

}  // namespace lmr
