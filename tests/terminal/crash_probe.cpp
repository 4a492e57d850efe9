// Puts its terminal into dashboard mode with the fatal-error hook installed,
// then fails the way argv[1] names, for the crash-path test: "abort", "segv",
// "bus", "fpe", "ill", "terminate" (an exception nobody catches), "int",
// "term", "hup" and "quit" (the signals that end the program from outside).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tui/term/guard.hpp"
#include "tui/term/terminal.hpp"

namespace {

[[noreturn]] void fail_as(const std::string& how) {
    if (how == "abort") std::abort();
    if (how == "segv") {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    if (how == "terminate") throw std::runtime_error("probe failure");
    const int sig = how == "bus"    ? SIGBUS
                    : how == "fpe"  ? SIGFPE
                    : how == "ill"  ? SIGILL
                    : how == "int"  ? SIGINT
                    : how == "term" ? SIGTERM
                    : how == "quit" ? SIGQUIT
                                    : SIGHUP;
    ::raise(sig);
    std::_Exit(3);  // not reached when the hook ends the process as it should
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    lmr::tui::PosixTerminal terminal(STDIN_FILENO, STDERR_FILENO);
    lmr::tui::install_crash_hook();
    if (!terminal.enter()) return 4;
    if (!terminal.write("entered")) return 5;
    fail_as(argv[1]);
}
