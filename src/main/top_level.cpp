#include "main/top_level.hpp"

#include <type_traits>

#include "cli/help_text.hpp"
#include "commands/api/run.hpp"
#include "ids/value_parsers.hpp"
#include "cli/help.hpp"
#include "commands/debug.hpp"
#include "commands/doctor/doctor.hpp"
#include "commands/shared/env_help.hpp"
#include "commands/shared/subcommand_choice.hpp"
#include "completions/completers.hpp"
#include "config/token_store.hpp"
#include "main/root_command.hpp"
#include "platform/stdin.hpp"

namespace lmr::main {

namespace {

using cli::Arg;
using cli::Command;

std::string datasources_after_long_help() {
    std::string out = cli::help_heading("Examples:");
    out += "\n  lmr datasources query <url-or-data-source-id>"
           "\n  lmr datasources query <url-or-data-source-id> --limit 50"
           "\n  lmr datasources query <url-or-data-source-id> --start-cursor <cursor> --json"
           "\n  lmr datasources query <url-or-data-source-id> --filter '{\"property\":\"Done\",\"checkbox\":{\"equals\":true}}'"
           "\n  lmr datasources resolve <database-id>"
           "\n  lmr datasources resolve <database-id> --json"
           "\n\n";
    out += cli::help_heading("Notes:");
    out += "\n  `lmr datasources query` accepts a data source ID, a database ID, or a Lumora URL. Database IDs and URLs "
           "resolve to the database's single data source."
           "\n  A database can hold multiple data sources; use `lmr datasources resolve <database-id>` to list them, then "
           "query one by ID."
           "\n\n";
    out += commands::public_api_env_vars_help();
    return out;
}

std::string logout_after_long_help() {
    return cli::env_vars_help({{"LUMORA_ENV", "Environment to target: local, dev, stg, prod (same as --env)"}}, 23);
}

std::string configuration_after_long_help() {
    return cli::env_vars_help(
        {
            {"LUMORA_ENV", "Environment to target: local, dev, stg, prod (same as --env)"},
            {"LUMORA_HOME", "Override config directory path"},
            {"LUMORA_KEYRING", "Set to 0 to use file-based auth (~/.config/lumora/auth.json) instead of OS keychain"},
            {"XDG_CONFIG_HOME", "XDG base directory for config (fallback)"},
        },
        23);
}

std::string tabrix_after_long_help() {
    std::string out = cli::help_heading("Scope:");
    out += "\n  A narrow control surface over Lumora Tabrix for scripts and agents:"
           "\n  workspace status, name-addressed table declarations, schema and view"
           "\n  inspection, column and view-property management, table indexes, and row"
           "\n  reads. There is no SQL and no single-row write; `rows import` is the only"
           "\n  command that writes row data."
           "\n\n";
    out += cli::help_heading("Alpha Access:");
    out += "\n  The command is unrecognized until the local experiment is enabled:"
           "\n"
           "\n    lmr experiments enable tabrix"
           "\n"
           "\n  Agent environments may instead set LUMORA_CLI_EXPERIMENTS=tabrix, which"
           "\n  overrides the user config. Local enablement never grants server access;"
           "\n  the workspace also needs the tabrix feature gate."
           "\n\n";
    out += cli::help_heading("Output:");
    out += "\n  Structured commands print human tables on a terminal, tab-separated"
           "\n  records with --plain, and stable pretty-printed JSON with --json. Piped"
           "\n  output defaults to --plain. Data goes to stdout; confirmations,"
           "\n  continuation hints, and errors go to stderr."
           "\n\n";
    out += cli::env_vars_help({
        {"LUMORA_API_TOKEN", "API token for authentication (overrides keychain)"},
        {"LUMORA_BASE_URL", "Base URL for Tabrix requests (default varies by --env)"},
        {"LUMORA_CLI_EXPERIMENTS", "Experiments to enable; set to tabrix to enable this alpha (overrides user config)"},
        {"LUMORA_ENV", "Environment to target: local, dev, stg, prod (same as --env)"},
        {"LUMORA_KEYRING", "Set to 0 to use file-based auth (~/.config/lumora/auth.json) instead of OS keychain"},
        {"LUMORA_WORKERS_CONFIG_FILE", "Path to workers.json config file (same as --workers-config-file)"},
        {"LUMORA_WORKSPACE_ID", "Workspace ID to operate on (overrides config default)"},
    });
    return out;
}

// A command whose grammar lands with its own group: it keeps whatever it is
// given, and its handler says it is not available yet.
Command pending(cli::Text name) { return Command(std::move(name)).accepts_any_args(); }

// A group command whose subcommands land later; given nothing it shows its help.
Command pending_group(cli::Text name) { return pending(std::move(name)).help_when_bare(); }

// The subcommands of `apps`; `env` is declared ahead of the rest for its
// shared grammar.
void build_apps_subcommands(Command& apps) {
    Command env = Command("env").about("Manage app environment variables").requires_subcommand();
    commands::build_env_subcommands(env);
    apps.add_subcommand(pending("new").about("Initialize a new app project").hidden_alias("init"));
    apps.add_subcommand(pending("link")
                            .about("Link this directory to an existing app")
                            // Declared ahead of the rest of its grammar for its completer.
                            .arg(Arg::option("workspace_id")
                                     .help("Workspace ID (select from signed-in workspaces if omitted)")
                                     .parse_with(ids::parse_workspace_id_arg)
                                     .completer(completions::complete_signed_in_workspace_ids)));
    apps.add_subcommand(pending("deploy").about("Deploy an app (create or update)"));
    apps.add_subcommand(std::move(env));
    apps.add_subcommand(pending_group("workflows").about("Manage app workflows"));
}

void build_datasources_subcommands(Command& datasources) {
    datasources.set_after_long_help(datasources_after_long_help());
    datasources.add_subcommand(pending("query").about("Query pages in a data source"));
    datasources.add_subcommand(pending("resolve").about("Resolve a Lumora database ID to its data source IDs"));
}

void build_tools_subcommands(Command& tools) {
    Command call = Command("call").about("Call an Vantro tool");
    commands::tools::add_tools_call_args(call);
    Command list = Command("list").alias("ls").about("List available Vantro tools");
    commands::tools::add_tools_list_args(list);
    tools.add_subcommand(std::move(call));
    tools.add_subcommand(std::move(list));
}

void add_logout_args(Command& logout) {
    logout.set_after_long_help(logout_after_long_help());
    logout.add_arg(Arg::flag("all_environments").help("Log out of all environments").hidden());
}

void set_configuration_help(Command& command) { command.set_after_long_help(configuration_after_long_help()); }

void set_tabrix_help(Command& tabrix) { tabrix.set_after_long_help(tabrix_after_long_help()); }

std::string words_of(const cli::Matches& top, std::string_view name) {
    std::string words = "lmr " + std::string(name);
    for (const cli::Matches* m = top.subcommand(); m; m = m->subcommand()) words += " " + std::string(m->command().name());
    return words;
}

// A group whose only declared subcommand so far is `env` (apps).
std::variant<NotYetAvailable, commands::EnvCommand> read_env_or_pending(const cli::Matches& m, std::string_view name) {
    if (m.subcommand_name() == "env" && m.subcommand()) return commands::read_env_command(*m.subcommand());
    return NotYetAvailable{words_of(m, name)};
}

Result<void> not_yet_available(const NotYetAvailable& command) {
    return fail(CliError::message_only("`" + command.command + "` is not yet available in this build."));
}

// The long help of `tools call`, from the whole tree.
std::string tools_call_help() {
    cli::Command root = build_root_command();
    const cli::Command* tools = root.find_subcommand("tools");
    const cli::Command* call = tools ? tools->find_subcommand("call") : nullptr;
    if (!call) return {};
    return cli::render_help({&root, tools, call}, cli::HelpKind::Long);
}

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// Each command is declared by its header alone; the rest of it is built
// only when a run needs it (see cli::Command::deferred), so that a run pays
// for the one branch it takes.
void build_top_level_commands(Command& root) {
    root.add_subcommand(Command("api").about("Call the public Lumora API (beta)").deferred(commands::api_command::build_api_command));
    root.add_subcommand(Command("auth")
                            .about("Inspect authentication credentials")
                            .requires_subcommand()
                            .deferred(commands::build_auth_subcommands));
    root.add_subcommand(
        Command("datasources").about("Manage data sources").requires_subcommand().deferred(build_datasources_subcommands));
    root.add_subcommand(pending_group("files").about("Manage file uploads (beta)"));
    root.add_subcommand(pending_group("pages").about("Manage pages"));
    root.add_subcommand(pending_group("lumora-as-code").about("Manage Lumora-as-Code projects (alpha). Not publicly available"));
    root.add_subcommand(Command("tools").about("Vantro tools").hidden().requires_subcommand().deferred(build_tools_subcommands));
    root.add_subcommand(Command("login").about("Log in to Lumora").deferred(commands::add_login_args));
    root.add_subcommand(Command("logout").about("Log out of Lumora").deferred(add_logout_args));
    root.add_subcommand(Command("whoami").about("Show the authenticated Lumora user").deferred(commands::add_whoami_args));
    root.add_subcommand(
        Command("completions").about("Generate shell completions").hidden().deferred(completions::add_completions_args));
    root.add_subcommand(Command("debug").about("Print debug information").hidden().deferred(set_configuration_help));
    root.add_subcommand(
        Command("doctor").about("Check the health of your Lumora CLI setup").deferred(set_configuration_help));
    root.add_subcommand(Command("experiments")
                            .about("Manage experimental features")
                            .hidden()
                            .requires_subcommand()
                            .deferred(commands::build_experiments_subcommands));
    root.add_subcommand(Command("nuke")
                            .about("Remove all Lumora CLI data (keychain tokens, config, workspace cache)")
                            .hidden()
                            .deferred(commands::add_nuke_args));
    root.add_subcommand(Command("update").about("Update lmr to the latest version").deferred(commands::update::add_update_args));
    root.add_subcommand(pending_group("skills").about("Manage skills (alpha)").hidden());
    root.add_subcommand(
        Command("apps").about("Manage apps (experimental)").hidden().requires_subcommand().deferred(build_apps_subcommands));
    root.add_subcommand(Command("workers")
                            .about("Manage workers (Beta)")
                            .requires_subcommand()
                            .deferred(commands::workers::build_workers_subcommands));
    root.add_subcommand(pending_group("tabrix").about("Manage Lumora Tabrix (alpha)").hidden().deferred(set_tabrix_help));
}

std::expected<CliCommand, std::string> read_cli_command(std::string_view name, const cli::Matches& m) {
    if (name == "api") return commands::api_command::read_api_command(m);
    if (name == "auth") return commands::read_auth_command(m);
    if (name == "tools") {
        const cli::Matches* sub = commands::chosen_subcommand(m);
        if (!sub) return commands::tools::ToolsCommand{};
        if (m.subcommand_name() == "call") return commands::tools::ToolsCommand(commands::tools::read_tools_call_args(*sub));
        return commands::tools::ToolsCommand(commands::tools::read_tools_list_args(*sub));
    }
    if (name == "login") return commands::read_login_command(m);
    if (name == "logout") return commands::LogoutArgs{.all_environments = m.flag("all_environments")};
    if (name == "whoami") return commands::read_whoami_args(m);
    if (name == "completions") return completions::read_completions_args(m);
    if (name == "debug") return DebugArgs{};
    if (name == "doctor") return DoctorArgs{};
    if (name == "experiments") return commands::read_experiments_command(m);
    if (name == "nuke") return commands::read_nuke_args(m);
    if (name == "update") return commands::update::read_update_args(m);
    if (name == "apps") return AppsCommand{read_env_or_pending(m, name)};
    if (name == "workers") return WorkersCommand{commands::workers::read_workers_command(m), words_of(m, name)};
    for (std::string_view pending_name : {"datasources", "files", "pages", "lumora-as-code", "skills", "tabrix"}) {
        if (name == pending_name) return NotYetAvailable{words_of(m, name)};
    }
    return std::unexpected("the subcommand '" + std::string(name) + "' wasn't recognized");
}

Result<void> run_cli_command(const CliCommand& command, const RunContext& context) {
    auto group = [](const auto& choice, std::string mount) {
        return std::visit(Overloaded{[](const NotYetAvailable& c) { return not_yet_available(c); },
                                     [&](const commands::EnvCommand&) { return not_yet_available({std::move(mount)}); }},
                          choice);
    };
    output::Console& console = context.console;
    const config::TokenStore tokens(console.env);
    const commands::CommandContext service_context{console,           tokens,          context.environment,
                                                   context.project_file, context.verbose, context.unsafe_verbose};
    return std::visit(
        Overloaded{
            [](const NotYetAvailable& c) { return not_yet_available(c); },
            [&](const commands::AuthCommand& c) {
                return commands::print_auth_token(console, tokens, context.environment, context.project_file, c.token);
            },
            [&](const commands::tools::ToolsCommand& c) {
                return commands::tools::run_tools_command({service_context, tools_call_help, platform::read_all_stdin}, c);
            },
            [&](const commands::LoginCommand& c) {
                return commands::run_login_command({console, tokens, context.environment, context.project_file,
                                                    commands::system_login_services(console)},
                                                   c);
            },
            [&](const commands::LogoutArgs& args) {
                return commands::run_logout_command(console, tokens, context.environment, args);
            },
            [&](const commands::WhoamiArgs& args) {
                return commands::run_whoami_command(service_context, args);
            },
            [&](const completions::CompletionsArgs& args) {
                return completions::run_completions_command(args.shell, context.console.out, context.program);
            },
            [&](const DebugArgs&) -> Result<void> {
                commands::run_debug_command(console, tokens, context.project_file, context.environment);
                return {};
            },
            [&](const DoctorArgs&) -> Result<void> {
                commands::doctor::run_doctor_command(console, tokens, context.environment, context.project_file,
                                                     commands::doctor::system_doctor_services(console));
                return {};
            },
            [&](const commands::ExperimentsCommand& c) { return commands::run_experiments_command(console, c); },
            [&](const commands::NukeArgs& args) {
                return commands::run_nuke_command(console, tokens, args, commands::terminal_confirm(console));
            },
            [&](const commands::update::UpdateArgs& args) {
                return commands::update::run_update_command(console, args, context.verbose,
                                                            commands::update::system_update_services(console.env));
            },
            [&](const AppsCommand& c) { return group(c.choice, "lmr apps env"); },
            [](const WorkersCommand& c) { return not_yet_available({c.words}); },
            [&](const commands::api_command::Args& args) {
                return commands::api_command::run_api_command(
                    args, {.console = context.console,
                           .environment = context.environment,
                           .project_file = context.project_file,
                           .verbose = context.verbose,
                           .unsafe_verbose = context.unsafe_verbose,
                           .stdin_source = commands::api_command::StdinSource::process(context.console.stdin_terminal),
                           .build_root = build_root_command});
            },
        },
        command);
}

}  // namespace lmr::main
