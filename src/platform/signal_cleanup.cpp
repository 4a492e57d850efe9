#include "platform/signal_cleanup.hpp"

#include <limits.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/remove_tree.hpp"

namespace lmr::platform {

namespace {

constexpr std::array<int, 4> kSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

enum class Kind : unsigned char {
    RemoveFile,
    RemoveFileAt,
    RemoveDirectory,
    RemoveEmptyDirectories,
    WriteBytes,
    RestoreTerminal
};

// When a claimed registration runs: the terminal is put back first, since
// removing a large tree may take a while; then files and trees go; last,
// the directories removed only when empty, which those may have emptied.
constexpr int kStages = 3;
int stage_of(Kind kind) {
    switch (kind) {
        case Kind::WriteBytes:
        case Kind::RestoreTerminal: return 0;
        case Kind::RemoveFile:
        case Kind::RemoveFileAt:
        case Kind::RemoveDirectory: return 1;
        case Kind::RemoveEmptyDirectories: return 2;
    }
    return 1;
}

// A slot's life: free → filling (its owner writes it) → ready → free again
// when released, or → running once a handler claimed it. The handler only
// reads slots it moved from ready to running, so it never sees one half
// written, and an owner releasing a slot the handler holds leaves it alone.
enum State : int { kFree, kFilling, kReady, kRunning };

struct Slot {
    std::atomic<int> state{kFree};
    Kind kind = Kind::RemoveFile;
    int fd = -1;
    int out_fd = -1;
    termios settings{};
    std::size_t length = 0;
    // The path (NUL-ended), NUL-ended paths one after another, or the bytes
    // to write.
    char text[PATH_MAX] = {};
};

// Enough for every temporary thing one run holds at once: a handful, even
// with several threads writing files.
constexpr int kSlots = 32;
std::array<Slot, kSlots> g_slots;

std::mutex g_install_mutex;
std::atomic<bool> g_installed{false};

// Making scopes under way on any thread, and whether a handler has begun to
// end the process. A scope counts itself before it looks at the flag, and
// the handler sets the flag before it looks at the count, so at least one
// of them sees the other (both sequentially consistent).
std::atomic<int> g_making{0};
std::atomic<bool> g_ending{false};
std::atomic<MakingHook> g_making_hook{nullptr};

// The end signals, as a set.
sigset_t end_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kSignals) sigaddset(&set, sig);
    return set;
}

// Sleeps until the process ends by the signal a handler on another thread
// raises: this thread holds the end signals back, so only that ends it.
[[noreturn]] void wait_for_the_end() {
    for (;;) ::pause();
}

void write_fully(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void run(const Slot& slot) {
    switch (slot.kind) {
        case Kind::RemoveFile: ::unlink(slot.text); break;
        case Kind::RemoveFileAt: ::unlinkat(slot.fd, slot.text, 0); break;
        case Kind::RemoveDirectory: (void)remove_tree_signal_safe(slot.text); break;
        case Kind::RemoveEmptyDirectories:
            for (std::size_t at = 0; at < slot.length; at += std::strlen(slot.text + at) + 1) ::rmdir(slot.text + at);
            break;
        case Kind::WriteBytes: write_fully(slot.fd, slot.text, slot.length); break;
        case Kind::RestoreTerminal:
            (void)::tcsetattr(slot.fd, TCSAFLUSH, &slot.settings);
            write_fully(slot.out_fd, slot.text, slot.length);
            break;
    }
}

void on_signal(int sig) {
    const int saved_errno = errno;
    // Another handler, on another thread, is ending the process already.
    if (g_ending.exchange(true)) wait_for_the_end();
    // A thing being made on another thread is registered before the
    // cleanup starts. That thread holds the end signals back and does only
    // system calls meanwhile, so the wait is short and cannot deadlock.
    while (g_making.load() > 0) {
        const timespec pause{0, 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
    // Every slot claimed first, then run stage by stage.
    std::array<bool, kSlots> claimed{};
    for (int i = 0; i < kSlots; ++i) {
        int expected = kReady;
        claimed[i] = g_slots[i].state.compare_exchange_strong(expected, kRunning, std::memory_order_acquire);
    }
    for (int stage = 0; stage < kStages; ++stage) {
        for (int i = 0; i < kSlots; ++i) {
            if (claimed[i] && stage_of(g_slots[i].kind) == stage) run(g_slots[i]);
        }
    }
    // The default action, so the process ends by this very signal. It is
    // blocked while this handler runs; raised now, it is taken as the
    // handler returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(sig, &fallback, nullptr);
    ::raise(sig);
    errno = saved_errno;
}

void install_handlers() {
    if (g_installed.load(std::memory_order_acquire)) return;
    std::lock_guard lock(g_install_mutex);
    if (g_installed.load(std::memory_order_relaxed)) return;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // One cleanup at a time on a thread: the other signals wait for it.
    for (int sig : kSignals) sigaddset(&action.sa_mask, sig);
    action.sa_flags = SA_RESTART;
    for (int sig : kSignals) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0) continue;
        // Ignored by whoever started us (nohup, a background job): keep it so.
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &action, nullptr);
    }
    g_installed.store(true, std::memory_order_release);
}

