// Parses a command line against a command tree. The parser prints nothing:
// it hands back the matches, a request for help or version output, or a
// usage error, and its caller prints and picks the exit status (0 for help
// and version on standard output, 2 for a usage error on standard error).
#pragma once

#include <span>
#include <string>
#include <variant>

#include "base/env.hpp"
#include "cli/command.hpp"
#include "cli/help.hpp"
#include "cli/matches.hpp"
#include "cli/usage_error.hpp"

namespace lmr::cli {

struct HelpRequest {
    CommandPath path;
    HelpKind kind;
};

struct VersionRequest {
    CommandPath path;
};

using ParseOutcome = std::variant<Matches, HelpRequest, VersionRequest, UsageError>;

// `argv` starts with the program name. `env` serves the arguments that take
// their value from a variable.
ParseOutcome parse(const Command& root, std::span<const std::string> argv, const EnvVars& env);

// Checks one value of `arg` (its value set, then its parser) and gives the
// parsed value, or the invalid-value error.
std::expected<std::any, UsageError> parse_value(const Arg& arg, std::string_view text, const CommandPath& path);

}  // namespace lmr::cli
