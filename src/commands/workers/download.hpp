// `workers download`: a deployed worker's stored source recovered into a new
// or empty directory, as a project that can be deployed again.
#pragma once

#include <filesystem>

#include "cli/command.hpp"
#include "commands/shared/command_context.hpp"
#include "commands/workers/deploy/command.hpp"

namespace lmr::commands::workers {

// The download grammar with its handler mounted.
void add_workers_download_command(cli::Command& command);

Result<void> run_workers_download(CommandContext& context, const DownloadArgs& args);

// A project-file path that stays inside the project: relative, and each
// component a plain name or "." (no "..", no drive prefix, no backslash).
bool is_project_relative_config_path(const std::filesystem::path& path);

}  // namespace lmr::commands::workers
