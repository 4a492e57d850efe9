/*
 * Deploys the current directory as an app by preparing the inputs of the shared worker deploy.
 * run_apps_deploy loads the project file, rejects flags that do not fit an update, resolves the
 * target and packs the source, and only then settles a name and description if the project has no
 * worker ID. Each step hands its error back at once, so deploy_worker runs only when everything
 * before it succeeded. The outcome then goes to print_apps_deploy_result, which chooses between
 * JSON and the shared summary.
 */
#include "commands/apps/deploy.hpp"

#include <mutex>

#include "base/utf8.hpp"
#include "commands/apps/steps.hpp"
#include "commands/shared/env_help.hpp"
#include "commands/shared/output_flags.hpp"
#include "commands/workers/deploy/summary.hpp"
#include "commands/workers/steps.hpp"
#include "config/project_file.hpp"
#include "output/json_print.hpp"
#include "output/sanitize.hpp"
#include "output/style.hpp"
#include "output/styled_stderr.hpp"
#include "platform/atomic_file.hpp"
#include "projects/source_archive.hpp"
#include "records/record.hpp"

namespace lmr::commands::apps {

namespace fs = std::filesystem;

cli::Command apps_deploy_command() {
    cli::Command deploy("deploy");
    deploy.set_about("Deploy an app (create or update)");
    deploy.add_arg(cli::Arg::option("name")
                       .help("Name for a new app (required when creating, forbidden when updating)")
                       .bind(&DeployArgs::name));
    deploy.add_arg(cli::Arg::option("description")
                       .help("Description for a new app. Defaults to package.json lumora.description")
                       .bind(&DeployArgs::description));
    deploy.add_arg(cli::Arg::flag("no_git")
                       .help("Disable git-based file discovery and use filesystem walking")
                       .bind(&DeployArgs::no_git));
    add_output_flags<DeployArgs>(deploy, &DeployArgs::json, &DeployArgs::plain);
    deploy.set_after_long_help(apps_env_vars_help());
    // Mounted through apps_handler, so the project file's environment is checked before
    // run_apps_deploy starts.
    deploy.set_runs(apps_handler(run_apps_deploy));
    return deploy;
}

// Each failure, from an unreadable file to a field of the wrong type, ends as nullopt without a
// message, and the callers fall back to another source. With "lumora": {"name": "  shop "} and the
// key "name" the result is "shop"; with a name of only spaces it is nullopt.
std::optional<std::string> read_package_lumora_field(const fs::path& dir, std::string_view key) {
    auto text = platform::read_file_if_exists(dir / "package.json");
    // Two layers are tested, the read itself and then whether it yielded a text; the double
    // dereference below relies on both.
    if (!text || !*text) return std::nullopt;
    auto package = records::read_value(**text, records::RepeatedKeys::KeepLast);
    if (!package || !package->is_object()) return std::nullopt;
    auto lumora = package->find("lumora");
    if (lumora == package->end() || !lumora->is_object()) return std::nullopt;
    auto field = lumora->find(std::string(key));
    if (field == lumora->end() || !field->is_string()) return std::nullopt;
    std::string_view trimmed = trim_whitespace(field->get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    // Copied out because the view points into `package`, which is destroyed when this function
    // returns.
    return std::string(trimmed);
}

namespace {

// A given name wins and is returned unchanged, with or without a terminal. A non-interactive run
// without one fails rather than taking the package's or directory's name, which serve only as a
// prompt default.
Result<std::string> resolve_name(CommandContext& context, const std::optional<std::string>& name, const fs::path& cwd) {
    if (name) return *name;
    if (!workers::is_interactive(context)) {
        return fail(CliError::user("An app name is required to create a new app.", "Pass `--name <name>` for non-interactive use."));
    }
    // The package's name comes first, then the last part of the path: /home/me/shop suggests
    // "shop". Directory names need not be UTF-8, hence the lossy conversion, and the default
    // handed to the prompt is already the sanitized text.
    std::string suggestion = read_package_lumora_field(cwd, "name").value_or(to_utf8_lossy(cwd.filename().native()));
    return wrap_prompt_error(context.read_line({"App name", output::sanitize_for_terminal(suggestion)}));
}

// A --description of only whitespace counts as not given and falls through to the package's text.
// An empty optional is a success that means the app gets no description; only a failed prompt is
// an error.
Result<std::optional<std::string>> resolve_description(CommandContext& context, const std::optional<std::string>& given,
                                                       const fs::path& cwd) {
    if (given) {
        std::string_view trimmed = trim_whitespace(*given);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    auto from_package = read_package_lumora_field(cwd, "description");
    // Without a terminal the package's description is taken unasked. Without a package description
    // nothing is asked either, even on a terminal, and the app simply has none.
    if (!from_package || !workers::is_interactive(context)) return from_package;

    // The preview goes to stderr, which keeps it out of piped output. Only this shown copy is
    // sanitized; a description the user keeps is returned as it was read. A failed write is
    // ignored, as the question below can still be asked.
    std::string text = "\n";
    output::append_styled(text, output::style::kBold, "Description");
    text += "\n" + output::sanitize_for_terminal(*from_package) + "\n\n";
    (void)output::open_styled_stderr(context.console).write_all(text);
    auto keep = wrap_prompt_error(context.confirm({"Keep this description?", true}));
    if (!keep) return std::unexpected(std::move(keep.error()));
    if (*keep) return from_package;
    auto typed = wrap_prompt_error(context.read_line({"App description", ""}));
    if (!typed) return std::unexpected(std::move(typed.error()));
    std::string_view trimmed = trim_whitespace(*typed);
    // A blank answer drops the description altogether; it does not bring back the package's text
    // the user has just declined.
    if (trimmed.empty()) return std::optional<std::string>();
    return std::string(trimmed);
}

}  // namespace

Result<NewAppDetails> resolve_new_app_details(CommandContext& context, const std::optional<std::string>& name,
                                              const std::optional<std::string>& description) {
    std::error_code error;
    // The error_code overload reports a failure, such as a working directory that was deleted, as
    // a value, so it becomes a CLI error and not an exception.
    fs::path cwd = fs::current_path(error);
    if (error) return fail(CliError::io("Failed to determine current directory", Cause(error.message())));
    auto chosen = resolve_name(context, name, cwd);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    auto described = resolve_description(context, description, cwd);
    if (!described) return std::unexpected(std::move(described.error()));
    return NewAppDetails{std::move(*chosen), std::move(*described)};
}

Result<void> print_apps_deploy_result(output::Console& console, output::OutputMode mode, const workers::DeployOutcome& outcome) {
    if (mode != output::OutputMode::Json) return workers::print_deploy_summary(console, outcome, mode);
    workers::DeploySummary summary = workers::build_deploy_summary(outcome);
    std::string setup_url = workers::format_app_setup_url(outcome);
    // The summary and the setup link are built before this point, so the lock is held only while
    // the JSON object is streamed out in one piece.
    std::lock_guard guard(console.out.lock());
    return output::stream_json(console.out, output::JsonWriter::Style::Indented, "Failed to serialize Apps deployment result",
                               [&](output::JsonWriter& w) {
                                   w.begin_object();
                                   // Adds its members to the object opened above, which is what
                                   // lets "setup_url" sit beside them at the same level.
                                   workers::serialize_deploy_summary_fields(w, summary);
                                   w.key("setup_url");
                                   w.string(setup_url);
                                   w.end_object();
                               });
}

Result<void> run_apps_deploy(CommandContext& context, const DeployArgs& args) {
    output::OutputMode mode = workers::output_mode(context, args.json, args.plain);
    auto project = config::load_workers_config(context.project_file);
    if (!project) return std::unexpected(std::move(project.error()));
    // Needs the loaded project to tell an update from a create, and runs before target and packing
    // so that a misplaced flag fails early.
    if (auto guard = workers::reject_create_flags_on_update(*project, args.name, args.description, true); !guard) return guard;
    auto target = workers::resolve_deploy_target(context);
    if (!target) return std::unexpected(std::move(target.error()));
    // Packed before the prompts below, so a source that cannot be packed fails before the user is
    // asked for a name.
    auto artifacts = projects::pack_source_archive(context.console, args.no_git, true, context.project_file);
    if (!artifacts) return std::unexpected(std::move(artifacts.error()));

    workers::DeployArgs options;
    options.no_git = args.no_git;
    options.json = args.json;
    options.plain = args.plain;
    // A project file without a worker ID is treated like no project file: both lead to a new app.
    // On an update, name and description stay unset in the options.
    if (!*project || !(*project)->worker_id) {
        auto details = resolve_new_app_details(context, args.name, args.description);
        if (!details) return std::unexpected(std::move(details.error()));
        options.name = std::move(details->name);
        options.description = std::move(details->description);
    }
    auto outcome = workers::deploy_worker(context, options, std::move(*artifacts), std::move(*target));
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    // An empty outcome is a success with nothing to report, so the command ends without printing a
    // result.
    if (!*outcome) return {};
    return print_apps_deploy_result(context.console, mode, **outcome);
}

}  // namespace lmr::commands::apps
