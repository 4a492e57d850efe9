// Running one capability of the worker project in the current directory on
// this machine: the project's own tsx evaluates a one-line script that
// imports the project's entry module and calls its `run`, with the
// variables of the project's `.env` file set for the child.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/shared/command_context.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::workers {

// The variables of a local run, in the order of the file; a key given twice
// stays twice, and the later one wins when they are set.
using LocalRunEnv = std::vector<std::pair<std::string, std::string>>;

// Nothing with `no_dotenv`; else the pairs of `dotenv`, or of the project's
// `.env` when none is named (a missing default file gives none).
Result<LocalRunEnv> load_local_run_env(const std::optional<std::filesystem::path>& dotenv, bool no_dotenv,
                                       const std::filesystem::path& project_dir);

// import("<module>").then(mod => (mod.default?.default ?? mod.default).run(<key>, <input>, …)).then(print):
// the module (the entry's file URL) goes in as the body of a JSON string, so
// that no character of it can end the literal; `key_json` and `input_json`
// are JSON texts already.
std::string build_local_run_script(std::string_view module_path, std::string_view key_json, std::string_view input_json);

struct LocalRun {
    std::string key;
    nlohmann::json input;
    std::optional<std::filesystem::path> dotenv;
    bool no_dotenv = false;
};

// Runs `node_modules/.bin/tsx -e <script>` in the current directory, without
// a shell and with standard input closed; shows the child's standard error,
// then, when it succeeded, its standard output trimmed. A child that fails
// is the Api error "Local execution failed.".
Result<void> run_capability_locally(CommandContext& context, const LocalRun& run);

}  // namespace lmr::commands::workers
