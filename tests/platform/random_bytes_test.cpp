// The system's random source where it misbehaves: a getrandom(2) that gives
// nothing (0 bytes, or EINTR every time) is left for /dev/urandom, and a
// device whose reads are interrupted every time is a source that failed,
// with EINTR, instead of a loop that asks for good.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/random_bytes.hpp"
#include "support/misbehaving_random_source.hpp"

namespace lmr::platform {
namespace {

using lmr::testing::RandomMisbehaviour;

struct Draws {
    std::string refused;  // why the filter cannot be installed here
    std::string ended;    // how the child ended, when not by exiting
    int first = -1;       // 0 filled, or the errno value of fill_random
    int second = -1;
    std::array<unsigned char, 128> bytes{};
};

// What two draws of 64 bytes give in a child under `mode`. The child's CPU
// time is bounded (a draw takes microseconds), so a draw that spins ends it
// by SIGXCPU (the hard limit, a second later, would be SIGKILL).
Draws draw_twice_under(RandomMisbehaviour mode) {
    struct Report {
        int first;
        int second;
        std::array<unsigned char, 128> bytes;
        char refused[200];
    };
    Draws draws;
    int fds[2];
    if (::pipe(fds) != 0) {
        draws.ended = "pipe failed";
        return draws;
    }
    lmr::testing::MisbehavingRandomSource source;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const rlimit cpu{2, 3};
        ::setrlimit(RLIMIT_CPU, &cpu);
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        Report report{};
        if (auto refused = source.misbehave(mode)) {
            std::snprintf(report.refused, sizeof report.refused, "%s", refused->c_str());
        } else {
            auto first = fill_random(std::span(report.bytes).first(64));
            report.first = first ? 0 : first.error();
            auto second = fill_random(std::span(report.bytes).last(64));
            report.second = second ? 0 : second.error();
        }
        [[maybe_unused]] auto wrote = ::write(fds[1], &report, sizeof report);
        ::_exit(0);
    }
    ::close(fds[1]);
    source.supervise(child);
    Report report{};
    std::size_t got = 0;
    for (ssize_t n; got < sizeof report && (n = ::read(fds[0], reinterpret_cast<char*>(&report) + got, sizeof report - got)) > 0;)
        got += static_cast<std::size_t>(n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status)) {
        draws.ended = "child ended by signal " + std::to_string(WTERMSIG(status)) + " (" + ::strsignal(WTERMSIG(status)) + ")";
        return draws;
    }
    if (got != sizeof report) {
        draws.ended = "child reported " + std::to_string(got) + " bytes";
        return draws;
    }
    draws.refused = report.refused;
    draws.first = report.first;
    draws.second = report.second;
    draws.bytes = report.bytes;
    return draws;
}

struct Case {
    RandomMisbehaviour mode;
    int error;  // of both draws; 0: both filled
};

void PrintTo(const Case& c, std::ostream* os) { *os << lmr::testing::random_misbehaviour_name(c.mode); }

class RandomBytesUnderAMisbehavingSource : public ::testing::TestWithParam<Case> {};

TEST_P(RandomBytesUnderAMisbehavingSource, TwoDrawsInAChild) {
    const Draws draws = draw_twice_under(GetParam().mode);
    if (!draws.refused.empty()) GTEST_SKIP() << draws.refused;
    ASSERT_EQ(draws.ended, "");
    EXPECT_EQ(draws.first, GetParam().error) << std::strerror(draws.first);
    EXPECT_EQ(draws.second, GetParam().error) << std::strerror(draws.second);
    if (GetParam().error != 0) return;
    const std::string first(reinterpret_cast<const char*>(draws.bytes.data()), 64);
    const std::string second(reinterpret_cast<const char*>(draws.bytes.data()) + 64, 64);
    EXPECT_NE(first, std::string(64, '\0'));
    EXPECT_NE(first, second);
}

// Filled from the device while only getrandom misbehaves; failed, with
// EINTR, once the device's reads do too (the caller has its fallback).
INSTANTIATE_TEST_SUITE_P(RandomBytes, RandomBytesUnderAMisbehavingSource,
                         ::testing::Values(Case{RandomMisbehaviour::getrandom_answers_zero, 0},
                                           Case{RandomMisbehaviour::getrandom_interrupted, 0},
                                           Case{RandomMisbehaviour::getrandom_and_urandom_interrupted, EINTR}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return lmr::testing::random_misbehaviour_test_name(info.param.mode);
                         });

}  // namespace
}  // namespace lmr::platform
