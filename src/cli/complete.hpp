// The completion engine: the candidates for the word under the cursor,
// from the same tree that parses the command line. It offers subcommand
// names, option names, fixed value sets, file paths for path arguments, and
// asks the completer attached to an argument for that argument's values.
// Hidden commands and options are never offered.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/arg.hpp"
#include "cli/command.hpp"

namespace lmr::cli {

// `ctx.words`: the command name first, the word being completed last (an
// empty word when the cursor starts a new one).
std::vector<Candidate> complete(const Command& root, const CompletionContext& ctx);

// File-system candidates for a partly typed path: the entries of its
// directory (relative to `cwd` unless absolute) whose names start with what
// follows the last "/", directories with a "/" added. Names starting with
// "." only when the typed name does.
std::vector<Candidate> complete_paths(std::string_view typed, const std::optional<std::filesystem::path>& cwd);

}  // namespace lmr::cli
