/*
 * Adds an experiment's name to the list in the config file or takes it out. Both subcommands come
 * from one builder, and both run functions lead to `switch_experiment`, which checks the name,
 * loads the config, changes the list, saves it and then prints the success line. A step that fails
 * returns its error, so the success line is not printed after a failed save.
 */
#include "commands/experiments.hpp"

#include <algorithm>

#include "commands/shared/handler.hpp"
#include "config/experiments.hpp"
#include "config/global_config.hpp"
#include "error/report.hpp"

namespace lmr::commands {

namespace {

enum class Switch { Enable, Disable };

// The required positional is bound to `ExperimentArgs::name`, which is how the name typed by the
// user reaches `run`.
cli::Command name_command(cli::Text name, cli::Text about, Result<void> (*run)(CommandContext&, const ExperimentArgs&)) {
    return cli::Command(std::move(name))
        .about(std::move(about))
        .arg(cli::Arg::positional("name").value_name("NAME").help("Experiment name").required().bind(&ExperimentArgs::name))
        .runs(handler(run));
}

// Declared ahead because the run functions below call it before its definition in the second
// unnamed namespace; the signatures must stay identical.
Result<void> switch_experiment(output::Console& console, Switch action, const std::string& name);

}  // namespace

void build_experiments_subcommands(cli::Command& experiments) {
    experiments.set_subcommand_required();
    experiments.add_subcommand(name_command("enable", "Enable an experiment", run_experiments_enable));
    experiments.add_subcommand(name_command("disable", "Disable an experiment", run_experiments_disable));
}

Result<void> run_experiments_enable(CommandContext& context, const ExperimentArgs& args) {
    return switch_experiment(context.console, Switch::Enable, args.name);
}

Result<void> run_experiments_disable(CommandContext& context, const ExperimentArgs& args) {
    return switch_experiment(context.console, Switch::Disable, args.name);
}

namespace {

Result<void> switch_experiment(output::Console& console, Switch action, const std::string& name) {
    const ExperimentArgs command{name};
    // An unknown name is refused before config.json is even read.
    if (auto known = config::parse_experiment(command.name); !known) return std::unexpected(known.error());
    auto config = config::load_config(console.env);
    if (!config) return std::unexpected(config.error());
    auto& list = config->experiments;

    if (action == Switch::Enable) {
        // A name already in the list is neither added twice nor saved again, yet success is still
        // reported.
        if (std::find(list.begin(), list.end(), command.name) == list.end()) {
            list.push_back(command.name);
            if (auto saved = config::save_config(console.env, *config); !saved) return saved;
        }
        print_success(console, "Experiment \"" + command.name + "\" enabled");
        return {};
    }
    // Removes every entry equal to the name, so duplicates go together, and an absent name leaves
    // the list as it was.
    std::erase(list, command.name);
    // Written even when nothing changed, so the file exists afterwards.
    if (auto saved = config::save_config(console.env, *config); !saved) return saved;
    print_success(console, "Experiment \"" + command.name + "\" disabled");
    return {};
}

}  // namespace

}  // namespace lmr::commands
