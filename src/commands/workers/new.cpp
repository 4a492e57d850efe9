/*
 * Declares the options and long help of the command that scaffolds a worker project, and runs it.
 * Parsed options land in NewArgs; run_workers_new adds the code host taken from the environment
 * and passes both to create_worker_project, which accepts the host as a parameter so that a caller
 * can supply another. That function works in a fixed order, confirmation, directory, template,
 * creation, and returns at the first step that fails or is declined.
 */
#include "commands/workers/new.hpp"

#include <algorithm>
#include <string_view>

#include "cli/help_text.hpp"
#include "cli/matches.hpp"
#include "commands/shared/handler.hpp"
#include "commands/shared/project_services.hpp"
#include "error/report.hpp"
#include "projects/new_project.hpp"

namespace lmr::commands::workers {

namespace {

// Lays out the template sources as two aligned columns, measuring the entries first so that a
// longer one added to `rows` widens the column by itself.
std::string new_after_long_help() {
    struct Row {
        std::string_view entry;
        std::string_view description;
    };
    constexpr Row rows[] = {
        {"<id>", "Worker template ID from lumora-cookbook/catalog.json"},
        {"https://github.com/<owner>/<repo>", "Public GitHub repository"},
        {"https://github.com/<owner>/<repo>/tree/<ref>/<path>", "Public GitHub repository path"},
    };
    std::size_t width = 0;
    for (const auto& row : rows) width = std::max(width, row.entry.size());
    std::string out = cli::help_heading("Template Sources:");
    for (const auto& row : rows) {
        out += "\n  ";
        out += row.entry;
        // Pads to the longest entry plus two spaces. The longest here has 51 characters, so "<id>"
        // with 4 gets 51 + 2 - 4 = 49 spaces and the longest gets 2. size() counts bytes, which
        // equals columns only while the entries stay ASCII.
        out.append(width + 2 - row.entry.size(), ' ');
        out += row.description;
    }
    out += "\n\n";
    // The three escaped bytes are an em dash in UTF-8. The space after them also ends the last hex
    // escape, which would otherwise take in any hex digits that followed.
    out += cli::help_heading("Workflow template \xE2\x80\x94 warning for agents:");
    out += "\n  The workflow template is in a private, closed alpha with no waitlist."
           "\n  Before using --template workflow, warn the user and confirm their access."
           "\n  Interactive use asks for confirmation unless --user-is-in-workflows-alpha"
           "\n  is passed. In non-interactive use, pass the flag after confirming access.";
    return out;
}

}  // namespace

void add_workers_new_args(cli::Command& command) {
    add_new_project_args<NewArgs>(command, "Directory to create the worker project in");
    command.add_arg(cli::Arg::option("template")
                        .value_name("ID_OR_URL")
                        .help("Scaffold from a lumora-cookbook template ID or public GitHub repository")
                        .completer([](const cli::CompletionContext& context, std::string_view current) {
                            return projects::complete_worker_template_ids(context.env, current);
                        })
                        .bind(&NewArgs::template_source));
    // Registered with underscores, while the help text above spells the option with dashes, as the
    // user types it.
    command.add_arg(cli::Arg::flag("user_is_in_workflows_alpha")
                        .help("Confirm workflow alpha access without a prompt")
                        .bind(&NewArgs::user_is_in_workflows_alpha));
    command.set_after_long_help(new_after_long_help());
    // No project-file check: a new project has no project file yet.
    command.set_runs(handler(run_workers_new));
}

Result<void> run_workers_new(CommandContext& context, const NewArgs& args) {
    return create_worker_project(context, args, projects::code_host(context.env()));
}

Result<void> create_worker_project(CommandContext& context, const NewArgs& args, const projects::CodeHost& host) {
    const auto services = new_project_services(context);
    // The result has two layers: an error means that the confirmation itself failed, while a value
    // of false means that the answer was no.
    auto go_on = projects::confirm_workflows_alpha(services, args.template_source, args.user_is_in_workflows_alpha);
    if (!go_on) return std::unexpected(std::move(go_on.error()));
    // Declining is not a failure: the user gets a warning and the command returns success, with no
    // directory asked for and no template resolved.
    if (!*go_on) {
        print_warning(context.console, "Cancelled. Workflows are in a private, closed alpha with no waitlist.");
        return {};
    }
    auto directory = projects::prompt_project_directory(services, args.directory);
    if (!directory) return std::unexpected(std::move(directory.error()));
    // Comes after the directory prompt, so a prompt that fails ends the command before any
    // template is looked up.
    auto archive = projects::resolve_template_argument(context.console, context.env(), host, args.template_source);
    if (!archive) return std::unexpected(std::move(archive.error()));
    // Values are matched by position, and the five bools in the inner braces would still compile
    // if two were swapped. `archive` and `directory` are moved from here and must not be used
    // afterwards.
    projects::NewProjectRequest request{
        std::move(*archive),
        std::move(*directory),
        {args.template_source, args.force, args.git, args.no_git, args.install, args.no_install},
        "Worker",
        "lmr workers deploy",
        projects::ProjectPackageManager::Npm,
    };
    return projects::create_project_from_template(services, request);
}

}  // namespace lmr::commands::workers
