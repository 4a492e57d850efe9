#include "platform/signal_cleanup.hpp"

#include <limits.h>
#include <signal.h>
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

enum class Kind : unsigned char { RemoveFile, RemoveDirectory, RemoveEmptyDirectories, WriteBytes, RestoreTerminal };

// When a claimed registration runs: the terminal is put back first, since
// removing a large tree may take a while; then files and trees go; last,
// the directories removed only when empty, which those may have emptied.
constexpr int kStages = 3;
int stage_of(Kind kind) {
    switch (kind) {
        case Kind::WriteBytes:
        case Kind::RestoreTerminal: return 0;
        case Kind::RemoveFile:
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

// Appends `path` to `text`, NUL-ended and made absolute, so that it names
// the same thing whatever the working directory is when a signal comes;
// false when that fails.
bool append_absolute(std::string& text, const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path full = path.is_absolute() ? path : std::filesystem::absolute(path, ec);
    if (ec) return false;
    text += full.native();
    text += '\0';
    return true;
}

// `text` holds NUL-ended paths.
int claim_paths(Kind kind, const std::string& text) {
    if (text.empty() || text.size() > PATH_MAX) return -1;
    return claim([&](Slot& slot) {
        slot.kind = kind;
        slot.length = text.size();
        std::memcpy(slot.text, text.data(), text.size());
    });
}

int claim_path(Kind kind, const std::filesystem::path& path) {
    std::string text;
    if (!append_absolute(text, path)) return -1;
    return claim_paths(kind, text);
}

}  // namespace

SignalCleanup SignalCleanup::remove_file(const std::filesystem::path& path) {
    return SignalCleanup(claim_path(Kind::RemoveFile, path));
}

SignalCleanup SignalCleanup::remove_directory(const std::filesystem::path& path) {
    return SignalCleanup(claim_path(Kind::RemoveDirectory, path));
}

SignalCleanup SignalCleanup::remove_empty_directories(const std::vector<std::filesystem::path>& dirs) {
    std::string text;
    for (auto dir = dirs.rbegin(); dir != dirs.rend(); ++dir) {
        if (!append_absolute(text, *dir)) return SignalCleanup();
    }
    return SignalCleanup(claim_paths(Kind::RemoveEmptyDirectories, text));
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

void SignalCleanup::release() {
    if (slot_ < 0) return;
    int expected = kReady;
    g_slots[static_cast<std::size_t>(slot_)].state.compare_exchange_strong(expected, kFree, std::memory_order_release);
    slot_ = -1;
}

}  // namespace lmr::platform
