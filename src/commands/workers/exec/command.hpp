// The options of `workers exec`: run one capability, on the service or
// locally.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "cli/command.hpp"
#include "commands/shared/command_context.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::workers {

struct ExecArgs {
    std::string key{};
    // The input as typed; read as JSON by the command.
    std::optional<std::string> data{};
    bool stream = false;
    bool local = false;
    std::optional<std::string> worker_id{};
    std::optional<std::filesystem::path> dotenv{};
    bool no_dotenv = false;

    bool operator==(const ExecArgs&) const = default;
};

void add_workers_exec_args(cli::Command& command);

// Runs the capability on the service (streamed with `stream`), or with
// `local` from the project in the current directory, contacting no service.
Result<void> run_workers_exec(CommandContext& context, const ExecArgs& args);

}  // namespace lmr::commands::workers
