// Styling of the parser's own texts (help, usage errors). They are built
// styled and lose every escape sequence when written without colour.
#pragma once

#include <string>
#include <string_view>

#include "base/env.hpp"
#include "error/cli_error.hpp"
#include "output/console.hpp"
#include "output/style.hpp"

namespace lmr::cli {

inline constexpr std::string_view kBold = "\x1b[1m";
inline constexpr std::string_view kHeading = "\x1b[1;4m";

std::string styled(std::string_view style, std::string_view text);

// `text` without its escape sequences.
std::string strip_escapes(std::string_view text);

// Writes styled text to `sink`, without its escape sequences when the sink
// gets no colour.
Step<void> write_styled(output::Sink& sink, std::string_view text, const EnvVars& env);

}  // namespace lmr::cli
