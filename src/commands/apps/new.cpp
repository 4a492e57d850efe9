/*
 * Creates an app project from a cookbook template. run_apps_new picks the code host from the
 * environment and calls create_app_project, which turns the branch setting into a full ref,
 * settles the directory, works out the archive and template folder, and passes it all to the
 * shared project creator as one request. The branch is checked first, so a bad setting fails
 * before the user is asked for a directory.
 */
#include "commands/apps/new.hpp"

#include "cli/help_text.hpp"
#include "cli/matches.hpp"
#include "commands/shared/handler.hpp"
#include "commands/shared/project_services.hpp"
#include "projects/new_project.hpp"

namespace lmr::commands::apps {

namespace {

constexpr std::string_view kDefaultAppTemplate = "apps-default";

// The text is kept as typed, leading spaces and all; only nothing is refused.
std::expected<std::any, std::string> parse_template_name(std::string_view text) {
    if (text.empty()) return std::unexpected(std::string("a value is required but none was supplied"));
    return std::any(std::string(text));
}

}  // namespace

cli::Command apps_new_command() {
    cli::Command command = cli::Command("new").about("Initialize a new app project").hidden_alias("init");
    add_new_project_args<NewArgs>(command, "Directory to create the app project in", "pnpm");
    // The flag also turns installing on when the request is built, which is why it cannot be
    // combined with --no-install.
    command.add_arg(cli::Arg::flag("pnpm")
                        .help("Install dependencies with pnpm")
                        .conflicts_with("no_install")
                        .bind(&NewArgs::pnpm));
    command.add_arg(cli::Arg::option("template")
                        .value_name("TEMPLATE")
                        .help("Cookbook template name (default: apps-default)")
                        .value_parser(parse_template_name)
                        .bind(&NewArgs::template_name));
    // The second argument is the variable name's length plus two, here 22 + 2 = 24. The name is
    // spelled out twice, so a rename has to change both.
    command.set_after_long_help(cli::env_vars_help(
        {{"LUMORA_COOKBOOK_BRANCH", "lumora-cookbook branch containing the app template (default: main)"}},
        std::string_view("LUMORA_COOKBOOK_BRANCH").size() + 2));
    // No app-file check: a new project has no app file yet.
    command.set_runs(handler(run_apps_new));
    return command;
}

// Unset gives "refs/heads/main", but a value that is set and empty is refused, not replaced by the
// default. "-x", "a..b", "a//b" and "x/" are refused too.
Result<std::string> resolve_cookbook_branch(const std::optional<std::string>& value) {
    const std::string branch = value.value_or("main");
    // The empty test must stay first: || stops at the first true operand, and front() and back()
    // are undefined on an empty string.
    const bool refused = branch.empty() || branch.front() == '-' || branch.front() == '/' || branch.back() == '.' ||
                         branch.back() == '/' || branch.find("..") != std::string::npos ||
                         branch.find("@{") != std::string::npos || branch.find("//") != std::string::npos ||
                         projects::has_invalid_branch_char(branch);
    if (refused) {
        return fail(CliError::user("LUMORA_COOKBOOK_BRANCH is not a valid Git branch name.",
                                   "Set it to a branch name such as add-apps-workflow-template."));
    }
    // The full form names a branch only, so a tag with the same name cannot be meant.
    return "refs/heads/" + branch;
}

projects::TemplateArchive resolve_app_template(const projects::CodeHost& host, const std::optional<std::string>& template_name,
                                               const std::string& ref) {
    return projects::github_archive_url(host, "makelumora", "lumora-cookbook", ref,
                                        "apps/templates/" + template_name.value_or(std::string(kDefaultAppTemplate)));
}

Result<void> run_apps_new(CommandContext& context, const NewArgs& args) {
    return create_app_project(context, args, projects::code_host(context.env()));
}

Result<void> create_app_project(CommandContext& context, const NewArgs& args, const projects::CodeHost& host) {
    // EnvVars already counts a value that is not UTF-8 as unset.
    auto ref = resolve_cookbook_branch(context.env().get("LUMORA_COOKBOOK_BRANCH"));
    if (!ref) return std::unexpected(std::move(ref.error()));
    const auto services = new_project_services(context);
    auto directory = projects::prompt_project_directory(services, args.directory);
    if (!directory) return std::unexpected(std::move(directory.error()));
    // The members are set by position, so their order must match NewProjectRequest; a swap among
    // the neighbouring bools would still compile. --pnpm counts as --install here, and the package
    // manager stays empty without it.
    projects::NewProjectRequest request{
        resolve_app_template(host, args.template_name, *ref),
        std::move(*directory),
        {args.template_name, args.force, args.git, args.no_git, args.install || args.pnpm, args.no_install},
        "App",
        "lmr apps deploy",
        args.pnpm ? std::optional(projects::ProjectPackageManager::Pnpm) : std::nullopt,
    };
    return projects::create_project_from_template(services, request);
}

}  // namespace lmr::commands::apps
