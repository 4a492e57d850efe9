/*
 * Carries a deploy from the project directory to a finished worker or app on the service.
 * deploy_worker settles the workspace, prepares the artifacts, updates or creates the worker,
 * uploads, runs the server build when source was sent, and then collects capabilities and links
 * into one outcome. Whether the project file holds a worker ID decides between update and create.
 * The order matters: local checks, preparation and the confirmation come before the first change
 * on the service, and a new ID is saved before the upload starts. run_workers_deploy wraps this
 * for the command line and prints the summary.
 */
#include "commands/workers/deploy/flow.hpp"

#include <algorithm>

#include "api/deploy_calls.hpp"
#include "api/upload.hpp"
#include "api/worker_calls.hpp"
#include "commands/workers/deploy/build_stream.hpp"
#include "commands/workers/create.hpp"
#include "commands/workers/deploy/summary.hpp"
#include "commands/workers/steps.hpp"
#include "commands/workers/sync/lookups.hpp"
#include "config/project_file.hpp"
#include "config/workspaces.hpp"
#include "error/report.hpp"
#include "output/sanitize.hpp"
#include "output/visible_controls.hpp"
#include "output/spinner.hpp"
#include "output/style.hpp"
#include "output/styled_stderr.hpp"
#include "platform/limits.hpp"
#include "projects/deploy_artifacts.hpp"

namespace lmr::commands::workers {

namespace {

// The words of one deploy: "worker"/"Worker", or "app"/"App".
struct Kind {
    // Used in the middle of a sentence, as in "Building worker...", while the title opens one, as
    // in "Worker build failed".
    std::string word;
    std::string title;

