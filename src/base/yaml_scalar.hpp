// Writing a text as a YAML scalar that every reader (YAML 1.1 or 1.2) takes
// back as exactly that text: the front matter of pages and of SKILL.md.
#pragma once

#include <string>
#include <string_view>

namespace lmr {

// Plain when nothing else could be read into it (an ASCII letter first, then
// letters, digits, spaces and harmless punctuation, no space last, and no
// word that reads as a boolean or null); else double-quoted, with every
// character a reader would not keep as it is escaped: control characters,
// DEL, the C1 range, the line and paragraph separators, the byte-order mark
// and the two non-characters. Ill-formed UTF-8 is written as U+FFFD.
std::string yaml_string_scalar(std::string_view text);

}  // namespace lmr
