// The saved state of an as-code project: which record the service created
// for each resourceId of the script, and which workspace the state belongs
// to. One file per environment, workspace and state name under the
// configuration directory, or any file the user names with --state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/env.hpp"
#include "config/environment.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::lumora_as_code {

// resourceId to the service's pointer (kept exactly as received); the keys,
// like every JSON object here, in byte order.
using PointerMap = std::map<std::string, nlohmann::json>;
// Record kind to how many were created.
using RecordCounts = std::map<std::string, std::uint64_t>;

struct StateMeta {
    std::string workspace_id;
    std::uint64_t last_applied_at_ms = 0;
    std::optional<std::string> last_script;
    RecordCounts created_record_counts;
    bool operator==(const StateMeta&) const = default;
};

struct AsCodeState {
    PointerMap resource_pointers;
    std::optional<StateMeta> meta;
    bool operator==(const AsCodeState&) const = default;
};

// One state file found by list_saved_states.
struct SavedStateEntry {
    std::string name;
    // The name of the directory that holds the file.
    std::string workspace_id;
    std::filesystem::path path;
    AsCodeState state;
};

// A path as data (a state file's last script, JSON, plain output): bytes
// that are not text become U+FFFD. A line on the console names a path
// through output::shown_path instead.
std::string display_path(const std::filesystem::path& path);

// Letters, digits, '.', '_' and '-' only, at least one.
Result<void> validate_state_name(std::string_view name);

// <config dir>/lumora-as-code/<env>/<workspace>/<name>.json; the workspace ID
// must be usable as one directory name. The name is the caller's to check.
Result<std::filesystem::path> state_file_path(const EnvVars& env, config::Environment environment,
                                              std::string_view workspace_id, std::string_view name);

// The state in a file's text, older mapping members migrated.
Result<AsCodeState> parse_state_file(std::string_view text, const std::filesystem::path& path);
// Nothing when the file does not exist.
Result<std::optional<AsCodeState>> load_state_file(const std::filesystem::path& path);

// The file form of a state, as saved and as `state show --json` prints it.
nlohmann::json serialize_state_file(const AsCodeState& state);
// Where a state file is kept, which decides the rights of the directories
// made for it: below the program's own configuration directory (made the
// user's alone), or at a path the user gave (made as the umask says).
enum class StatePlace { ConfigDir, Given };
// Written whole or not at all: a run killed part-way leaves the old file.
Result<void> save_state_file(const std::filesystem::path& path, const AsCodeState& state,
                             StatePlace place = StatePlace::Given);

// The previous pointers with the new ones put over them, and the new meta.
AsCodeState merge_state(const AsCodeState& previous, const PointerMap& pointers, StateMeta meta);

// "<name> (<id>)" for a signed-in workspace with a recorded name, else the ID.
std::string state_workspace_label(const EnvVars& env, config::Environment environment, std::string_view workspace_id);

// Every readable state of the environment, in the order the directories
// were read. Unparsable or unmigratable files are skipped.
Result<std::vector<SavedStateEntry>> list_saved_states(const EnvVars& env, config::Environment environment);

}  // namespace lmr::commands::lumora_as_code
