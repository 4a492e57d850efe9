// Process entry: process-wide policies, then the program.
#include <csignal>
#include <string>
#include <vector>

#include "main/startup.hpp"

int main(int argc, char** argv) {
    // A closed standard output must give a write error, not death by signal.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv, argv + argc);
    auto& console = lmr::output::Console::process();
    return lmr::main::dispatch_command(args, console, lmr::main::config_services(console.env));
}
