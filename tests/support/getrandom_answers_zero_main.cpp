// Runs a program where getrandom(2) answers 0: `getrandom-answers-zero
// PROGRAM ARGS...`. Exits 125 when the filter cannot be installed, with the
// reason on standard error. A program that waits for a byte that never
// comes would spin for good, so the CPU time it may take is bounded: such a
// program ends by SIGXCPU instead of hanging the test.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "support/getrandom_answers_zero.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: getrandom-answers-zero PROGRAM [ARGS...]\n");
        return 125;
    }
    if (auto refused = lmr::testing::make_getrandom_answer_zero()) {
        std::fprintf(stderr, "%s\n", refused->c_str());
        return 125;
    }
    const rlimit cpu{20, 20};
    ::setrlimit(RLIMIT_CPU, &cpu);
    ::execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    return 127;
}
