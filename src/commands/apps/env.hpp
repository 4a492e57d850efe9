// `apps env`: the workers env flow for the app's worker. The app project
// file's environment is checked first, then the worker ID is taken from the
// argument or the app project file, so that the shared flow always gets one.
#pragma once

#include "commands/shared/env_command.hpp"

namespace lmr::commands::apps {

EnvHandlers apps_env_handlers();

}  // namespace lmr::commands::apps
