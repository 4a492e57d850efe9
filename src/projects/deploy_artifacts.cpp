#include "projects/deploy_artifacts.hpp"

#include "commands/shared/handler.hpp"

namespace lmr::projects {

Result<DeployArtifacts> prepare_deploy_artifacts(output::Console& console, bool local_build, bool no_git) {
    if (local_build) return fail(commands::not_yet_available_error("lmr workers deploy --local-build"));
    return pack_source_archive(console, no_git, false, std::nullopt);
}

}  // namespace lmr::projects
