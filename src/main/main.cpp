// Process entry: process-wide policies, then the program.
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "base/test_settings.hpp"
#include "main/startup.hpp"
#include "platform/signal_cleanup.hpp"
#include "platform/standard_streams.hpp"

namespace {

// The test build only: the kind of making scope in which SIGTERM is sent,
// between the make and the registration (LMR_TEST_SIGNAL_WHILE_MAKING).
std::string g_signal_while_making;

void signal_while_making(std::string_view what) {
    if (what == g_signal_while_making) std::raise(SIGTERM);
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything opens a descriptor: a closed standard stream keeps its
    // number, so output to it fails instead of landing in another file.
    lmr::platform::hold_closed_standard_streams();
    // A closed standard output must give a write error, not death by signal.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv, argv + argc);
    auto& console = lmr::output::Console::process();
    if (auto what = lmr::test_setting(console.env, "LMR_TEST_SIGNAL_WHILE_MAKING")) {
        g_signal_while_making = *what;
        lmr::platform::set_making_hook(signal_while_making);
    }
    return lmr::main::dispatch_command(args, console, lmr::main::config_services(console.env));
}
