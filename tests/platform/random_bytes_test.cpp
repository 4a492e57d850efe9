// The system's random source where getrandom(2) gives nothing: a call that
// answers 0 is no progress, so the bytes come from /dev/urandom instead of a
// loop that asks for good.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "platform/random_bytes.hpp"
#include "support/getrandom_answers_zero.hpp"

namespace lmr::platform {
namespace {

// What two draws of 64 bytes give in a child whose getrandom answers 0: a
// status byte ('y' filled, 'n' failed, 's' the filter refused), then the
// bytes. The child's CPU time is bounded, so a draw that spins ends it.
std::string draw_twice_without_getrandom() {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const rlimit cpu{10, 10};
        ::setrlimit(RLIMIT_CPU, &cpu);
        std::string out;
        if (lmr::testing::make_getrandom_answer_zero()) {
            out = "s";
        } else {
            std::array<unsigned char, 128> bytes{};
            const bool filled = fill_random(std::span(bytes).first(64)) && fill_random(std::span(bytes).last(64));
            out = filled ? "y" : "n";
            out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
        [[maybe_unused]] auto wrote = ::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string got;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status)) return "child ended by signal " + std::to_string(WTERMSIG(status));
    return got;
}

TEST(RandomBytes, AGetrandomThatAnswersZeroFallsBackToTheDevice) {
    const std::string got = draw_twice_without_getrandom();
    ASSERT_FALSE(got.empty());
    if (got == "s") GTEST_SKIP() << "seccomp filters cannot be installed here";
    ASSERT_EQ(got.size(), 129u) << got;
    EXPECT_EQ(got[0], 'y');
    const std::string first = got.substr(1, 64);
    const std::string second = got.substr(65, 64);
    EXPECT_NE(first, std::string(64, '\0'));
    EXPECT_NE(first, second);
}

}  // namespace
}  // namespace lmr::platform
