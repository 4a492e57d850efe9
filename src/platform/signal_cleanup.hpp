// What the program undoes when SIGINT, SIGTERM, SIGHUP or SIGQUIT ends it:
// temporary files and directories that may hold the user's data are removed,
// and a terminal that was changed is put back. Each of these is registered
// by its owner for as long as it exists; the handler then ends the process
// by the same signal, with its default action, so a shell still sees 128+N.
//
// The handlers are installed with the first registration and stay; with
// nothing registered they only end the process as the default action would.
// A signal the program was started with ignored (SIGHUP under nohup) stays
// ignored. Child processes start with every signal at its default (see
// platform/process), so they never run these handlers.
//
// Registrations live in a fixed table of slots claimed with atomic flags, so
// a signal may arrive at any moment, on any thread, registering included;
// the handler claims each slot before it acts, and does only what a handler
// may: write(2), tcsetattr, unlink(2), rmdir(2) and the removal of a tree
// with openat/getdents64/unlinkat, nothing that allocates.
#pragma once

#include <termios.h>

#include <filesystem>
#include <string_view>
#include <vector>

namespace lmr::platform {

class SignalCleanup {
public:
    // The longest byte sequence a registration writes.
    static constexpr std::size_t kMaxBytes = 64;

    // Nothing registered.
    SignalCleanup() = default;

    // Unlinks the file at `path`.
    static SignalCleanup remove_file(const std::filesystem::path& path);
    // Removes the directory at `path` with everything in it; links inside it
    // are removed, not followed.
    static SignalCleanup remove_directory(const std::filesystem::path& path);
    // Removes each of `dirs` (made one inside the other, outermost first)
    // that is empty, innermost first, once every file and tree registered
    // has been removed: the directories a run made to hold its own, which
    // go only if nothing else came into them. Nothing is registered for
    // none, or for more than one path's length of them.
    static SignalCleanup remove_empty_directories(const std::vector<std::filesystem::path>& dirs);
    // Writes `bytes` to `fd` (a cursor shown again).
    static SignalCleanup write_bytes(int fd, std::string_view bytes);
    // Gives the terminal at `tty_fd` its `settings` back, then writes `bytes`
    // to `out_fd` (the normal screen and the cursor asked back).
    static SignalCleanup restore_terminal(int tty_fd, const termios& settings, int out_fd, std::string_view bytes);

    SignalCleanup(SignalCleanup&& other) noexcept;
    SignalCleanup& operator=(SignalCleanup&& other) noexcept;
    SignalCleanup(const SignalCleanup&) = delete;
    SignalCleanup& operator=(const SignalCleanup&) = delete;
    // Ends the registration; it undoes nothing itself.
    ~SignalCleanup() { release(); }

    // Ends the registration now: the owner has removed or kept the thing.
    void release();
    // False when nothing is registered (none asked for, or every slot taken,
    // or a path too long to keep).
    bool active() const { return slot_ >= 0; }

private:
    explicit SignalCleanup(int slot) : slot_(slot) {}
    int slot_ = -1;
};

}  // namespace lmr::platform
