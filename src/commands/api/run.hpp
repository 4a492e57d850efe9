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
#include "config/environment.hpp"
#include "error/cli_error.hpp"

namespace lmr::output {
struct Console;
}

namespace lmr::commands::api_command {

// What the command is given besides its arguments.
struct ApiCommandContext {
    output::Console& console;
    config::Environment environment = config::Environment::Prod;
    // The selected project file; absent means the default workers.json lookup.
    std::optional<std::filesystem::path> project_file{};
    bool verbose = false;
    bool unsafe_verbose = false;
    StdinSource stdin_source{};
    // The whole command tree, for the help of `api` and `api ls`.
    std::function<cli::Command()> build_root{};
};

Result<void> run_api_command(const Args& args, const ApiCommandContext& context);

// --method upper-cased and checked as an HTTP token; else POST with a body
// or a file, GET without.
Result<std::string> resolve_api_method(const std::optional<std::string>& method, bool has_body, bool has_file);

}  // namespace lmr::commands::api_command
