/*
 * Takes the program from its argument words to an exit status. The experiment set is loaded first,
 * because it decides both which commands help shows and which ones are refused. Completion
 * requests are answered next; after that the command is gated by name, the full tree is parsed,
 * and the chosen action runs with a context built from the options and the project file. A step
 * that settles the run returns its status at once, so later steps may rely on the earlier ones
 * having passed. The experiment set, the project's environment and the update notice come through
 * StartupServices.
 */
#include "main/startup.hpp"

#include <cstdlib>

#include "cli/parser.hpp"
#include "cli/style.hpp"
#include "commands/apps/apps.hpp"
#include "commands/shared/command_context.hpp"
#include "main/top_level.hpp"
#include "commands/update/notice.hpp"
#include "completions/complete_request.hpp"
#include "error/report.hpp"
#include "config/project_file.hpp"
#include "main/root_command.hpp"
#include "output/visible_controls.hpp"

namespace lmr::main {

namespace {

// Writes what stopped the parse; gives the exit status.
int print_stop(const cli::ParseOutcome& outcome, output::Console& console) {
    // The outcome must not hold Matches: whatever is neither help nor version is taken as a usage
    // error by std::get, which throws on another alternative. Help and version go to standard
    // output with status 0, usage errors to standard error with status 2.
    if (const auto* help = std::get_if<cli::HelpRequest>(&outcome)) {
        (void)cli::write_styled(console.out, cli::render_help(help->path, help->kind), console.env);
        return 0;
    }
    if (const auto* version = std::get_if<cli::VersionRequest>(&outcome)) {
        (void)console.out.write(cli::render_version(version->path));
        return 0;
    }
    (void)cli::write_styled(console.err, std::get<cli::UsageError>(outcome).render(), console.env);
    return 2;
}

// Refuses a gated command whose experiment is off: the experiment error when
// the set could not be read, else the parser's unrecognized-subcommand error.
std::optional<int> check_command_gate(std::string_view name, const Experiments& experiments, output::Console& console) {
    for (const auto& gate : top_level_commands()) {
        // A name that is unknown, or listed without an experiment, matches no gate and ends in
        // nullopt; the parser then deals with it.
        if (gate.name != name || gate.experiment.empty()) continue;
        if (experiments.enabled.contains(gate.experiment)) return std::nullopt;
        // After a failed load the enabled set is empty, so every gated command arrives here and
        // shows the load error instead of claiming that the command does not exist.
        if (experiments.error) {
            report_error(console, *experiments.error, false);
            return experiments.error->exit_code();
        }
        // The refusal's path points at this root, so the root has to live until the text is
        // rendered.
        cli::Command root = build_root_command();
        cli::UsageError refusal{
            cli::UsageError::Kind::InvalidSubcommand, "unrecognized subcommand " + output::in_single_quotes(name), {}, {&root}};
        (void)cli::write_styled(console.err, refusal.render(), console.env);
        return 2;
    }
    return std::nullopt;
}

// Gates the top-level command that help, version output or a usage error
// belongs to.
std::optional<int> gate_stop(const cli::ParseOutcome& outcome, const Experiments& experiments, output::Console& console) {
    const cli::CommandPath* path = nullptr;
    if (const auto* help = std::get_if<cli::HelpRequest>(&outcome)) path = &help->path;
    if (const auto* version = std::get_if<cli::VersionRequest>(&outcome)) path = &version->path;
    if (const auto* error = std::get_if<cli::UsageError>(&outcome)) path = &error->path;
    // Entry 0 is the root and entry 1 the top-level command. For `lmr workers sync --help` the
    // name checked is "workers"; a path with the root alone belongs to no command and is not
    // gated.
    if (!path || path->size() < 2) return std::nullopt;
    return check_command_gate((*path)[1]->name(), experiments, console);
}

// Gates the command named on the line before any of its own arguments are
// looked at: a fresh root with the global options alone takes the first
// other word as the command. `help <command>` is gated like the command.
std::optional<int> precheck_command_gate(std::span<const std::string> argv, const Experiments& experiments,
                                         output::Console& console) {
    cli::Command fresh = cli::Command("lmr").external_subcommands();
    add_global_options(fresh);
    auto outcome = cli::parse(fresh, argv, console.env);
    const auto* matches = std::get_if<cli::Matches>(&outcome);
    // Help, version and usage errors from this small parse are not reported here. They let the
    // line through to the full parse, whose outcome is gated again.
    if (!matches || matches->subcommand_name().empty()) return std::nullopt;
    std::string_view name = matches->subcommand_name();
    if (name == "help") {
        // Only the first word that is not an option counts: in `lmr help workers sync` it is
        // "workers", and the words after it lie below that command.
        for (const auto& word : matches->unparsed()) {
            if (!word.starts_with('-')) return check_command_gate(word, experiments, console);
        }
        return std::nullopt;
    }
    return check_command_gate(name, experiments, console);
}

}  // namespace

cli::Command adjust_command_tree_for_experiments(const config::ExperimentSet& enabled) {
    cli::Command root = build_root_command();
    for (const auto& gate : top_level_commands()) {
        // Commands whose experiment is off stay in the tree, merely not revealed, so the parser
        // still accepts them. Refusing them is the work of check_command_gate.
        if (!gate.experiment.empty() && enabled.contains(gate.experiment)) unhide_subcommand(root, gate.name);
    }
    if (enabled.contains("apps")) commands::apps::reveal_apps(root);
    return root;
}

std::optional<std::filesystem::path> choose_project_file(const Cli& cli, bool is_apps) {
    if (is_apps) {
        // For apps an empty override counts as not given and falls back to app.json, relative to
        // the current directory. The workers branch below hands its value on as it stands and
        // gives nullopt when there is none.
        if (cli.apps_config_file && !cli.apps_config_file->empty()) return *cli.apps_config_file;
        return "app.json";
    }
    if (cli.workers_config_file) return *cli.workers_config_file;
    return std::nullopt;
}

config::Environment choose_environment(const Cli& cli, const std::optional<std::filesystem::path>& project_file,
                               const StartupServices& services) {
    // Precedence is the --env option or its variable, then the project file, then Prod. The
    // project file is not read for this when the option is given.
    if (cli.env) return *cli.env;
    return services.project_environment(project_file).value_or(config::Environment::Prod);
}

StartupServices config_services(const EnvVars& env) {
    StartupServices services;
    // Holds env by reference, so the EnvVars passed in must outlive the returned services. main
    // passes the console's own.
    services.load_experiments = [&env] { return config::load_experiments(env); };
    services.project_environment = [](const std::optional<std::filesystem::path>& path) -> std::optional<config::Environment> {
        auto project = config::load_workers_config(path);
        // A load that fails and one that finds no project both give no environment, without a
        // message, and choose_environment then settles on Prod.
        if (!project || !*project) return std::nullopt;
        return (*project)->environment;
    };
    services.update_notice = [](output::Console& console) {
        commands::update::run_update_notice(console, commands::update::system_notice_services(console.env));
    };
    return services;
}

int dispatch_command(std::span<const std::string> argv, output::Console& console, const StartupServices& services) {
    Experiments experiments;
    if (auto loaded = services.load_experiments()) {
        experiments.enabled = std::move(*loaded);
    } else {
        // The error is kept and not reported yet: commands that need no experiment run normally,
        // and only a gated one brings it up.
        experiments.error = std::move(loaded.error());
    }
    auto tree = [&] { return adjust_command_tree_for_experiments(experiments.enabled); };

    if (completions::answer_powershell_completion(console.env, console.out, tree)) return 0;
    if (auto status = completions::answer_env_completion(argv, console.env, console, tree)) return *status;
    if (auto status = precheck_command_gate(argv, experiments, console)) return *status;

    // The outcome's command paths point into this tree, so root must stay alive as long as outcome
    // is used.
    cli::Command root = tree();
    auto outcome = cli::parse(root, argv, console.env);
    auto* matches = std::get_if<cli::Matches>(&outcome);
    if (!matches) {
        // A pre-parse that failed (say, on a missing --verbose) checked no
        // command; help, version or an error inside a gated command must not
        // show it either.
        if (auto status = gate_stop(outcome, experiments, console)) return *status;
        return print_stop(outcome, console);
    }
    auto cli = read_root_command(*matches);
    if (!cli) {
        (void)print_note(console, "failed to parse CLI arguments: " + cli.error());
        std::abort();
    }
    std::string name(matches->subcommand_name());
    // Repeats the gate on the name the full parse settled on, because the precheck lets a line
    // through whenever its own parse yields no matches.
    if (auto status = check_command_gate(name, experiments, console)) return *status;

    const bool is_apps = cli->top_level->project == TopLevelCommand::Project::App;
    commands::CommandContext context(console);
    context.project_file = choose_project_file(*cli, is_apps);
    context.environment = choose_environment(*cli, context.project_file, services);
    context.verbose = cli->verbose;
    context.unsafe_verbose = cli->unsafe_verbose;
    context.program = argv.empty() ? std::string() : argv.front();
    context.command_words = cli->words;
    // Passes the function and not the adjusted tree, so a command that calls it gets a fresh tree
    // without the experiments' changes.
    context.command_tree = build_root_command;
    Result<void> result;
    // The override may come from LUMORA_WORKERS_CONFIG_FILE as well as from the option, so the
    // variable alone is enough to refuse an apps command; an empty value is not. The refusal goes
    // into result so that it is reported the same way as a failed action.
    if (is_apps && cli->workers_config_file && !cli->workers_config_file->empty()) {
        result = fail(CliError::with_hint(CliError::usage("The workers config override cannot be used with apps commands."),
                                          "Use --apps-config-file or LUMORA_APPS_CONFIG_FILE to select the app config."));
    } else {
        result = cli->action(context);
    }
    if (!result) {
        report_error(console, result.error(), cli->verbose);
        return result.error().exit_code();
    }
    // Reached only after a successful action, and only for commands whose table line asks for it.
    // The second test matters because calling an empty std::function throws.
    if (cli->top_level->update_notice && services.update_notice) services.update_notice(console);
    return 0;
}

}  // namespace lmr::main
