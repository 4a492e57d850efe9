// `lmr api`: the raw passthrough to the public REST API and the dispatch to
// its inspection forms (help, `ls`, `--docs`, `--spec`).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "cli/command.hpp"
#include "commands/api/body_sources.hpp"
#include "commands/api/grammar.hpp"
#include "commands/shared/command_context.hpp"
#include "config/environment.hpp"
#include "error/cli_error.hpp"

namespace lmr::output {
struct Console;
}

namespace lmr::commands::api_command {

Result<void> run_api_command(CommandContext& context, const Args& args);
Result<void> run_api_ls_command(CommandContext& context, const ListArgs& args);

// --method upper-cased and checked as an HTTP token; else POST with a body
// or a file, GET without.
Result<std::string> resolve_api_method(const std::optional<std::string>& method, bool has_body, bool has_file);

}  // namespace lmr::commands::api_command
