// Names and cells inside the import's messages are shown quoted, so that
// white space, quotes and invisible characters in a CSV header or cell can be
// told apart on the terminal.
#pragma once

#include <string>
#include <string_view>

namespace lmr::commands::tabrix::import {

// `text` between double quotes: a quote and a backslash each preceded by a
// backslash; tab, carriage return and line feed as \t, \r and \n; other
// characters that print nothing visible as \u{<hex code point>}. A byte that
// is not UTF-8 shows as \u{fffd}.
std::string quote_for_message(std::string_view text);

}  // namespace lmr::commands::tabrix::import
