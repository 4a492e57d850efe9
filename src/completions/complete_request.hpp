// Completion requests answered at start-up, before any command runs:
// the COMPLETE variable of the bash, elvish, fish, powershell and zsh
// scripts, and the PowerShell payload in LMR_COMPLETE_PAYLOAD.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/env.hpp"
#include "cli/arg.hpp"
#include "cli/command.hpp"
#include "completions/shells.hpp"
#include "output/console.hpp"

namespace lmr::completions {

// Builds the command tree to complete against, only when a request is made.
using TreeBuilder = std::function<cli::Command()>;

// When COMPLETE is set to anything but empty or "0": with "--" among the
// arguments, prints the candidates for the words after it (the command name
// first, the word being completed last); without it, prints the registration
// script of that shell. Gives the exit status, or nothing when there is no
// request. An unknown shell is a usage error (status 2).
std::optional<int> answer_env_completion(std::span<const std::string> argv, const EnvVars& env, output::Console& console,
                                         const TreeBuilder& tree);

// When LMR_COMPLETE_PAYLOAD is present (even empty): answers the PowerShell
// request it carries, writing "value\thelp" lines (no tab when there is no
// help) on standard output; anything wrong with the request gives no output.
// Returns whether a request was present. Never writes to standard error.
bool answer_powershell_completion(const EnvVars& env, output::Sink& out, const TreeBuilder& tree);

// The words of a PowerShell request, or nothing when the payload is not one
// that is answered (not Base64, not a payload record, version other than 1,
// no words).
std::optional<std::vector<std::string>> read_powershell_payload(std::string_view value);

// The candidate lines as `shell` reads them: the value, then (except for
// bash) a tab and the first line of the help when there is help. Values come
// from outside too (API paths, cached IDs, names): one that holds a control
// character (a line feed would split it in two) is dropped, and for bash,
// which inserts a value as typed shell code, every character that means
// something to the shell is escaped with a backslash. The other shells quote
// what they insert themselves. Help loses its control characters.
std::string format_candidates(const std::vector<cli::Candidate>& candidates, Shell shell);

}  // namespace lmr::completions
