// The fatal-error hook on a real pseudo-terminal: a probe enters dashboard
// mode and then crashes, throws or is told to end; whichever way it goes, the
// terminal's settings are as before, the normal screen and the cursor are
// asked back before anything else is printed (automatic wrapping, off while
// the dashboard draws, with them), and the process still ends by the signal
// that hit it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ostream>
#include <string>

namespace {

constexpr std::string_view kEnter = "\x1b[?1049h\x1b[?7l";
constexpr std::string_view kLeave = "\x1b[?7h\x1b[?1049l\x1b[?25h";

struct Ended {
    int status = 0;
    std::string output;
};

// Runs the probe with a new pseudo-terminal as its standard streams; the
// test keeps the terminal's other side open so its settings can be read once
// the probe is gone.
Ended run_probe(const char* how, int slave, int master) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        ::close(master);
        ::close(slave);
        rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        // A test run in the background may have been started with SIGINT
        // and SIGQUIT ignored, which the probe would keep.
        for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) ::signal(sig, SIG_DFL);
        ::execl(LMR_CRASH_PROBE, LMR_CRASH_PROBE, how, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    Ended ended;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool gone = false;
    for (;;) {
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, gone ? 0 : 50) > 0) {
            char buf[4096];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) {
                ended.output.append(buf, static_cast<std::size_t>(n));
                continue;
            }
        }
        if (gone) break;
        if (::waitpid(pid, &ended.status, WNOHANG) == pid) {
            gone = true;
        } else if (std::chrono::steady_clock::now() > give_up) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &ended.status, 0);
            gone = true;
        }
    }
    return ended;
}

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

struct CrashCase {
    const char* how;
    int signal;
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.how; }

class CrashGuard : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashGuard, RestoresTheTerminalThenEndsByTheSignal) {
    const CrashCase c = GetParam();
    int master = -1;
    int slave = -1;
    winsize size{24, 80, 0, 0};
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0) << std::strerror(errno);
    termios before{};
    ASSERT_EQ(::tcgetattr(slave, &before), 0);

    Ended ended = run_probe(c.how, slave, master);
    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    ::close(master);
    ::close(slave);

    ASSERT_TRUE(WIFSIGNALED(ended.status)) << "status " << ended.status << ", output: " << ended.output;
    EXPECT_EQ(WTERMSIG(ended.status), c.signal);
    EXPECT_TRUE(same_settings(before, after)) << "echo and line mode are back";
    const auto entered = ended.output.find("entered");
    ASSERT_NE(entered, std::string::npos) << ended.output;
    ASSERT_LT(ended.output.find(kEnter), entered) << ended.output;
    const auto left = ended.output.find(kLeave, entered);
    ASSERT_NE(left, std::string::npos) << "normal screen and cursor asked back: " << ended.output;
    EXPECT_EQ(ended.output.find(kLeave, left + 1), std::string::npos) << "asked back once: " << ended.output;
    if (std::string_view(c.how) == "terminate") {
        // The usual last words of an uncaught exception, on the normal screen.
        EXPECT_NE(ended.output.find("probe failure", left), std::string::npos) << ended.output;
    }
}

INSTANTIATE_TEST_SUITE_P(EachWayOut, CrashGuard,
                         ::testing::Values(CrashCase{"abort", SIGABRT}, CrashCase{"segv", SIGSEGV}, CrashCase{"bus", SIGBUS},
                                           CrashCase{"fpe", SIGFPE}, CrashCase{"ill", SIGILL},
                                           CrashCase{"terminate", SIGABRT}, CrashCase{"int", SIGINT},
                                           CrashCase{"term", SIGTERM}, CrashCase{"hup", SIGHUP},
                                           CrashCase{"quit", SIGQUIT}),
                         [](const auto& info) { return std::string(info.param.how); });

}  // namespace
