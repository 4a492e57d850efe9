// Running a parsed `lmr tabrix` command: the checks that need no service
// first, then the credentials, the client and the command group.
#pragma once

#include "commands/tabrix/run_support.hpp"
#include "commands/tabrix/tabrix_command.hpp"
#include "config/credentials.hpp"
#include "config/environment.hpp"
#include "config/token_store.hpp"

namespace lmr::commands::tabrix {

struct TabrixRunContext {
    output::Console& console;
    const config::TokenStore& tokens;
    config::Environment environment = config::Environment::Prod;
    config::ProjectFileOverride project_file;
    bool verbose = false;
    bool unsafe_verbose = false;
    const Confirm& confirm;
};

// The declaration file of plan and apply, and the arguments of a new column
// or view property, checked without the service.
Result<void> check_tabrix_command_locally(const TabrixCommand& command);

Result<void> run_tabrix_command(const TabrixCommand& command, const TabrixRunContext& context);

// `tabrix status`: the store's status in the output mode, then with
// `--check` a failure unless it is ready.
Result<void> run_tabrix_status(const StatusArgs& args, const TabrixServices& services);

}  // namespace lmr::commands::tabrix
