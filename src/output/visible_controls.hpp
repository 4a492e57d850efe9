// A word the user typed or set, named back to them in a message where the
// word itself is the point (an option, a method, an ID, a key, a path they
// gave, an environment value): a control character there cannot simply be
// dropped, as it is from other text, since the name would then read as
// another word or as nothing, and a line feed would split the message.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lmr::output {

// `text` with each control character (C0, tab and line feed included, DEL,
// and C1) written as its code point, "\u{1b}", and each ill-formed UTF-8
// sequence as U+FFFD: visible, and nothing left that can drive a terminal.
std::string with_visible_controls(std::string_view text);

// Such a word quoted, "`word`" or "'word'": every message that quotes one
// builds the quote here, so none can forget to show its controls. A word
// without controls reads as typed.
std::string in_backticks(std::string_view word);
std::string in_single_quotes(std::string_view word);

// A path the user gave (or one made from it), as a message names it: its
// bytes as far as they are UTF-8, its controls shown.
std::string shown_path(const std::filesystem::path& path);

}  // namespace lmr::output