// A free slot filled by `fill`, or -1 when every slot is taken.
template <class Fill>
int claim(Fill&& fill) {
    install_handlers();
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!g_slots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
        fill(g_slots[i]);
        g_slots[i].state.store(kReady, std::memory_order_release);
        return i;
    }
    return -1;
}

// `paths` (absolute) NUL-ended one after another in a slot, in the order
// given; -1 when there are none or they do not fit. Nothing allocates.
int claim_paths(Kind kind, std::span<const char* const> paths) {
    std::size_t length = 0;
    for (const char* path : paths) length += std::strlen(path) + 1;
    if (length == 0 || length > PATH_MAX) return -1;
    return claim([&](Slot& slot) {
        slot.kind = kind;
        slot.length = length;
        std::size_t at = 0;
        for (const char* path : paths) {
            const std::size_t size = std::strlen(path) + 1;
            std::memcpy(slot.text + at, path, size);
            at += size;
        }
    });
}

// `path` made absolute (which allocates); empty when that fails.
std::filesystem::path absolute_path(const std::filesystem::path& path) {
    return registration_path(path).value_or(std::filesystem::path());
}

int claim_path(Kind kind, const char* path) {
    if (path[0] != '/') {
        const std::filesystem::path full = absolute_path(path);
        if (full.empty()) return -1;
        const char* one[] = {full.c_str()};
        return claim_paths(kind, one);
    }
    const char* one[] = {path};
    return claim_paths(kind, one);
}

}  // namespace

Step<std::filesystem::path> registration_path(const std::filesystem::path& path) {
    if (path.is_absolute()) return path;
    std::error_code ec;
    // std::filesystem::absolute refuses an empty path.
    std::filesystem::path full = path.empty() ? std::filesystem::current_path(ec) : std::filesystem::absolute(path, ec);
    if (ec) return std::unexpected(Cause(ec.message()));
    return full;
}

SignalCleanup SignalCleanup::remove_file(const char* path) { return SignalCleanup(claim_path(Kind::RemoveFile, path)); }

SignalCleanup SignalCleanup::remove_file(const std::filesystem::path& path) { return remove_file(path.c_str()); }

SignalCleanup SignalCleanup::remove_file_at(int dir, const char* name) {
    if (name[0] == '/') return remove_file(name);
    const std::size_t size = std::strlen(name) + 1;
    if (size > PATH_MAX) return SignalCleanup();
    return SignalCleanup(claim([&](Slot& slot) {
        slot.kind = Kind::RemoveFileAt;
        slot.fd = dir;
        slot.length = size;
        std::memcpy(slot.text, name, size);
    }));
}

SignalCleanup SignalCleanup::remove_directory(const char* path) {
    return SignalCleanup(claim_path(Kind::RemoveDirectory, path));
}

