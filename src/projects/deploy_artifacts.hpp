// What a deploy uploads: the project's source archive, or with a local
// build the bundle of its build output and production dependencies.
#pragma once

#include "base/env.hpp"
#include "error/cli_error.hpp"
#include "projects/source_archive.hpp"

namespace lmr::output {
struct Console;
}

namespace lmr::projects {

// Without `local_build`, the source archive of the current directory (the
// app flag off, no project file); with it, `no_git` has no effect, and
// `env` tells where the production install runs.
Result<DeployArtifacts> prepare_deploy_artifacts(output::Console& console, const EnvVars& env, bool local_build,
                                                 bool no_git);

}  // namespace lmr::projects
