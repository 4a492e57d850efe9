// Process entry: process-wide policies, then the program.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "base/version.hpp"

int main(int argc, char** argv) {
    // A closed standard output must give a write error, not death by signal.
    std::signal(SIGPIPE, SIG_IGN);

    if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
        std::printf("lmr %.*s\n", static_cast<int>(lmr::kVersion.size()), lmr::kVersion.data());
        return 0;
    }
    std::fputs("error: no commands are available yet\n", stderr);
    return 2;
}
