// `lmr apps`: app projects (app.json). `new`, `link`, `deploy`, `env` and
// `workflows`; the group is hidden until the apps experiment is on.
#pragma once

#include "cli/command.hpp"

namespace lmr::commands::apps {

void build_apps_subcommands(cli::Command& apps);

// The tree's adjustments once the apps experiment is on: the app-config
// option shown, and `apps env` worded for apps.
void reveal_apps(cli::Command& root);

}  // namespace lmr::commands::apps
