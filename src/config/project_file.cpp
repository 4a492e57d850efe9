/*
 * Loads and saves the project file as one WorkersLocalConfig record and also renders that record
 * as text. Loading and saving both find the file through resolve_workers_config_path, so the same
 * override leads them to the same file. Without an override they follow the current directory at
 * the time of the call.
 */
#include "config/project_file.hpp"

#include <system_error>

#include "config/config_file.hpp"
#include "config/environment_record.hpp"
#include "output/visible_controls.hpp"

template <>
struct lmr::records::EnumDecl<lmr::config::WorkersConfigVersion> {
    // One text for each enumerator, in the enumeration's order; a further version needs its text
    // at the matching position.
    static constexpr std::array<std::string_view, 1> wire = {"1"};
};

template <>
struct lmr::records::RecordDecl<lmr::config::WorkersLocalConfig> {
    using T = lmr::config::WorkersLocalConfig;
    static constexpr std::string_view name = "WorkersLocalConfig";
    static constexpr auto fields = std::tuple{
        field::required("version", &T::version),
        field::required("environment", &T::environment),
        field::optional("baseURL", &T::base_url).left_out(),
        field::optional("workspaceId", &T::workspace_id).also_key("spaceId"),
        field::optional("workerId", &T::worker_id),
    };
};

namespace lmr::config {

namespace fs = std::filesystem;

Result<fs::path> resolve_workers_config_path(const std::optional<fs::path>& override_path) {
    // Answered before the current directory is asked for, so a given override does not fail here
    // when that directory cannot be determined.
    if (override_path) return *override_path;
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    // On failure cwd is empty, and joining it would quietly yield the relative path workers.json.
    if (ec) return fail(CliError::io("Failed to determine current directory", Cause(ec.message())));
    return cwd / "workers.json";
}

Result<std::optional<WorkersLocalConfig>> load_workers_config(const std::optional<fs::path>& override_path) {
    auto path = resolve_workers_config_path(override_path);
    if (!path) return std::unexpected(path.error());
    return load_config_file<WorkersLocalConfig>(*path, output::shown_path(*path));
}

Result<void> save_workers_config(const std::optional<fs::path>& override_path, const WorkersLocalConfig& config) {
    auto path = resolve_workers_config_path(override_path);
    if (!path) return std::unexpected(path.error());
    // Passed twice below, where save_pending_login_at gives a file name and then a description.
    const std::string shown = output::shown_path(*path);
    return save_config_file(*path, shown, config, shown);
}

Step<std::string> write_workers_local_config_json(const WorkersLocalConfig& config) {
    return records::write_pretty(config);
}

Step<std::string> write_workers_local_config_line(const WorkersLocalConfig& config) {
    return records::write_compact(config);
}

}  // namespace lmr::config
