// A word the user typed, named back to them in a message where the word
// itself is the point (an option or a shell name that was not understood):
// a control character there cannot simply be dropped, as it is from other
// text, since the name would then read as another word or as nothing.
#pragma once

#include <string>
#include <string_view>

namespace lmr::output {

// `text` with each control character (C0, tab and line feed included, DEL,
// and C1) written as its code point, "\u{1b}", and each ill-formed UTF-8
// sequence as U+FFFD: visible, and nothing left that can drive a terminal.
std::string with_visible_controls(std::string_view text);

}  // namespace lmr::output
