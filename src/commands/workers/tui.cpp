/*
 * Builds the terminal, clock and clipboard of the dashboard on the stack, bundles them with
 * callbacks for credentials, login and API clients, and hands the bundle to the runner, whose
 * result becomes the command's result.
 */
#include "commands/workers/tui.hpp"

#include <unistd.h>

#include "api/api_client.hpp"
#include "commands/login.hpp"
#include "tui/clock.hpp"
#include "tui/runner.hpp"
#include "tui/term/clipboard.hpp"
#include "tui/term/terminal.hpp"

namespace lmr::commands::workers {

Result<void> run_workers_tui_command(CommandContext& context) {
    // Keys are read from standard input; frames go to standard error, so
    // standard output stays free for whatever the user redirects it to.
    tui::PosixTerminal terminal(STDIN_FILENO, STDERR_FILENO);
    tui::SystemClock clock;
    // The clipboard sends its bytes through the same terminal as the frames, so terminal has to be
    // declared first.
    tui::SystemClipboard clipboard(context.env(), [&](std::string_view bytes) { return terminal.write(bytes).has_value(); });
    // The callbacks capture context by reference, so they are valid only while this call runs.
    tui::TuiServices services{
        .console = context.console,
        .env = context.env(),
        .terminal = terminal,
        .clock = clock,
        .clipboard = clipboard,
        .input_is_terminal = context.console.stdin_terminal,
        .error_is_terminal = context.console.err.is_terminal(),
        .resolve_credentials = [&] { return context.credentials(); },
        .run_login = [&] { return run_browser_login(LoginContext::of(context)); },
        .make_client =
            [&](const config::ServiceCredentials& credentials) {
                return api::ApiClient(context.console, credentials, context.verbose, context.unsafe_verbose);
            },
    };
    return tui::run_workers_tui(services);
}

}  // namespace lmr::commands::workers
