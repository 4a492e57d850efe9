// Makes one temporary thing the way the program does, with SIGTERM sent
// between the make and the registration of its removal, for the signal
// cleanup's tests:
//   probe MAKER DIR WHERE
// MAKER names the maker (see below); DIR is where it makes its thing (and
// TMPDIR). WHERE is "self": the signal is raised on the making thread, or
// "other": it is sent to another thread that does not hold it back, and the
// make goes on once that thread's handler has begun. Either way the process
// must end by the signal with nothing left in DIR; a probe that lives on
// exits with 4.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/files/stdin_snapshot.hpp"
#include "platform/atomic_file.hpp"
#include "platform/signal_cleanup.hpp"
#include "platform/temp_dir.hpp"
#include "platform/temp_file.hpp"

namespace {

namespace fs = std::filesystem;
using namespace lmr::platform;

pthread_t g_other;
bool g_to_other = false;

void signal_while_making(std::string_view) {
    if (!g_to_other) {
        ::raise(SIGTERM);
        return;
    }
    ::pthread_kill(g_other, SIGTERM);
    // The other thread's handler has begun before the make goes on.
    while (!end_signal_arrived()) ::sched_yield();
}

// A thread that leaves every signal to the handlers and waits.
void* idle(void*) {
    for (;;) ::pause();
}

// True when `maker` made its thing; the things made stay alive until the end.
bool make(std::string_view maker, const fs::path& dir) {
    static std::optional<TempDirectory> directory;
    static std::optional<TempFile> file;
    static std::optional<NamedTempFile> named;
    static std::optional<StagedFile> staged;
    static std::optional<SignalCleanup> own;
    static std::optional<lmr::commands::files::TempUploadFile> spool;
    if (maker == "temporary-directory") {
        auto made = TempDirectory::create_in(dir, "made-");
        if (made) directory.emplace(std::move(*made));
        return made.has_value();
    }
    if (maker == "temporary-file") {
        // Made by name and removed at once, as where the file system cannot
        // make a file without a name: one made without never needs the
        // registration.
        auto made = TempFile::create_in(dir, "made-");
        if (made) file.emplace(std::move(*made));
        return made.has_value();
    }
    if (maker == "named-temporary-file") {
        auto made = NamedTempFile::create(".tmp");
        if (made) named.emplace(std::move(*made));
        return made.has_value();
    }
    if (maker == "staged-file") {
        auto made = StagedFile::create(dir / "target", 0600);
        if (made) staged.emplace(std::move(*made));
        return made.has_value();
    }
    if (maker == "own-directories") {
        auto made = make_own_dirs(dir / "a" / "b" / "newdir", 0777);
        if (made) own.emplace(std::move(*made));
        return made.has_value();
    }
    if (maker == "replaced-file-at") {
        // A file rewritten below a directory descriptor: its temporary file
        // is registered through the descriptor, which stays open.
        static int opened = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        return opened >= 0 && replace_file_atomic_at(opened, "target", "content").has_value();
    }
    if (maker == "upload-spool") {
        auto made = lmr::commands::files::create_private_temp_file(dir);
        if (made) spool.emplace(std::move(*made));
        return made.has_value();
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const fs::path dir = argv[2];
    ::setenv("TMPDIR", argv[2], 1);
    g_to_other = std::strcmp(argv[3], "other") == 0;
    if (g_to_other && ::pthread_create(&g_other, nullptr, idle, nullptr) != 0) return 3;
    set_making_hook(signal_while_making);
    if (!make(argv[1], dir)) return 3;
    // What the signal leaves to do is the other thread's: wait for it.
    if (g_to_other) {
        for (;;) ::pause();
    }
    return 4;
}
