// Colour and terminal hyperlinks. Both are decided per stream from the
// environment and whether the stream is a terminal; the pure forms take those
// two facts so that no test needs a terminal.
#pragma once

#include <string>
#include <string_view>

#include "base/env.hpp"

namespace lmr::output {

struct Console;

// Opening sequences of the program's styles; each styled piece ends with kReset.
namespace style {
inline constexpr std::string_view kReset = "\x1b[0m";
inline constexpr std::string_view kErrorLabel = "\x1b[1m\x1b[31m";  // bold red
inline constexpr std::string_view kHintLabel = "\x1b[1m\x1b[36m";   // bold cyan
inline constexpr std::string_view kWarningLabel = "\x1b[1m\x1b[33m";  // bold yellow
inline constexpr std::string_view kBold = "\x1b[1m";
inline constexpr std::string_view kDimmed = "\x1b[2m";
inline constexpr std::string_view kRed = "\x1b[31m";
inline constexpr std::string_view kGreen = "\x1b[32m";
inline constexpr std::string_view kYellow = "\x1b[33m";
inline constexpr std::string_view kCyan = "\x1b[36m";
}  // namespace style

// `open`, `text` and the reset, appended to `out`.
void append_styled(std::string& out, std::string_view open, std::string_view text);

// Whether a stream gets colour: NO_COLOR (non-empty) off, CLICOLOR_FORCE
// (non-empty) on, CLICOLOR=0 off, no terminal off, TERM=dumb off unless
// CLICOLOR or CI is set, otherwise on.
bool colour_enabled(const EnvVars& env, bool is_terminal);

// Whether OSC 8 hyperlinks may be written to a stream.
bool hyperlinks_allowed(const EnvVars& env, bool is_terminal);

// The same two decisions for the console's standard output or standard error.
bool colour_enabled(const Console& console, bool to_stderr);
bool supports_hyperlinks(const Console& console, bool to_stderr);

// The text to print for `url` on the chosen stream: an OSC 8 hyperlink whose
// visible text is the URL (underlined cyan when the stream has colour), or the
// URL unchanged when links are off or the URL is not a printable http(s) URL.
// A plain link made for an uncoloured standard error is registered so that
// StyledStderr lets it through once.
std::string format_hyperlink(const Console& console, std::string_view url, bool to_stderr);

// The pure part of format_hyperlink: the link text for the given decisions.
std::string hyperlink_text(std::string_view url, bool colour, bool links);

}  // namespace lmr::output
