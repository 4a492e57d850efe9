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
// may: write(2), tcsetattr, unlink(2), unlinkat(2), rmdir(2) and the removal
// of a tree with openat/getdents64/unlinkat, nothing that allocates.
//
// Whatever is made to be removed on a signal is made inside a MakingScope,
// which makes the thing and its registration one step (see below).
#pragma once

#include <signal.h>
#include <termios.h>

#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "error/cli_error.hpp"

namespace lmr::platform {

// `path` made absolute ("" is the current directory), as a registration
// must name it: the same thing wherever the process goes meanwhile. It
// allocates, so it is taken before a MakingScope.
Step<std::filesystem::path> registration_path(const std::filesystem::path& path);

class SignalCleanup {
public:
    // The longest byte sequence a registration writes.
    static constexpr std::size_t kMaxBytes = 64;

    // Nothing registered.
    SignalCleanup() = default;

    // Paths are kept absolute, so that they name the same thing whatever the
    // working directory is when a signal comes. A relative one is made
    // absolute first, which allocates: inside a MakingScope pass absolute
    // paths only.

    // Unlinks the file at `path`.
    static SignalCleanup remove_file(const std::filesystem::path& path);
    // Removes the directory at `path` with everything in it; links inside it
    // are removed, not followed.
    static SignalCleanup remove_directory(const std::filesystem::path& path);
    // The same for a path given as text (as mkdtemp fills it in), which is
    // not copied into a path object first.
    static SignalCleanup remove_file(const char* path);
    static SignalCleanup remove_directory(const char* path);
    // Unlinks the file `name` below the directory open as `dir`, which must
    // stay open while this is registered: the file is found through the
    // descriptor whatever became of the directory's path meanwhile. An
    // absolute `name` is registered as remove_file.
    static SignalCleanup remove_file_at(int dir, const char* name);
    // Removes each of `dirs` (made one inside the other, outermost first)
    // that is empty, innermost first, once every file and tree registered
    // has been removed: the directories a run made to hold its own, which
    // go only if nothing else came into them. Nothing is registered for
    // none, or for more than one path's length of them.
    static SignalCleanup remove_empty_directories(std::span<const std::filesystem::path* const> dirs);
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

// Making a temporary file or directory and registering its removal as one
// step that no end signal can split. For as long as the scope lives, SIGINT,
// SIGTERM, SIGHUP and SIGQUIT are held back on the calling thread (one sent
// meanwhile waits, and is taken as the scope ends, once the registration is
// in place), and the scope is counted, so that a handler running meanwhile
// on another thread (the ticker's, a library's) waits for every scope to end
// before it cleans up. A scope begun after a handler has started never
// returns: the process is ending, and what it would make could no longer be
// registered in time.
//
// Inside a scope belong only system calls and registrations with absolute
// paths: nothing that allocates or locks, since a thread held in the handler
// may hold that lock. Errors are turned into causes after the scope.
//
//   {
//       MakingScope making("temporary directory");
//       if (!::mkdtemp(pattern.data())) { err = errno; } else {
//           making.made();
//           on_signal = SignalCleanup::remove_directory(absolute);
//       }
//   }
class MakingScope {
public:
    // `what` names the kind of thing made (for the test seam below).
    explicit MakingScope(std::string_view what);
    ~MakingScope();
    MakingScope(const MakingScope&) = delete;
    MakingScope& operator=(const MakingScope&) = delete;

    // The thing exists; its removal is registered next.
    void made() const;

private:
    std::string_view what_;
    sigset_t previous_;
};

// Test seams. The hook runs inside every MakingScope at made(), on the
// making thread, with the scope's `what`; none is set in the program users
// run. end_signal_arrived() tells whether a handler has begun to end the
// process.
using MakingHook = void (*)(std::string_view what);
void set_making_hook(MakingHook hook);
bool end_signal_arrived();

}  // namespace lmr::platform
