// The project file (workers.json, or app.json for apps commands) that ties a
// directory to an environment, a workspace and a worker.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "config/environment.hpp"
#include "error/cli_error.hpp"

namespace lmr::config {

// The project file's format version; "1" is the only one, and reading
// accepts nothing else (not even the number 1).
enum class WorkersConfigVersion : std::uint8_t { V1 };

struct WorkersLocalConfig {
    WorkersConfigVersion version = WorkersConfigVersion::V1;
    Environment environment = Environment::Prod;
    // Kept and written back; requests take their base URL elsewhere.
    std::optional<std::string> base_url;
    // Also read from the older key "spaceId". Empty counts as absent where
    // a workspace is resolved.
    std::optional<std::string> workspace_id;
    std::optional<std::string> worker_id;
};

// The override when given (unchanged, even relative), else workers.json in
// the current directory.
Result<std::filesystem::path> resolve_workers_config_path(const std::optional<std::filesystem::path>& override_path);

// Nothing when the file does not exist.
Result<std::optional<WorkersLocalConfig>> load_workers_config(const std::optional<std::filesystem::path>& override_path);

// Writes the whole record; no directory is created.
Result<void> save_workers_config(const std::optional<std::filesystem::path>& override_path,
                                 const WorkersLocalConfig& config);

// The file's text: pretty-printed, members in their fixed order, no final
// newline. Shared with the writer of a newly linked app.json.
Step<std::string> write_workers_local_config_json(const WorkersLocalConfig& config);
// The same record on one line, without white space.
Step<std::string> write_workers_local_config_line(const WorkersLocalConfig& config);

}  // namespace lmr::config
