/*
 * Restores the terminal on a crash or std::terminate, and turns SIGWINCH into bytes on a pipe. The
 * state is global because signal handlers are passed no context. `remember_terminal` arms the
 * restore, and every way of restoring goes through `restore_now`, which disarms it.
 */
#include "tui/term/guard.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <exception>

namespace lmr::tui {

namespace {

std::atomic<int> g_fd{-1};
termios g_saved{};

constexpr std::array<int, 5> kCrashSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct SavedActions {
    std::array<struct sigaction, kCrashSignals.size()> crash{};
    std::terminate_handler terminate = nullptr;
    bool installed = false;
};
SavedActions g_previous;

void restore_now() {
    // Taking the descriptor makes the restore happen once: when on_terminate ends in abort, the
    // SIGABRT handler finds -1 here and writes nothing.
    int fd = g_fd.exchange(-1);
    if (fd < 0) return;
    (void)tcsetattr(fd, TCSAFLUSH, &g_saved);
    ssize_t ignored = ::write(STDERR_FILENO, kLeaveFullScreen.data(), kLeaveFullScreen.size());
    (void)ignored;
}

void on_crash(int sig) {
    int saved_errno = errno;
    restore_now();
    // The handler that was there before runs as if this one never had.
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
        if (kCrashSignals[i] == sig) sigaction(sig, &g_previous.crash[i], nullptr);
    }
    errno = saved_errno;
    // The signal is blocked while its handler runs, so this one stays pending until on_crash
    // returns, then meets the action just reinstated.
    raise(sig);
}

void on_terminate() {
    restore_now();
    if (g_previous.terminate) g_previous.terminate();
    std::abort();
}

// SIGWINCH → one byte on a pipe.
int g_resize[2] = {-1, -1};

void on_resize(int) {
    int saved_errno = errno;
    char b = 1;
    ssize_t ignored = ::write(g_resize[1], &b, 1);
    (void)ignored;
    errno = saved_errno;
}

}  // namespace

void remember_terminal(int fd, const termios& saved) {
    // Settings first: a handler that sees the descriptor must find them filled in.
    g_saved = saved;
    g_fd.store(fd);
}

void forget_terminal() { g_fd.store(-1); }

void restore_remembered_terminal() { restore_now(); }

void install_crash_hook() {
    // A second install would save on_crash and on_terminate as the previous handlers, and they
    // would then call themselves.
    if (g_previous.installed) return;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    action.sa_handler = on_crash;
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i) sigaction(kCrashSignals[i], &action, &g_previous.crash[i]);
    g_previous.terminate = std::set_terminate(on_terminate);
    g_previous.installed = true;
}

void remove_crash_hook() {
    if (!g_previous.installed) return;
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i) sigaction(kCrashSignals[i], &g_previous.crash[i], nullptr);
    std::set_terminate(g_previous.terminate);
    g_previous.installed = false;
}

int resize_pipe_fd() {
    if (g_resize[0] >= 0) return g_resize[0];
    // Non-blocking, so that the handler never stalls on a full pipe and the drain loop stops once
    // it is empty. A byte lost to a full pipe does no harm, as those waiting already wake the
    // loop.
    if (pipe2(g_resize, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_resize[0] = g_resize[1] = -1;
        return -1;
    }
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = on_resize;
    sigaction(SIGWINCH, &action, nullptr);
    return g_resize[0];
}

void drain_resize_pipe() {
    if (g_resize[0] < 0) return;
    char buf[64];
    while (::read(g_resize[0], buf, sizeof buf) > 0) {
    }
}

}  // namespace lmr::tui
