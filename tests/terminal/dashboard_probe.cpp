// Runs the worker dashboard on the real terminal against the service at
// LMR_PROBE_BASE_URL, for the tmux-driven dashboard test. Writes its process
// ID to LMR_PROBE_PID_FILE when that is set; on failure prints the error and
// exits with its code.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "api/api_client.hpp"
#include "tui/runner.hpp"
#include "tui/term/clipboard.hpp"

int main() {
    using namespace lmr;
    auto& console = output::Console::process();
    if (const char* pid_file = std::getenv("LMR_PROBE_PID_FILE")) std::ofstream(pid_file) << ::getpid() << "\n";
    const char* base = std::getenv("LMR_PROBE_BASE_URL");
    const EnvVars& env = EnvVars::process();
    tui::PosixTerminal terminal(STDIN_FILENO, STDERR_FILENO);
    tui::SystemClock clock;
    tui::SystemClipboard clipboard(env, [&](std::string_view bytes) { return terminal.write(bytes).has_value(); });
    tui::TuiServices services{
        .console = console,
        .env = env,
        .terminal = terminal,
        .clock = clock,
        .clipboard = clipboard,
        .input_is_terminal = ::isatty(STDIN_FILENO) == 1,
        .error_is_terminal = ::isatty(STDERR_FILENO) == 1,
        .resolve_credentials = [&]() -> Result<config::ServiceCredentials> {
            return config::ServiceCredentials{"tok-probe", base ? base : "http://127.0.0.1:9", "ws-probe"};
        },
        .run_login = []() -> Result<void> { return {}; },
        .make_client = [&](const config::ServiceCredentials& c) { return api::ApiClient::from_parts(console, c.base_url, c.token, false, false); },
    };
    auto result = tui::run_workers_tui(services);
    if (!result) {
        std::fprintf(stderr, "error: %s\n", result.error().display().c_str());
        if (result.error().hint()) std::fprintf(stderr, "hint: %s\n", result.error().hint()->c_str());
        return result.error().exit_code();
    }
    return 0;
}