    static Kind of(bool is_app) { return is_app ? Kind{"app", "App"} : Kind{"worker", "Worker"}; }
};

// The workspace's name as the user signed in to it, else its ID. The line's
// styles follow the colour rules of standard error like every other line.
void write_workspace_line(CommandContext& context, const std::string& workspace_id) {
    // The ID may be the user's word (LUMORA_WORKSPACE_ID, the project file).
    std::string display = output::with_visible_controls(workspace_id);
    // The name is only a nicety: if the cache cannot be loaded, or lacks this environment or
    // workspace, the ID is shown and the deploy goes on.
    if (auto cache = config::load_workspaces(context.env())) {
        auto environment = cache->environments.find(std::string(config::name(context.environment)));
        if (environment != cache->environments.end()) {
            for (const auto& [key, entry] : environment->second) {
                // Entries are matched by their ID field, not by the map key. The first match ends
                // the search, and one with an empty name leaves the ID on display.
                if (entry.id != workspace_id) continue;
                if (!entry.name.empty()) display = output::sanitize_for_terminal(entry.name);
                break;
            }
        }
    }
    std::string text;
    output::append_styled(text, output::style::kDimmed, "Deploying to workspace:");
    text.push_back(' ');
    output::append_styled(text, output::style::kGreen, display);
    text.push_back('\n');
    (void)output::open_styled_stderr(context.console).write_all(text);
}

// The lead is the caller's own text; the error's message may quote the service, so only that part
// is sanitized.
void warn(CommandContext& context, std::string_view lead, const CliError& error) {
    print_warning(context.console, std::string(lead) + output::sanitize_for_terminal(error.message()));
}

// Runs `step` under a spinner that is cleared whatever the outcome: a failed
// step must not leave a finished-looking line above its error.
template <class Step>
auto under_spinner(CommandContext& context, std::string message, Step&& step) {
    output::Spinner spinner = output::start_spinner(context.console, std::move(message));
    auto result = step();
    spinner.finish_and_clear();
    return result;
}

// The project file of a worker just created could not be written: the error
// names the new worker, or the next deploy would create a second one.
CliError unsaved_worker(CliError error, const config::WorkersLocalConfig& record, const Kind& kind) {
    auto text = config::write_workers_local_config_line(record);
    std::string hint = "The " + kind.word + " " + output::sanitize_for_terminal(record.worker_id.value_or("")) +
                       " was created, but its ID is saved nowhere. ";
    // The record may itself fail to serialize; the hint then asks for the ID alone, which it has
    // already named above.
    if (text) {
        hint += "Write " + *text + " into the project file";
    } else {
        hint += "Save its ID in the project file";
    }
    hint += " before the next deploy, or that deploy creates another " + kind.word + ".";
    // An error with a place for a hint keeps its kind. Any other is rebuilt as an I/O error from
    // its displayed text and cause, so that the worker's ID reaches the user in either case.
    if (error.has_hint_field()) return std::move(error).with_hint(std::move(hint));
    return CliError::io_with_hint(error.display(), std::move(hint), error.cause());
}

// Where the artifacts go, from the create or update reply.
struct UploadTargets {
    std::string url;
    std::map<std::string, std::string> fields;
    // Empty when the reply offered no manifest target; deploy_worker checks this before it uploads
    // anything.
    std::optional<records::WorkerArtifactUpload> manifest;
};

// The server build: its lines are handled as each line feed arrives; the
// result line decides, and its run ID is the deploy run's.
Result<std::optional<std::string>> run_build(CommandContext& context, const api::ApiClient& client,
                                             const std::string& worker_id, const Kind& kind) {
    // The spinner covers only the start request. It is cleared before the first log line is
    // written, so the two do not mix on the terminal.
    auto reply = under_spinner(context, "Building " + kind.word + "...",
                               [&] { return api::start_build_worker(client, worker_id); });
    if (!reply) return std::unexpected(std::move(reply.error()));
    output::StyledStderr err = output::open_styled_stderr(context.console);
    // The state only views the title, so the kind must outlive it; here it belongs to the caller.
    BuildStreamState state{kind.title, std::nullopt};
    // An error line in the stream comes back here as a failure, so the result is judged only after
    // a stream that was read to its end.
    if (auto read = read_build_stream(*reply, err, state); !read) {
        return std::unexpected(std::move(read.error()));
    }
    return check_build_result(state);
}

bool has_kind(const std::vector<records::Capability>& capabilities, std::string_view tag) {
    return std::any_of(capabilities.begin(), capabilities.end(), [&](const auto& c) { return c.tag == tag; });
}

}  // namespace

// Artifacts and target may be handed in by a caller that already has them; whatever is absent is
// worked out here. An empty optional in a successful result means that the user declined the
// confirmation, which is not an error. A failure can come after the worker was created or updated,
// and nothing done on the service is rolled back.
Result<std::optional<DeployOutcome>> deploy_worker(CommandContext& context, const DeployArgs& options,
                                                   std::optional<projects::DeployArtifacts> artifacts,
                                                   std::optional<DeployTarget> target) {
    if (!target) {
        auto resolved = resolve_deploy_target(context);
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        target = std::move(*resolved);
    }
    // This refers into the target, which must not be reassigned or reset from here on.
    const config::ServiceCredentials& credentials = target->credentials;
    if (!target->picked_workspace_id) write_workspace_line(context, credentials.workspace_id);

    api::ApiClient client = make_client(context, credentials);
    auto project = config::load_workers_config(context.project_file);
    if (!project) return std::unexpected(std::move(project.error()));
    // Checked before the artifacts are prepared, so that a misplaced name fails without waiting
    // for a local build. Until then a deploy counts as an app only if the caller supplied app
    // artifacts.
    if (auto guard = reject_create_flags_on_update(*project, options.name, options.description, artifacts && artifacts->is_app);
        !guard) {
        return std::unexpected(std::move(guard.error()));
    }
    // A project file without a worker ID is treated like no project file: both lead to a new
    // worker.
    std::optional<std::string> existing = *project ? (*project)->worker_id : std::nullopt;

    // A failing local build or file discovery stops here, before the worker is created or updated.
    if (!artifacts) {
        auto prepared = projects::prepare_deploy_artifacts(context.console, context.env(), options.local_build, options.no_git);
        if (!prepared) return std::unexpected(std::move(prepared.error()));
        artifacts.emplace(std::move(*prepared));
    }
    const Kind kind = Kind::of(artifacts->is_app);
    const std::string upload_type = artifacts->bundle ? "bundle" : "source";
    // An app sent as source takes a more lenient path below: it skips the database confirmation,
    // and failing to read capabilities only warns. An app sent as a bundle is handled like a
    // worker.
    const bool app_source = artifacts->is_app && !artifacts->bundle;

    DeployOutcome outcome;
    outcome.workspace_id = credentials.workspace_id;
    outcome.base_url = credentials.base_url;
    outcome.is_app = artifacts->is_app;
    outcome.is_update = existing.has_value();

    if (existing) {
        // Read before the update, because the outcome is to hold the state this deploy replaces.
        // For anything but app source a failure ends the deploy, since the databases at stake
        // would then be unknown.
        auto previous = api::list_capabilities(client, *existing);
        if (previous) {
            outcome.previous_capabilities = std::move(previous->capabilities);
            outcome.previous_database_links = fetch_sync_database_links(client, credentials.base_url, *existing);
        } else if (app_source) {
            warn(context, "Could not fetch the App's previous capability summary; continuing deployment: ", previous.error());
        } else {
            return std::unexpected(std::move(previous.error()));
        }
        // Asked only when the existing worker has linked databases and the user did not pass the
        // yes flag.
        if (!app_source && !options.yes && !outcome.previous_database_links.empty()) {
            auto go = confirm_linked_database_release(context, outcome.previous_database_links, *existing, artifacts->is_app);
            if (!go) return std::unexpected(std::move(go.error()));
            // Nothing has been changed on the service yet, so declining leaves the worker as it
            // was.
            if (!*go) return std::optional<DeployOutcome>();
        }
    }

    UploadTargets targets;
    if (existing) {
        auto updated = under_spinner(context, "Updating " + kind.word + "...",
                                     [&] { return api::update_worker(client, *existing, upload_type); });
        if (!updated) return std::unexpected(std::move(updated.error()));
        outcome.worker_id = *existing;
        targets = {std::move(updated->url), std::move(updated->fields), std::move(updated->manifest_upload)};
    } else {
        // The prompt runs outside the spinner and only for a new worker that was given no name.
        std::string name;
        if (options.name) {
            name = *options.name;
        } else {
            auto asked = prompt_worker_name(context);
            if (!asked) return std::unexpected(std::move(asked.error()));
            name = std::move(*asked);
        }
        auto created = under_spinner(context, "Creating " + kind.word + "...", [&] {
            // The name is moved out here, which is sound because under_spinner calls the step
            // exactly once.
            return api::create_worker(client, std::move(name), upload_type, options.description, artifacts->is_app);
        });
        if (!created) return std::unexpected(std::move(created.error()));
        records::Worker& worker = created->worker;
        outcome.worker_id = worker.worker_id;
        outcome.app_id = std::move(worker.app_id);
        outcome.app_installation_id = std::move(worker.app_installation_id);
        targets = {std::move(created->url), std::move(created->fields), std::move(created->manifest_upload)};

        // The worker exists now whatever happens next: the project file
        // names it, so that the next deploy updates it.
        config::WorkersLocalConfig record;
        record.environment = context.environment;
        record.workspace_id = credentials.workspace_id;
        record.worker_id = outcome.worker_id;
        // A failed save ends the deploy before any upload, with an error that tells the user how
        // to keep the new ID.
        if (auto saved = config::save_workers_config(context.project_file, record); !saved) {
            return std::unexpected(unsaved_worker(std::move(saved.error()), record, kind));
        }
    }

    // Checked ahead of the first upload, so a missing target leaves neither file sent. The
    // manifest upload below relies on this when it dereferences the target.
    if (artifacts->manifest && !targets.manifest) {
        return fail(CliError::api_status("The server did not provide an upload target for the " + kind.word + " manifest.",
                                         "Update the target Lumora environment before deploying this alpha " + kind.word + ".",
                                         std::nullopt));
    }
    auto uploaded = under_spinner(context, artifacts->bundle ? "Uploading bundle..." : "Uploading source...", [&] {
        // An archive kept in a file is sent through its descriptor, from offset 0 over its
        // recorded size. The artifacts own that file and must stay alive until the upload returns.
        if (const auto& file = artifacts->archive_file) {
            return api::upload_source_archive(client.http(), targets.url, targets.fields,
                                              api::FileRange{file->file.fd(), 0, file->size});
        }
        return api::upload_source_archive(client.http(), targets.url, targets.fields, artifacts->archive);
    });
    if (!uploaded) return std::unexpected(std::move(uploaded.error()));
    // Sent after the archive but before the build starts, so that the build finds both in place.
    if (artifacts->manifest) {
        auto sent = under_spinner(context, "Uploading manifest...", [&] {
            return api::upload_source_archive(client.http(), targets.manifest->url, targets.manifest->fields, *artifacts->manifest);
        });
        if (!sent) return std::unexpected(std::move(sent.error()));
    }

    std::optional<std::string> run_id;
    // A bundle is already built, so no server build runs and the run ID stays empty.
    if (!artifacts->bundle) {
        auto built = run_build(context, client, outcome.worker_id, kind);
        if (!built) return std::unexpected(std::move(built.error()));
        run_id = std::move(*built);
    }

    std::optional<std::string> webhook_base_url;
    if (app_source) {
        auto listed = under_spinner(context, "Fetching capabilities...",
                                    [&] { return api::list_capabilities(client, outcome.worker_id); });
        if (listed) {
            outcome.capabilities = std::move(listed->capabilities);
            webhook_base_url = std::move(listed->webhook_base_url);
        } else {
            warn(context, "App deployed, but its capability summary could not be fetched: ", listed.error());
            // The earlier state is dropped along with the missing new one. Otherwise an app with
            // three capabilities before and an unreadable list now would appear in the outcome as
            // going from three to none.
            outcome.previous_capabilities.clear();
            outcome.previous_database_links.clear();
        }
    } else {
        // This call also saves the capabilities, so here a failure fails the deploy, although the
        // code has already been uploaded.
        auto fetched = under_spinner(context, "Fetching capabilities...", [&] {
            return api::fetch_and_save_capabilities(client, outcome.worker_id, run_id, artifacts->bundle);
        });
        if (!fetched) return std::unexpected(std::move(fetched.error()));
        outcome.capabilities = std::move(fetched->capabilities);
        webhook_base_url = std::move(fetched->webhook_base_url);
    }
    // Has to follow both branches, since each fills the capabilities and the base URL in its own
    // way. After a failed listing it gets an empty list.
    api::resolve_webhook_urls(outcome.capabilities, webhook_base_url, outcome.workspace_id, outcome.worker_id);

    // Links are looked up only if the new capabilities include a sync; otherwise the list stays
    // empty.
    if (has_kind(outcome.capabilities, "sync")) {
        outcome.database_links = fetch_sync_database_links(client, credentials.base_url, outcome.worker_id);
    }

    // A new app got these two IDs from the create reply. An updated one has to ask for them, and a
    // failure only costs the setup link, because the app is already deployed.
    if (app_source && existing) {
        auto worker = api::get_worker(client, outcome.worker_id);
        if (worker) {
            outcome.app_id = std::move(worker->worker.app_id);
            outcome.app_installation_id = std::move(worker->worker.app_installation_id);
        } else {
            warn(context, "App deployed, but its setup link could not be loaded: ", worker.error());
        }
    }
    return outcome;
}

Result<void> run_workers_deploy(CommandContext& context, const DeployArgs& args) {
    output::OutputMode mode = output_mode(context, args.json, args.plain);
    auto outcome = deploy_worker(context, args);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    // The user declined: the command ends successfully and prints no summary.
    if (!*outcome) return {};
    return print_deploy_summary(context.console, **outcome, mode);
}

}  // namespace lmr::commands::workers
