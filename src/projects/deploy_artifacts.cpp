#include "projects/deploy_artifacts.hpp"

#include <filesystem>
#include <system_error>

#include "projects/local_build.hpp"

namespace lmr::projects {

Result<DeployArtifacts> prepare_deploy_artifacts(output::Console& console, const EnvVars& env, bool local_build,
                                                 bool no_git) {
    if (!local_build) return pack_source_archive(console, no_git, false, std::nullopt);
    std::error_code ec;
    std::filesystem::path project_dir = std::filesystem::current_path(ec);
    if (ec) return fail(CliError::io("Failed to determine current directory", Cause(ec.message())));
    // The project is the directory the process runs in, opened once: its
    // path is never looked up again.
    auto project = OpenedDir::open_current(project_dir);
    if (!project) return fail(CliError::io("Failed to determine current directory", std::move(project.error())));
    return build_local_bundle(console, env, *project);
}

}  // namespace lmr::projects
