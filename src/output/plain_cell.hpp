// One cell of a tab-separated line: a tab or a line break inside it would
// split the line, so each becomes one space.
#pragma once

#include <string>
#include <string_view>

namespace lmr::output {

// `text` with every tab, line feed and carriage return replaced by a space.
std::string sanitize_plain_cell(std::string_view text);

}  // namespace lmr::output
