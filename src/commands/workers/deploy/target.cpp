/*
 * Settles the questions a deploy must answer before it changes anything: which workspace and
 * credentials to use, whether the options fit an update, and whether the user accepts that linked
 * databases may be released. The three functions do not call each other and share no state; each
 * reports a refusal as an error that stops the deploy. A declined confirmation is the exception:
 * it comes back as a plain false, so the caller must look at the value as well as at the error.
 */
#include "commands/workers/deploy/target.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "commands/workers/create.hpp"
#include "commands/workers/steps.hpp"
#include "error/report.hpp"
#include "output/sanitize.hpp"
#include "output/style.hpp"
#include "output/styled_stderr.hpp"

namespace lmr::commands::workers {

namespace {

// The noun for messages, so that one code path serves both workers and apps.
std::string_view kind_word(bool is_app) { return is_app ? "app" : "worker"; }

}  // namespace

Result<DeployTarget> resolve_deploy_target(CommandContext& context) {
    // The workspace comes first because the sign-in takes it as input. An empty optional is a
    // valid result and is passed on as it is.
    auto picked = resolve_worker_workspace_id(context);
    if (!picked) return std::unexpected(std::move(picked.error()));
    auto credentials = credentials_signing_in(context, *picked);
    if (!credentials) return std::unexpected(std::move(credentials.error()));
    return DeployTarget{std::move(*credentials), std::move(*picked)};
}

Result<void> reject_create_flags_on_update(const std::optional<config::WorkersLocalConfig>& project,
                                           const std::optional<std::string>& name,
                                           const std::optional<std::string>& description, bool is_app) {
    // Without a project file, or with one that names no worker, the deploy creates a new one and
    // both options are welcome.
    if (!project || !project->worker_id) return {};
    std::string_view option;
    // The name is tested first, so with both options given the error speaks of --name only. An
    // empty --name "" is refused too, while a description of mere blanks counts as not given.
    if (name) {
        option = "--name";
    } else if (description && !trim_whitespace(*description).empty()) {
        option = "--description";
    } else {
        return {};
    }
    std::string kind(kind_word(is_app));
    std::string config_option = is_app ? "--apps-config-file" : "--workers-config-file";
    return fail(CliError::api("Cannot use " + std::string(option) + " when updating an existing " + kind + ".",
                              "Remove " + std::string(option) + " to update, or pass " + config_option +
                                  " <path> to create a new " + kind + " with a different config file."));
}

Result<bool> confirm_linked_database_release(CommandContext& context, const std::vector<SyncDatabaseLink>& links,
                                             std::string_view worker_id, bool is_app) {
    std::string kind(kind_word(is_app));
    // An error and not false: false would read as the user's refusal. --yes is not looked at here,
    // so a caller that honours it has to skip this call.
    if (!is_interactive(context)) {
        return fail(CliError::user("Deploying this " + kind + " with linked databases requires confirmation.",
                                   "Use --yes to deploy without confirmation in a non-interactive environment."));
    }
    print_warning(context.console, "This deploy may release linked databases.");

    std::vector<std::string> urls;
    urls.reserve(links.size());
    for (const auto& link : links) urls.push_back(link.url);
    // Several syncs can fill one database. unique drops only neighbours that are equal, hence the
    // sort before it: b, a, b becomes a, b.
    std::sort(urls.begin(), urls.end());
    urls.erase(std::unique(urls.begin(), urls.end()), urls.end());

    std::string text = "  ";
    output::append_styled(text, output::style::kDimmed,
                          "If this update stops declaring a linked database, Lumora releases it from\n"
                          "  sync control. Its data stays in place, its columns unlock, and you can\n"
                          "  attach it again later.");
    text += "\n  Linked databases:\n";
    for (const auto& url : urls) {
        text += "    ";
        text += output::format_hyperlink(context.console, output::sanitize_for_terminal(url), true);
        text += '\n';
    }
    output::StyledStderr err = output::open_styled_stderr(context.console);
    (void)err.write_all(text);

    // The ID is made printable first, as it goes straight into the terminal prompt.
    std::string question = "Continue deploying " + kind + " " + output::sanitize_for_terminal(worker_id) + "?";
    return wrap_confirmation_read_error(context.confirm({std::move(question), false}));
}

}  // namespace lmr::commands::workers
