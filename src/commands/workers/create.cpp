// `workers create`: the workspace choice, the name prompt, and the worker
// registered before the project file records it.
#include "commands/workers/create.hpp"

#include <filesystem>

#include "api/worker_calls.hpp"
#include "base/utf8.hpp"
#include "commands/workers/basic.hpp"
#include "commands/workers/steps.hpp"
#include "commands/workers/worker_output.hpp"
#include "commands/workspace_picker.hpp"
#include "config/project_file.hpp"
#include "config/workspaces.hpp"
#include "error/report.hpp"
#include "output/sanitize.hpp"
#include "output/spinner.hpp"
#include "output/style.hpp"
#include "records/print.hpp"

namespace lmr::commands::workers {

// The sources are tried in order: the environment variable, the project file, then the cached
// workspaces. A project file or cache that fails to load is an error and does not fall through to
// the prompt.
Result<std::optional<std::string>> resolve_worker_workspace_id(CommandContext& context) {
    if (context.env().non_empty("LUMORA_WORKSPACE_ID")) return std::nullopt;
    auto config = config::load_workers_config(context.project_file);
    if (!config) return std::unexpected(std::move(config.error()));
    // The loaded config may itself be null, hence the test before it is opened. An empty workspace
    // ID counts as none.
    if (*config && (*config)->workspace_id && !(*config)->workspace_id->empty()) return std::nullopt;
    auto entries = config::cached_workspaces_for_env(context.env(), context.environment);
    if (!entries) return std::unexpected(std::move(entries.error()));
    // Two entries on a terminal go on to the prompt; two entries without one, or a single entry,
    // return none.
    if (entries->size() < 2 || !is_interactive(context)) return std::nullopt;
    auto prompt = workspace_prompt(context.env(), context.environment, *entries);
    prompt.colour = output::colour_enabled(context.console, true);
    auto chosen = wrap_prompt_error(context.select(prompt));
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    // The prompt answers with an index into `entries`, so the list must stay as it was when the
    // prompt was built.
    return (*entries)[*chosen].id;
}

Result<std::string> prompt_worker_name(CommandContext& context) {
    if (!is_interactive(context)) {
        return fail(CliError::user("A worker name is required to create a new worker.",
                                   "Pass `--name <name>` for non-interactive use."));
    }
    std::error_code error;
    // This overload reports through `error` instead of throwing, so a current directory that
    // cannot be read costs only the default name.
    std::filesystem::path cwd = std::filesystem::current_path(error);
    // In /work/tasks the default is "tasks"; at the root it is empty, because the path has no last
    // part. Directory names need not be valid UTF-8, hence the lossy conversion.
    std::string fallback = error ? std::string() : to_utf8_lossy(cwd.filename().native());
    // The default is shown in the prompt, so it must not drive the terminal.
    return wrap_prompt_error(context.read_line({"Worker name", output::sanitize_for_terminal(fallback)}));
}

// Whatever can be refused or asked comes before the create call: an existing worker, the
// workspace, the credentials and the name. A prompt that is cancelled therefore leaves no worker
// behind.
Result<void> run_workers_create(CommandContext& context, const CreateArgs& args) {
    auto existing = config::load_workers_config(context.project_file);
    if (!existing) return std::unexpected(std::move(existing.error()));
    // A project file without a worker ID does not block the run, so one that only names a
    // workspace can still be used.
    if (*existing && (*existing)->worker_id) {
        return fail(CliError::api("This directory already has a worker (" + *(*existing)->worker_id + ").",
                                  "Delete workers.json to create a new worker, or run `lmr workers deploy` to update "
                                  "the existing one."));
    }
    auto workspace = resolve_worker_workspace_id(context);
    if (!workspace) return std::unexpected(std::move(workspace.error()));
    auto credentials = credentials_signing_in(context, *workspace);
    if (!credentials) return std::unexpected(std::move(credentials.error()));
    std::string name;
    if (args.name) {
        name = *args.name;
    } else {
        auto asked = prompt_worker_name(context);
        if (!asked) return std::unexpected(std::move(asked.error()));
        name = std::move(*asked);
    }
    api::ApiClient client = make_client(context, *credentials);

    output::Spinner spinner = output::start_spinner(context.console, "Creating worker...");
    auto created = api::create_worker(client, std::move(name), "source", std::nullopt, false);
    // Cleared before the result is looked at, so that the spinner is gone on the error path as
    // well as before the success output.
    spinner.finish_and_clear();
    if (!created) return std::unexpected(std::move(created.error()));
    const records::Worker& w = created->worker;

    // Recorded only now that the service holds the worker.
    config::WorkersLocalConfig record;
    record.environment = context.environment;
    // Taken from the credentials and not from `workspace`, which is empty whenever the user was
    // not asked.
    record.workspace_id = credentials->workspace_id;
    record.worker_id = w.worker_id;
    // Saved before anything is printed, so a reported success means that the save went through as
    // well.
    if (auto saved = config::save_workers_config(context.project_file, record); !saved) return saved;

    output::Console& console = context.console;
    switch (output_mode(context, args.json, args.plain)) {
        case output::OutputMode::Json:
            return records::print_json(console.out, w, "Failed to serialize worker");
        case output::OutputMode::Plain:
            return print_plain_line(console, {w.worker_id, w.name, w.created_at, w.updated_at, updated_by_text(w)});
        case output::OutputMode::Human:
            print_success(console, "Worker created");
            return {};
    }
    return {};
}

}  // namespace lmr::commands::workers
