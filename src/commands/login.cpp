/*
 * Runs the login flows, from opening a session with the service to recording the workspace's
 * token. run_login_command chooses between them: the picker and browser flow when a user can
 * answer on the terminal, otherwise the two-step flow. The browser flow opens and redeems the
 * session in one run. The two-step flow saves the session id as a pending login, which
 * run_login_poll loads in a later run and redeems. Both end in complete_login followed by a check
 * for a workspace mismatch.
 */
#include "commands/login.hpp"

#include "commands/shared/handler.hpp"
#include "commands/shared/env_help.hpp"

#include <chrono>

#include "cli/help_text.hpp"
#include "commands/workspace_picker.hpp"
#include "config/global_config.hpp"
#include "config/pending_login.hpp"
#include "config/workspaces.hpp"
#include "error/report.hpp"
#include "output/sanitize.hpp"
#include "output/spinner.hpp"
#include "output/style.hpp"
#include "output/styled_stderr.hpp"
#include "platform/open_url.hpp"

namespace lmr::commands {

namespace {

using records::LoginRedeemResponse;

// Given to the HTTP client in both flows, for opening the session as well as for redeeming it.
constexpr std::chrono::seconds kLoginRequestTimeout{15};
constexpr std::string_view kNewWorkspaceItem = "Log in to new workspace";
constexpr std::string_view kPollHint = "Run 'lmr login poll' to try again, or 'lmr login' to start a new session.";

// Shared by the two ways a poll finds the session over: the saved record is too old, or the
// service's answer is neither pending nor confirmed.
CliError poll_expired() { return CliError::auth("Login session expired.", "Run 'lmr login' to start a new one."); }

// The pending login is saved with only the session id and the time, while the poll takes its base
// URL and token slot from its own environment. The printed command therefore has to name any
// environment other than production.
std::string poll_command(config::Environment environment) {
    if (environment == config::Environment::Prod) return "lmr login poll";
    return "lmr login poll --env " + std::string(config::name(environment));
}

// Keeps the client and base URL together with the opened session, so the browser flow redeems it
// through the same client and at the same address that opened it.
struct Session {
    api::HttpClient http;
    std::string base_url;
    records::LoginInitResponse init;
};

// Opens a login session and cleans the URL and the code in place, so both flows receive them ready
// to print. The session id is left as received: it is sent back to the service and not shown.
Result<Session> start_session(const LoginContext& context) {
    Session s{api::HttpClient::build(context.console.env, kLoginRequestTimeout),
              config::resolve_app_base_url(context.console.env, context.environment),
              {}};
    auto init = api::start_login(s.http, s.base_url);
    if (!init) return std::unexpected(init.error());
    // What the service names is shown as text, never as terminal controls.
    init->browser_url = output::sanitize_for_terminal(init->browser_url);
    init->verification_code = output::sanitize_for_terminal(init->verification_code);
    s.init = std::move(*init);
    return s;
}

}  // namespace

void add_login_args(cli::Command& login) {
    login.add_arg(cli::Arg::flag("no_browser")
                      .value_name("NO_BROWSER")
                      .help("Skip the browser and use the two-step login flow instead")
                      .bind(&LoginArgs::no_browser));
    // The poll field keeps its default of false here, as the subcommand below has a handler of its
    // own. The plus sign turns the lambda into a plain function pointer.
    login.set_runs(handler(+[](CommandContext& context, const LoginArgs& args) {
        return run_login_command(LoginContext::of(context), {.args = args});
    }));
    login.add_subcommand(cli::Command("poll")
                             .about("Poll for login completion after a non-interactive login")
                             .hidden()
                             .runs(handler(+[](CommandContext& context) { return run_login_poll(LoginContext::of(context)); })));
    login.set_after_long_help(cli::env_vars_help({
        commands::env_help::kApiToken,
        {"LUMORA_BASE_URL", "Base URL for login requests (default varies by --env)"},
        commands::env_help::kEnvTarget,
        commands::env_help::kKeyring,
        commands::env_help::kWorkersConfigFile,
        commands::env_help::kWorkspaceId,
    }));
}

// LoginContext holds the console and the token store by reference, so both have to outlive it. The
// pacing is left at its defaults.
LoginContext LoginContext::of(CommandContext& context) {
    return {context.console, context.tokens(), context.environment, context.project_file,
            LoginServices{context.open_url, context.select, {}, context.now}};
}

// The select function captures the console by reference, so the services must not be used after
// the console is gone. The prompt is drawn through the console's error stream, leaving standard
// output free.
LoginServices system_login_services(output::Console& console) {
    return {
        platform::open_url,
        [&console](const platform::SelectPrompt& prompt) {
            return platform::select_on_terminal(prompt, [&](std::string_view text) { return console.err.write(text); });
        },
        {},
        config::unix_seconds_now,
    };
}

Result<void> run_login_command(const LoginContext& context, const LoginCommand& command) {
    if (command.poll) return run_login_poll(context);
    // Both ends are needed: the picker takes its answer from the terminal and draws on standard
    // error. Standard output is not asked about, so redirecting it alone does not switch to the
    // two-step flow.
    if (!command.args.no_browser && context.console.stdin_terminal && context.console.err.is_terminal()) {
        return choose_login_workspace(context);
    }
    return start_two_step_login(context);
}

// Offers the environment's saved workspaces, and goes straight to the browser when there are none
// to offer.
Result<void> choose_login_workspace(const LoginContext& context) {
    output::Console& console = context.console;
    auto entries = config::cached_workspaces_for_env(console.env, context.environment);
    if (!entries) return std::unexpected(entries.error());
    if (entries->empty()) return run_browser_login(context);

    platform::SelectPrompt prompt = workspace_prompt(console.env, context.environment, *entries);
    // The extra item is added last, so its index equals the number of entries. With three saved
    // workspaces, 0 to 2 pick one of them and 3 starts a new login.
    prompt.items.emplace_back(kNewWorkspaceItem);
    prompt.colour = output::colour_enabled(console, true);
    auto chosen = wrap_prompt_error(context.services.select(prompt));
    if (!chosen) return std::unexpected(chosen.error());
    if (*chosen >= entries->size()) return run_browser_login(context);

    auto reused = config::reuse_saved_workspace(console, context.tokens, context.environment, context.project_file,
                                                (*entries)[*chosen]);
    // Two outcomes are kept apart: an error ends the command, while a false value means the
    // workspace is known but its token is not, and the browser flow can still supply one.
    if (!reused) return std::unexpected(reused.error());
    if (*reused) return {};
    print_warning(console, "Token not found for this workspace. Starting browser login...");
    return run_browser_login(context);
}

Result<void> run_browser_login(const LoginContext& context) {
    output::Console& console = context.console;
    auto session = start_session(context);
    if (!session) return std::unexpected(session.error());
    const auto& init = session->init;

    // Failing to open the browser does not end the login, because the user can visit the printed
    // address while the program waits below.
    if (!context.services.open_browser(init.browser_url)) {
        print_warning(console, "Could not open browser automatically. Please visit:");
        (void)print_note(console, "  " + output::sanitize_for_terminal(init.browser_url));
    }
    std::string intro =
        "\n  Opening browser to log in. Confirm that this verification code matches\n  what you see in the "
        "browser:\n\n    ";
    output::append_styled(intro, "\x1b[1m", init.verification_code);
    intro += "\n\n";
    (void)output::open_styled_stderr(console).write_all(intro);

    // The spinner has to be ended on every path before anything else is reported, which is why
    // each failure below clears it first.
    output::Spinner spinner = output::start_spinner(console, "Waiting for confirmation...");
    auto redeemed =
        api::redeem_login(session->http, session->base_url, init.session_id, context.services.pacing);
    if (!redeemed) {
        spinner.finish_and_clear();
        return std::unexpected(redeemed.error());
    }
    // Only a confirmed answer carries a token. An expired session gets its own message, and
    // whatever else comes back, a still pending one included, is reported as a failed login.
    const auto* confirmed = std::get_if<LoginRedeemResponse::Confirmed>(&redeemed->value);
    if (!confirmed) {
        spinner.finish_and_clear();
        if (std::holds_alternative<LoginRedeemResponse::Expired>(redeemed->value)) {
            return fail(CliError::auth("Login session expired. Please try again.", ""));
        }
        return fail(CliError::auth("Login failed. Please try again.", ""));
    }
    spinner.finish_with_message("Authenticated!");
    // The token is recorded before the mismatch check, so a warning about the project's workspace
    // leaves the login in place.
    if (auto done = config::complete_login(context.tokens, context.environment, confirmed->space_id,
                                           confirmed->space_name, confirmed->token);
        !done) {
        return done;
    }
    config::warn_on_workspace_mismatch(console, context.environment, context.project_file, confirmed->space_id);
    return {};
}

// For callers without a LoginContext. The token store is a local that the context refers to, which
// works because the whole flow finishes before this function returns.
Result<void> run_browser_login(output::Console& console, config::Environment environment,
                               const config::ProjectFileOverride& project_file) {
    const config::TokenStore tokens(console.env);
    return run_browser_login(LoginContext{console, tokens, environment, project_file, system_login_services(console)});
}

// Prints the instructions and returns without waiting; the login is completed by the poll command.
Result<void> start_two_step_login(const LoginContext& context) {
    output::Console& console = context.console;
    auto session = start_session(context);
    if (!session) return std::unexpected(session.error());
    const auto& init = session->init;
    // Saved before anything is printed, so the user is not told to run a poll command that would
    // find no session. If saving fails, nothing is shown.
    if (auto saved = config::save_pending_login_at(console.env, init.session_id, context.services.now()); !saved) {
        return saved;
    }
    const std::string command = poll_command(context.environment);
    std::string out = "Open this URL in your browser to log in:\n\n";
    out += "  " + output::format_hyperlink(console, init.browser_url, false) + "\n\n";
    out += "Confirm that this verification code matches what you see in the browser:\n\n";
    out += "  " + init.verification_code + "\n\n";
    out += "Then run this command to complete login:\n\n";
    out += "  " + command + "\n\n";
    // The instructions are the result of this command, so a failed write is returned as an error,
    // unlike the browser flow's introduction, whose write result is discarded.
    if (auto written = wrap_output_write_error(console.out.write(out)); !written) return written;
    print_hint(console,
               "For agents: You must show the URL above to the user to click, then run `" + command +
                   "`. The poll command will wait for the user to confirm in the browser and exit once login is "
                   "complete. Do not ask the user before polling \u2014 they have already requested to log in.");
    return {};
}

// Finishes a login begun by the two-step flow. The saved record is kept as long as another poll
// could still succeed, and deleted once the session is known to be over or confirmed.
Result<void> run_login_poll(const LoginContext& context) {
    output::Console& console = context.console;
    auto pending = config::load_pending_login(console.env);
    if (!pending) return std::unexpected(pending.error());
    if (!*pending) {
        return fail(
            CliError::auth("No pending login session found.", "Run 'lmr login' first to start a new login session."));
    }
    // An old session is dropped without asking the service, so the next poll reports that no login
    // is pending.
    if ((*pending)->is_expired_at(context.services.now())) {
        if (auto deleted = config::delete_pending_login(console.env); !deleted) return deleted;
        return fail(poll_expired());
    }

    auto http = api::HttpClient::build(console.env, kLoginRequestTimeout);
    auto redeemed = api::redeem_login(http, config::resolve_app_base_url(console.env, context.environment),
                                             (*pending)->session_id, context.services.pacing);
    // A failed request and a login not yet confirmed both return before the deletion below, so the
    // same session can be polled again, as the hint says.
    if (!redeemed) return fail(CliError::with_hint(std::move(redeemed.error()), kPollHint));
    if (std::holds_alternative<LoginRedeemResponse::Pending>(redeemed->value)) {
        return fail(CliError::auth("Login was not completed in time.", std::string(kPollHint)));
    }
    // From here on the answer is final, confirmed or not, and the record is no longer needed.
    if (auto deleted = config::delete_pending_login(console.env); !deleted) return deleted;
    const auto* confirmed = std::get_if<LoginRedeemResponse::Confirmed>(&redeemed->value);
    if (!confirmed) return fail(poll_expired());

    if (auto done = config::complete_login(context.tokens, context.environment, confirmed->space_id,
                                           confirmed->space_name, confirmed->token);
        !done) {
        return done;
    }
    // The name comes from the service and was not cleaned by start_session, so it is cleaned here
    // before it is shown.
    print_success(console, "Logged in to workspace " + output::sanitize_for_terminal(confirmed->space_name));
    config::warn_on_workspace_mismatch(console, context.environment, context.project_file, confirmed->space_id);
    return {};
}

}  // namespace lmr::commands
