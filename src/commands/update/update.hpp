// `lmr update`: compares the program with the latest release and, on a
// terminal, downloads the release archive with its checksum, verifies it and
// puts the new executable in place of the running one.
#pragma once

#include <functional>
#include <string>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "commands/update/notice.hpp"
#include "error/cli_error.hpp"
#include "output/console.hpp"

namespace lmr::commands::update {

struct UpdateArgs {
    bool json = false;
    bool plain = false;
    bool force = false;
};

void add_update_args(cli::Command& update);

struct UpdateServices {
    // The latest released version.
    std::function<Result<std::string>()> fetch_latest;
    std::string install_base_url;
    UnixClock clock;
    // Whether a Node package manager manages this installation.
    std::function<bool()> is_package_manager_install;
};
UpdateServices system_update_services(const EnvVars& env);

Result<void> run_update_command(output::Console& console, const UpdateArgs& args, bool verbose,
                                const UpdateServices& services);

}  // namespace lmr::commands::update
