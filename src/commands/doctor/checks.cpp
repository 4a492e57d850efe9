/*
 * Runs a fixed series of diagnostic checks and gathers their results in a list that is printed at
 * the end. The version check stands alone; after it, local files are read, and the workspace ID
 * and token found there feed the checks that contact the services. A failed step adds a warning
 * and leaves its optional empty, and later steps test for that instead of stopping. Release
 * lookup, API calls and clock all come through DoctorServices, so the caller decides what answers
 * them.
 */
#include <algorithm>

#include "commands/shared/env_help.hpp"
#include "commands/shared/handler.hpp"
#include "base/version.hpp"
#include "commands/doctor/doctor.hpp"
#include "commands/update/release.hpp"
#include "config/dirs.hpp"
#include "config/global_config.hpp"
#include "config/pending_login.hpp"
#include "config/project_file.hpp"
#include "config/token_claims.hpp"
#include "config/version_compare.hpp"
#include "output/sanitize.hpp"
#include "output/visible_controls.hpp"
#include "output/style.hpp"

namespace lmr::commands::doctor {

namespace {

// For a missing token or default workspace, where there is nothing to replace; the other hint is
// for a token that exists but does not fit.
constexpr std::string_view kLoginHint = "run `lmr login` to authenticate";
constexpr std::string_view kReloginHint = "run `lmr login` to re-authenticate";

// A check that found an error: its display text and the hint its report
// would show. Texts from the service or from files are kept as text.
DoctorCheck error_line(std::string name, const CliError& error, std::string_view prefix = {}) {
    std::optional<std::string> hint = error.report_hint();
    if (hint) hint = output::sanitize_for_terminal(*hint);
    // `prefix` is not sanitized, so it must be fixed text such as "config.json: ". The status is a
    // warning even for a hard error, since one failed check does not end the run.
    return {std::move(name), CheckStatus::Warning, std::string(prefix) + output::sanitize_for_terminal(error.display()),
            std::move(hint)};
}

// The detail is stored as given, here and in warning(), so callers must sanitize texts that come
// from files or the service.
DoctorCheck pass(std::string name, std::string detail) {
    return {std::move(name), CheckStatus::Pass, std::move(detail), {}};
}

DoctorCheck warning(std::string name, std::string detail, std::optional<std::string_view> hint = {}) {
    // The hint is copied into a string of its own, so the check does not depend on the lifetime of
    // the view.
    return {std::move(name), CheckStatus::Warning, std::move(detail),
            hint ? std::optional<std::string>(*hint) : std::nullopt};
}

DoctorCheck check_cli_version(const DoctorServices& services) {
    const std::string current = "v" + std::string(kVersion);
    auto latest = services.fetch_latest_version();
    // A failed lookup says nothing about the installed version, so the line keeps the current
    // version and offers no upgrade hint.
    if (!latest) return warning("CLI version", current + " (could not check for updates)");
    // Tested before the comparison, so a pre-release build is reported as such whether or not the
    // stable release is newer.
    if (update::is_prerelease(kVersion)) {
        return warning("CLI version", current + " (pre-release build, latest stable: v" + *latest + ")");
    }
    // With 1.4.0 installed and 1.5.0 published, the line reads "v1.4.0 (v1.5.0 available)". An
    // equal or older published version falls through to the pass below.
    if (config::is_newer_version(*latest, kVersion)) {
        return warning("CLI version", current + " (v" + *latest + " available)", "run `lmr update` to upgrade");
    }
    return pass("CLI version", current + " (latest)");
}

std::string describe_token_source(const TokenSource& source, const std::optional<config::WorkspacesCache>& cache,
                                  config::Environment environment) {
    // find_token_source leaves the workspace ID empty exactly when the token came from the
    // environment variable.
    if (!source.workspace_id) return "LUMORA_API_TOKEN";
    return "saved credentials for " + describe_workspace(cache, environment, *source.workspace_id);
}

// Adds nothing in local and prod, where tokens carry no workspace to compare.
void check_token_structure(std::vector<DoctorCheck>& checks, config::Environment environment, std::string_view token,
                           std::string_view workspace_id, const std::optional<config::WorkspacesCache>& cache) {
    if (environment != config::Environment::Dev && environment != config::Environment::Stg) return;
    // Three parts need two dots: "a.b" is reported as malformed, while "a.b.c" goes on to be
    // decoded. Returning here avoids a second warning about the claims of such a token.
    if (std::count(token.begin(), token.end(), '.') < 2) {
        checks.push_back(warning("Token structure", "token has malformed structure", kReloginHint));
        return;
    }
    auto claims = config::decode_token_claims(token);
    // "N/A" stands for a claim that could not be read, so there is nothing to compare and no
    // mismatch is reported.
    if (claims.space_id == "N/A" || claims.space_id == workspace_id) return;
    checks.push_back(warning("Token structure",
                             "token: " + output::sanitize_for_terminal(claims.token_id) + " (embedded space ID " +
                                 claims.space_id + " does not match workspace " +
                                 describe_workspace(cache, environment, workspace_id) + ")",
                             kReloginHint));
}

DoctorCheck check_workers_access(const DoctorServices& services, const std::string& base_url,
                                 const std::string& token) {
    auto listed = services.list_workers(base_url, token);
    // Only the success of the call counts; the listed workers are not looked at.
    if (listed) return pass("Workers access", "Workers API authenticated successfully");
    const CliError& e = listed.error();
    // An Auth error or any status from 400 to 499 is reported as missing access: a 403 gives "no
    // Workers access", while a 500, or an Api error without a status, keeps its own message
    // through error_line. The status is tested for presence before its value is read.
    bool refused = e.kind() == CliError::Kind::Auth ||
                   (e.kind() == CliError::Kind::Api && e.status() && *e.status() >= 400 && *e.status() <= 499);
    if (refused) return warning("Workers access", "no Workers access");
    return error_line("Workers access", e);
}

DoctorCheck check_public_api_access(output::Console& console, const DoctorServices& services,
                                    config::Environment environment, const std::string& token) {
    // An unset or empty variable passes on as an empty optional, which leaves the choice of
    // version to the service function.
    auto version_override = console.env.non_empty("LUMORA_API_VERSION");
    // This request goes to the API base URL, while the workers check is given the app base URL;
    // the two are resolved separately.
    auto fetched =
        services.fetch_current_user(version_override, config::resolve_api_base_url(console.env, environment), token);
    if (fetched) return pass("Public API access", "Public API authenticated successfully");
    return error_line("Public API access", fetched.error());
}

std::optional<DoctorCheck> check_pending_login(const EnvVars& env, const DoctorServices& services) {
    auto pending = config::load_pending_login(env);
    // A file that cannot be loaded and the absence of a pending login both add no line.
    if (!pending || !*pending) return std::nullopt;
    // When the clock gives no time, 0 is used, and the expiry is judged against that.
    const bool stale = (*pending)->is_expired_at(services.clock().value_or(0));
    return warning("Pending login", stale ? "stale login session found" : "login session in progress");
}

}  // namespace

Result<std::optional<TokenSource>> find_token_source(const config::TokenStore& tokens,
                                                     const std::optional<std::string>& workspace_id) {
    // The environment variable wins over stored tokens and needs no workspace. The source then has
    // no workspace ID, which is how describe_token_source recognises it.
    if (auto token = tokens.env().non_empty("LUMORA_API_TOKEN")) return TokenSource{*token, std::nullopt};
    // Stored tokens are kept per workspace, so without an ID there is no key to look up. That
    // counts as no token, not as an error.
    if (!workspace_id) return std::optional<TokenSource>{};
    auto stored = tokens.get_stored_token(*workspace_id);
    // The outer result tells whether the store could be read, the inner optional whether it holds
    // a token. Callers word the two cases differently, so they must stay apart.
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return std::optional<TokenSource>{};
    return TokenSource{std::move(**stored), *workspace_id};
}

std::string describe_workspace(const std::optional<config::WorkspacesCache>& cache, config::Environment environment,
                               std::string_view workspace_id) {
    if (cache) {
        auto env = cache->environments.find(std::string(config::name(environment)));
        if (env != cache->environments.end()) {
            for (const auto& [key, entry] : env->second) {
                // The match is on the entry's own ID, not on the map key. An entry without a name
                // is passed over, so the bare ID is shown instead of empty text before the
                // brackets; a named one reads like "Team (w1)".
                if (entry.id == workspace_id && !entry.name.empty()) {
                    return output::sanitize_for_terminal(entry.name) + " (" + output::sanitize_for_terminal(entry.id) +
                           ")";
                }
            }
        }
    }
    // Not a signed-in workspace: the ID as the project file gives it.
    return output::with_visible_controls(workspace_id);
}

std::vector<DoctorCheck> run_doctor_checks(output::Console& console, const config::TokenStore& tokens,
                                           config::Environment environment,
                                           const config::ProjectFileOverride& project_file,
                                           const DoctorServices& services) {
    const EnvVars& env = console.env;
    const std::string env_name(config::name(environment));
    std::vector<DoctorCheck> checks;
    checks.push_back(check_cli_version(services));

    // Config: the first of the three failures decides the one line.
    auto dir = config::resolve_config_dir(env);
    // Both files are loaded before either is judged, so a fault in one does not hide the usable
    // content of the other.
    auto loaded_config = config::load_config(env);
    auto loaded_workspaces = config::load_workspaces(env);
    std::optional<config::GlobalConfig> global;
    std::optional<config::WorkspacesCache> cache;
    // A broken workspaces.json still leaves `global` for the default workspace check, and a broken
    // config.json still leaves `cache` for naming workspaces. Moving the value out does not turn
    // the result into an error, so the tests below still tell success from failure.
    if (dir && loaded_config) global = std::move(*loaded_config);
    if (dir && loaded_workspaces) cache = std::move(*loaded_workspaces);
    if (!dir) {
        checks.push_back(error_line("Config", dir.error()));
    } else if (!loaded_config) {
        checks.push_back(error_line("Config", loaded_config.error(), "config.json: "));
    } else if (!loaded_workspaces) {
        checks.push_back(error_line("Config", loaded_workspaces.error(), "workspaces.json: "));
    } else {
        checks.push_back(pass("Config", output::shown_path(*dir)));
    }

    std::optional<config::WorkersLocalConfig> project;
    if (auto loaded = config::load_workers_config(project_file); !loaded) {
        // The third case has no branch: a load that succeeds without finding a project file adds
        // no line and leaves `project` empty.
        checks.push_back(error_line("workers.json", loaded.error()));
    } else if (*loaded) {
        project = std::move(**loaded);
        std::string detail = "environment: " + std::string(config::name(project->environment));
        if (project->workspace_id)
            detail += ", workspace: " + describe_workspace(cache, environment, *project->workspace_id);
        checks.push_back(pass("workers.json", std::move(detail)));
    }

    // Needed in production too, because the workers check further down uses it; only the
    // Environment line is limited to the other environments.
    const std::string base_url = config::resolve_app_base_url(env, environment);
    if (environment != config::Environment::Prod) {
        std::string detail = env_name + " \u2192 " + output::format_hyperlink(console, output::with_visible_controls(base_url), true);
        // Without a project file there is nothing to disagree with. Running against stg while
        // workers.json says dev gives the warning instead.
        if (!project || project->environment == environment) {
            checks.push_back(pass("Environment", std::move(detail)));
        } else {
            checks.push_back(warning("Environment", detail + " (workers.json specifies " +
                                                        std::string(config::name(project->environment)) + ")"));
        }
    }

    // Points into `global`, which must stay unchanged until the line below has been built. It
    // stays null both when config.json could not be used and when it has no entry for this
    // environment, so both cases get the same warning.
    const std::string* default_id = nullptr;
    if (global) {
        auto it = global->default_workspace_ids.find(env_name);
        if (it != global->default_workspace_ids.end()) default_id = &it->second;
    }
    if (default_id) {
        checks.push_back(pass("Default workspace", describe_workspace(cache, environment, *default_id)));
    } else {
        checks.push_back(
            warning("Default workspace", "no default workspace for " + env_name + " environment", kLoginHint));
    }

    std::optional<std::string> workspace_id;
    if (auto resolved = config::resolve_workspace_id(env, environment, project_file)) {
        checks.push_back(pass("Resolved workspace", describe_workspace(cache, environment, resolved->id) + " from " +
                                                        std::string(config::label(resolved->source))));
        // Moved out only now, because the line above still reads the ID. If resolving failed,
        // `workspace_id` stays empty and only a token from the environment variable can be found.
        workspace_id = std::move(resolved->id);
    } else {
        checks.push_back(error_line("Resolved workspace", resolved.error()));
    }

    auto source = find_token_source(tokens, workspace_id);
    if (!source) {
        // The two access checks cannot run without a token, so they repeat the cause under their
        // own names and do not vanish from the report.
        for (const char* name : {"Token source", "Workers access", "Public API access"}) {
            checks.push_back(error_line(name, source.error()));
        }
    } else if (!*source) {
        for (const char* name : {"Token source", "Workers access", "Public API access"}) {
            checks.push_back(warning(name, "no token found", kLoginHint));
        }
    } else {
        // Refers into `source`, which therefore has to live until the last check of this branch is
        // done.
        const TokenSource& found = **source;
        checks.push_back(pass("Token source", describe_token_source(found, cache, environment)));
        // A token from the environment variable can be present although no workspace was resolved;
        // its embedded space ID then has nothing to be compared with.
        if (workspace_id) check_token_structure(checks, environment, found.token, *workspace_id, cache);
        checks.push_back(check_workers_access(services, base_url, found.token));
        checks.push_back(check_public_api_access(console, services, environment, found.token));
    }

    if (auto pending = check_pending_login(env, services)) checks.push_back(std::move(*pending));
    return checks;
}

namespace {

Result<void> run_doctor(CommandContext& context) {
    run_doctor_command(context.console, context.tokens(), context.environment, context.project_file,
                       system_doctor_services(context.console));
    return {};
}

}  // namespace

void add_doctor_args(cli::Command& doctor) {
    doctor.set_after_long_help(cli::Text::borrowed(configuration_env_vars_help()));
    doctor.set_runs(handler(run_doctor));
}

void run_doctor_command(output::Console& console, const config::TokenStore& tokens, config::Environment environment,
                        const config::ProjectFileOverride& project_file, const DoctorServices& services) {
    // All checks finish before printing starts, so nothing appears until the last service call has
    // answered or failed.
    print_doctor_report(console, run_doctor_checks(console, tokens, environment, project_file, services));
}

}  // namespace lmr::commands::doctor
