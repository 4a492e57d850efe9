// Runs a program on a system whose random source misbehaves:
// `misbehaving-random-source MODE PROGRAM ARGS...`, MODE one of
// getrandom-answers-zero, getrandom-eintr, getrandom-and-urandom-eintr (see
// misbehaving_random_source.hpp). The program runs in a child; this process
// stays as its filter's supervisor and ends as the program does (128 plus
// the signal's number, with a line on standard error, when a signal ended
// it). Exits 125 when the filter cannot be installed, with the reason on
// standard error. A program that waits for a byte that never comes would
// spin for good, so the CPU time it may take is bounded: such a program
// ends by SIGXCPU instead of hanging the test.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "support/misbehaving_random_source.hpp"

int main(int argc, char** argv) {
    const auto mode = argc >= 3 ? lmr::testing::random_misbehaviour_named(argv[1]) : std::nullopt;
    if (!mode) {
        std::fprintf(stderr, "usage: misbehaving-random-source MODE PROGRAM [ARGS...]; MODE one of");
        for (const auto& known : lmr::testing::kRandomMisbehaviours) std::fprintf(stderr, " %s", known.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    lmr::testing::MisbehavingRandomSource source;
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 125;
    }
    if (child == 0) {
        if (auto refused = source.misbehave(*mode)) {
            std::fprintf(stderr, "%s\n", refused->c_str());
            ::_exit(125);
        }
        // SIGXCPU at the soft limit; the hard one, were it the same, would
        // end it by SIGKILL first.
        const rlimit cpu{20, 21};
        ::setrlimit(RLIMIT_CPU, &cpu);
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        ::_exit(127);
    }
    source.supervise(child);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("waitpid");
            return 125;
        }
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    std::fprintf(stderr, "%s ended by signal %d (%s)\n", argv[2], WTERMSIG(status), ::strsignal(WTERMSIG(status)));
    return 128 + WTERMSIG(status);
}
