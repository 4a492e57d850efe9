// Styling of the parser's own texts (help, usage errors). They are built
// styled and have every escape sequence removed when written without colour.
#pragma once

#include <string>
#include <string_view>

#include "base/env.hpp"
#include "error/cli_error.hpp"
#include "output/console.hpp"

namespace lmr::cli {

inline constexpr std::string_view kBold = "\x1b[1m";
inline constexpr std::string_view kHeading = "\x1b[1;4m";
inline constexpr std::string_view kErrorLabel = "\x1b[1;31m";
inline constexpr std::string_view kGood = "\x1b[32m";
inline constexpr std::string_view kReset = "\x1b[0m";

std::string styled(std::string_view style, std::string_view text);

// `text` without its escape sequences (CSI sequences, OSC sequences ended by
// ESC \ or BEL, and two-character escapes).
std::string strip_escapes(std::string_view text);

// The colour rule for a standard stream: NO_COLOR set and not empty turns
// it off; CLICOLOR_FORCE set and not empty turns it on; CLICOLOR "0" turns
// it off; a stream that is no terminal has none; TERM "dumb" turns it off
// unless CLICOLOR or CI is set.
bool colour_enabled(bool is_terminal, const EnvVars& env);

// Writes styled text to `sink`, without its escape sequences when the
// sink gets no colour.
Step<void> write_styled(output::Sink& sink, std::string_view text, const EnvVars& env);

}  // namespace lmr::cli
