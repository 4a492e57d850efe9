// `lmr apps`: app projects (app.json). Declared ahead of its handlers: `env`
// for its grammar shared with `workers env`, `link` for its completer. Each
// subcommand answers that it is not available yet.
#pragma once

#include "cli/command.hpp"

namespace lmr::commands::apps {

void build_apps_subcommands(cli::Command& apps);

// The tree's adjustments once the apps experiment is on: the app-config
// option shown, and `apps env` worded for apps.
void reveal_apps(cli::Command& root);

}  // namespace lmr::commands::apps