SignalCleanup SignalCleanup::remove_directory(const std::filesystem::path& path) { return remove_directory(path.c_str()); }

SignalCleanup SignalCleanup::remove_empty_directories(std::span<const std::filesystem::path* const> dirs) {
    // Innermost first, as they are removed. Up to a path's length of
    // directories fit, so a fixed array holds their order.
    constexpr std::size_t kMost = PATH_MAX / 2;
    if (dirs.size() > kMost) return SignalCleanup();
    const char* inner_first[kMost];
    std::size_t count = 0;
    for (auto dir = dirs.rbegin(); dir != dirs.rend(); ++dir) {
        if ((*dir)->native().empty() || (*dir)->native()[0] != '/') {
            // Outside a making scope only: made absolute, then registered.
            std::vector<std::filesystem::path> absolute;
            for (const std::filesystem::path* each : dirs) {
                absolute.push_back(absolute_path(*each));
                if (absolute.back().empty()) return SignalCleanup();
            }
            return remove_empty_directories(absolute);
        }
        inner_first[count++] = (*dir)->c_str();
    }
    return SignalCleanup(claim_paths(Kind::RemoveEmptyDirectories, std::span(inner_first, count)));
}

SignalCleanup SignalCleanup::remove_empty_directories(const std::vector<std::filesystem::path>& dirs) {
    std::vector<const std::filesystem::path*> pointers;
    for (const std::filesystem::path& dir : dirs) pointers.push_back(&dir);
    return remove_empty_directories(std::span<const std::filesystem::path* const>(pointers));
}

SignalCleanup SignalCleanup::write_bytes(int fd, std::string_view bytes) {
    if (bytes.size() > kMaxBytes) return SignalCleanup();
    return SignalCleanup(claim([&](Slot& slot) {
        slot.kind = Kind::WriteBytes;
        slot.fd = fd;
        slot.length = bytes.size();
        std::memcpy(slot.text, bytes.data(), bytes.size());
    }));
}

SignalCleanup SignalCleanup::restore_terminal(int tty_fd, const termios& settings, int out_fd, std::string_view bytes) {
    if (bytes.size() > kMaxBytes) return SignalCleanup();
    return SignalCleanup(claim([&](Slot& slot) {
        slot.kind = Kind::RestoreTerminal;
        slot.fd = tty_fd;
        slot.out_fd = out_fd;
        slot.settings = settings;
        slot.length = bytes.size();
        std::memcpy(slot.text, bytes.data(), bytes.size());
    }));
}

SignalCleanup::SignalCleanup(SignalCleanup&& other) noexcept : slot_(std::exchange(other.slot_, -1)) {}

SignalCleanup& SignalCleanup::operator=(SignalCleanup&& other) noexcept {
    if (this != &other) {
        release();
        slot_ = std::exchange(other.slot_, -1);
    }
    return *this;
}

MakingScope::MakingScope(std::string_view what) : what_(what) {
    // Before the signals are held back: the first install takes a lock.
    install_handlers();
    const sigset_t ends = end_signals();
    ::pthread_sigmask(SIG_BLOCK, &ends, &previous_);
    g_making.fetch_add(1);
    if (g_ending.load()) {
        g_making.fetch_sub(1);
        wait_for_the_end();
    }
}

MakingScope::~MakingScope() {
    // Uncounted first: a signal held back until now runs the handler on
    // this very thread as the mask is restored, and must not wait for us.
    g_making.fetch_sub(1);
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void MakingScope::made() const {
    if (MakingHook hook = g_making_hook.load()) hook(what_);
}

void set_making_hook(MakingHook hook) { g_making_hook.store(hook); }

bool end_signal_arrived() { return g_ending.load(); }

void SignalCleanup::release() {
    if (slot_ < 0) return;
    int expected = kReady;
    g_slots[static_cast<std::size_t>(slot_)].state.compare_exchange_strong(expected, kFree, std::memory_order_release);
    slot_ = -1;
}

}  // namespace lmr::platform
