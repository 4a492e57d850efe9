// What the dispatcher hands a command that signs its requests with the
// stored token: the console, the token store, the environment and project
// file chosen at start-up, and the verbose flags.
#pragma once

#include "config/credentials.hpp"
#include "config/environment.hpp"
#include "config/token_store.hpp"
#include "output/console.hpp"

namespace lmr::commands {

struct CommandContext {
    output::Console& console;
    const config::TokenStore& tokens;
    config::Environment environment = config::Environment::Prod;
    config::ProjectFileOverride project_file;
    bool verbose = false;
    bool unsafe_verbose = false;
};

}  // namespace lmr::commands
