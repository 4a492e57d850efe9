// The program from process start to exit status: experiments, completion
// requests, the experiment gate, the parse, the project file and the
// environment, then the dispatch of the chosen command and the report of
// its failure.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "config/environment.hpp"
#include "config/experiments.hpp"
#include "error/cli_error.hpp"
#include "output/console.hpp"

namespace lmr::main {

// The enabled experiments; empty, with the error kept, when they cannot be read.
struct Experiments {
    config::ExperimentSet enabled;
    std::optional<CliError> error;
};

// What start-up needs of the configuration, handed in so that tests can fake it.
struct StartupServices {
    // The enabled experiment names, or why they cannot be read.
    std::function<Result<config::ExperimentSet>()> load_experiments;
    // The `environment` of the project file at `path` (absent: the default
    // workers.json lookup); nothing when there is no readable project file.
    std::function<std::optional<config::Environment>(const std::optional<std::filesystem::path>& path)> project_environment;
    // The update notice after a successful command; none in tests that
    // leave it out.
    std::function<void(output::Console& console)> update_notice;
};

// The root tree with the commands and the option of the enabled experiments revealed.
cli::Command adjust_command_tree_for_experiments(const config::ExperimentSet& enabled);

struct Cli;

// The project file: for `apps` the app configuration (the option or its
// variable when not empty, else app.json); for the others the workers
// override as given, absent without one.
std::optional<std::filesystem::path> choose_project_file(const Cli& cli, bool is_apps);

// --env (or LUMORA_ENV), else the project file's environment, else prod.
config::Environment choose_environment(const Cli& cli, const std::optional<std::filesystem::path>& project_file,
                               const StartupServices& services);

// The configuration's own services.
StartupServices config_services(const EnvVars& env);

// Runs the whole invocation (`argv` starts with the program name) and gives
// the exit status.
int dispatch_command(std::span<const std::string> argv, output::Console& console, const StartupServices& services);

}  // namespace lmr::main
