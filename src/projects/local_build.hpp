// A deploy that builds on this machine: the project's build script run by
// npm or pnpm, the production dependencies installed afresh in a temporary
// directory (or, for projects that use local packages, the existing
// node_modules taken as it is), and the bundle of both.
#pragma once


#include "base/env.hpp"
#include "error/cli_error.hpp"
#include "projects/opened_dir.hpp"
#include "projects/source_archive.hpp"

namespace lmr::output {
struct Console;
}

namespace lmr::projects {

// pnpm exactly when the project open as `project` holds a regular file
// pnpm-lock.yaml.
Result<bool> uses_pnpm(int project);

// True when a link below the directory open as `node_modules` leads out of
// it, links followed (see leads_within).
Result<bool> node_modules_links_outside(int node_modules);

// Builds the project opened as `project` and packs its bundle, with the
// "Building locally..." and "Packing bundle..." spinners on standard error.
// The build runs in the directory opened, and the project's files (the
// lockfiles, package.json, dist, node_modules, the manifest) are reached
// through its descriptor, never by its path. Nothing runs when the cache
// directory, where the install runs, is one another user could change.
Result<DeployArtifacts> build_local_bundle(output::Console& console, const EnvVars& env, const OpenedDir& project);

}  // namespace lmr::projects
