#include "commands/experiments.hpp"

#include <algorithm>

#include "commands/shared/subcommand_choice.hpp"
#include "config/experiments.hpp"
#include "config/global_config.hpp"
#include "error/report.hpp"

namespace lmr::commands {

namespace {

cli::Command name_command(cli::Text name, cli::Text about) {
    return cli::Command(std::move(name))
        .about(std::move(about))
        .arg(cli::Arg::positional("name").value_name("NAME").help("Experiment name").required());
}

}  // namespace

void build_experiments_subcommands(cli::Command& experiments) {
    experiments.add_subcommand(name_command("enable", "Enable an experiment"));
    experiments.add_subcommand(name_command("disable", "Disable an experiment"));
}

ExperimentsCommand read_experiments_command(const cli::Matches& m) {
    const cli::Matches* sub = chosen_subcommand(m);
    if (!sub) return {};
    auto action =
        m.subcommand_name() == "disable" ? ExperimentsCommand::Action::Disable : ExperimentsCommand::Action::Enable;
    return {action, sub->required<std::string>("name")};
}

Result<void> run_experiments_command(output::Console& console, const ExperimentsCommand& command) {
    // An unknown name is refused before config.json is even read.
    if (auto known = config::parse_experiment(command.name); !known) return std::unexpected(known.error());
    auto config = config::load_config(console.env);
    if (!config) return std::unexpected(config.error());
    auto& list = config->experiments;

    if (command.action == ExperimentsCommand::Action::Enable) {
        if (std::find(list.begin(), list.end(), command.name) == list.end()) {
            list.push_back(command.name);
            if (auto saved = config::save_config(console.env, *config); !saved) return saved;
        }
        print_success(console, "Experiment \"" + command.name + "\" enabled");
        return {};
    }
    std::erase(list, command.name);
    // Written even when nothing changed, so the file exists afterwards.
    if (auto saved = config::save_config(console.env, *config); !saved) return saved;
    print_success(console, "Experiment \"" + command.name + "\" disabled");
    return {};
}

}  // namespace lmr::commands
