// Registers cleanups the way the program's owners do, then is ended by the
// signal argv[1] names (a number), for the signal cleanup's tests:
//   probe SIGNAL TREE FILE KEPT MADE...
// TREE and FILE are registered for removal, KEPT registered and released
// again, and "shown\n" registered to be written to standard output. The
// directories MADE (one inside the other, outermost first) are registered
// for removal when empty before anything else, so that they hold the first
// slot.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/signal_cleanup.hpp"

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    using lmr::platform::SignalCleanup;
    const std::vector<std::filesystem::path> made(argv + 5, argv + argc);
    SignalCleanup made_dirs = SignalCleanup::remove_empty_directories(made);
    if (!made.empty() && !made_dirs.active()) return 3;
    SignalCleanup tree = SignalCleanup::remove_directory(argv[2]);
    SignalCleanup file = SignalCleanup::remove_file(argv[3]);
    SignalCleanup kept = SignalCleanup::remove_file(argv[4]);
    kept.release();
    SignalCleanup shown = SignalCleanup::write_bytes(STDOUT_FILENO, "shown\n");
    if (!tree.active() || !file.active() || !shown.active()) return 3;
    ::raise(std::atoi(argv[1]));
    return 4;  // not reached when the signal ends the process as it should
}
