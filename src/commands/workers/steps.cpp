/*
 * Supplies the stages that `workers` commands are put together from. A wrapped handler first has
 * the project file's environment compared with the active one; the run handlers then resolve a
 * worker ID, connect and pick an output mode, in that order. Failures come back as Result errors,
 * and the first one ends the command. The environment check and the worker lookup each load the
 * project file themselves, so neither depends on the other having run.
 */
#include "commands/workers/steps.hpp"

#include "base/utf8.hpp"
#include "commands/login.hpp"
#include "config/project_file.hpp"
#include "ids/ids.hpp"
#include "output/visible_controls.hpp"

namespace lmr::commands::workers {

namespace {

constexpr char kDefaultProjectFile[] = "workers.json";
constexpr char kDeployCommand[] = "lmr workers deploy";

}  // namespace

std::string project_file_name(const config::ProjectFileOverride& project_file, bool lossy) {
    if (!project_file) return kDefaultProjectFile;
    // A path ending in ".." or a bare root has no name of its own.
    std::filesystem::path name = project_file->filename();
    // filename() is empty for `/` and for a path with a trailing slash, and is `..` for `../..`;
    // these take the default, while `conf/dev.json` gives `dev.json`.
    if (name.empty() || name == "." || name == "..") return kDefaultProjectFile;
    // native() is a std::string where paths are byte strings, as on POSIX, and such bytes need not
    // be valid UTF-8.
    const std::string& bytes = name.native();
    if (lossy) return output::with_visible_controls(bytes);
    return is_valid_utf8(bytes) ? output::with_visible_controls(bytes) : kDefaultProjectFile;
}

// A stored ID is validated like a typed one, but with the label and hint of `source`, so the
// message points at the file and not at the argument. A missing file and a file without an ID end
// in the same Api error.
Result<std::string> resolve_worker_id(const std::optional<std::string>& given,
                                      const config::ProjectFileOverride& project_file, const WorkerIdSource& source) {
    // An empty string still counts as given: it is validated, and does not fall through to the
    // project file.
    if (given) {
        if (auto valid = ids::validate_worker_id(*given); !valid) return std::unexpected(valid.error());
        return *given;
    }
    auto config = config::load_workers_config(project_file);
    if (!config) return std::unexpected(config.error());
    if (*config && (*config)->worker_id) {
        const std::string& stored = *(*config)->worker_id;
        if (auto valid = ids::invalid_id_error(stored, source.label, source.invalid_hint); !valid) {
            return std::unexpected(valid.error());
        }
        return stored;
    }
    return fail(CliError::api("No worker ID found. Provide a worker ID or run from a directory with " +
                                  project_file_name(project_file, false) + ".",
                              std::string(source.missing_hint)));
}

Result<void> ensure_config_environment(config::Environment active, const config::ProjectFileOverride& project_file,
                                       std::string_view deploy_command) {
    auto config = config::load_workers_config(project_file);
    if (!config) return std::unexpected(config.error());
    if (!*config || (*config)->environment == active) return {};
    // A config was loaded, so the message must name that very file. The strict form could answer
    // workers.json for a name that is not UTF-8, and the hint would then tell the user to delete
    // the wrong file.
    std::string file = project_file_name(project_file, true);
    std::string theirs(config::name((*config)->environment));
    return fail(CliError::user(file + " was created for the \"" + theirs + "\" environment, but you are using \"" +
                                   std::string(config::name(active)) + "\".",
                               "Use `--env " + theirs +
                                   "` to target this config's environment. To redeploy in the selected environment, "
                                   "delete the worker and " +
                                   file + ", then run `" + std::string(deploy_command) + "`."));
}

api::ApiClient make_client(CommandContext& context, const config::ServiceCredentials& credentials) {
    return api::ApiClient(context.console, credentials, context.verbose, context.unsafe_verbose);
}

Result<ServiceConnection> connect(CommandContext& context) {
    auto credentials = context.credentials();
    if (!credentials) return std::unexpected(std::move(credentials.error()));
    // The client is built before the credentials are moved into the result; in the other order it
    // would be given a moved-from object.
    api::ApiClient client = make_client(context, *credentials);
    return ServiceConnection{std::move(*credentials), std::move(client)};
}

output::OutputMode output_mode(const CommandContext& context, bool json, bool plain) {
    return output::output_mode_from_flags(json, plain, context.console);
}

bool is_interactive(const CommandContext& context) {
    // Standard output is not tested, so a command whose output is piped can still ask its
    // question.
    return context.console.stdin_terminal && context.console.err.is_terminal();
}

Result<bool> confirm_change(CommandContext& context, bool yes, std::string question) {
    // Tested before the terminal, so that --yes also works in scripts.
    if (yes) return true;
    if (!is_interactive(context)) {
        return fail(CliError::user("Cannot confirm in a non-interactive environment.",
                                   "Use --yes to skip the confirmation prompt."));
    }
    return wrap_confirmation_read_error(context.confirm({std::move(question), false}));
}

Result<config::ServiceCredentials> credentials_signing_in(CommandContext& context,
                                                          const std::optional<std::string>& workspace_id) {
    auto credentials = context.credentials(workspace_id);
    // Success, an error of another kind, and an Auth error with nobody there to sign in are all
    // returned as they are.
    if (credentials || credentials.error().kind() != CliError::Kind::Auth || !is_interactive(context)) return credentials;
    if (auto signed_in = run_browser_login(LoginContext::of(context)); !signed_in) {
        return std::unexpected(std::move(signed_in.error()));
    }
    // Tried once more only: a second Auth failure goes to the caller and does not open another
    // sign-in.
    return context.credentials(workspace_id);
}

Result<void> check_workers_environment(CommandContext& context) {
    return ensure_config_environment(context.environment, context.project_file, kDeployCommand);
}

// For handlers without options, so the matches are ignored. The check sits in the inner lambda
// because it needs the context, and when it fails `run` is not called.
cli::Reader workers_handler(Result<void> (*run)(CommandContext& context)) {
    return [run](const cli::Matches&) -> cli::Action {
        return [run](CommandContext& context) -> Result<void> {
            if (auto checked = check_workers_environment(context); !checked) return checked;
            return run(context);
        };
    };
}

}  // namespace lmr::commands::workers
