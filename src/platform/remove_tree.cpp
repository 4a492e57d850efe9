/*
 * Deletes a directory tree depth first without using the heap. Emptying a directory and removing
 * an entry call each other: a subdirectory is opened relative to its parent, emptied, closed and
 * then removed by name. An entry that cannot be removed is skipped, and shows only in the final
 * result, since a directory that still holds something cannot be removed.
 */
#include "platform/remove_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace lmr::platform {

namespace {

// Each level holds one open descriptor and a 2048-byte buffer on the stack, so 64 levels cap these
// at 64 descriptors and 128 KiB.
constexpr int kMaxDepth = 64;
// Reading a directory again after a pass: entries removed while it is read
// may hide others from the same pass.
constexpr int kMaxPasses = 8;

// The layout the kernel writes for getdents64.
struct LinuxDirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

bool is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool remove_entry(int parent, const char* name, unsigned char type, int depth);

// Empties the open directory `dir`; it stays open for the caller.
void empty_directory(int dir, int depth) {
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        if (::lseek(dir, 0, SEEK_SET) < 0) return;
        bool removed_any = false;
        bool saw_any = false;
        alignas(LinuxDirent64) char buffer[2048];
        for (;;) {
            long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
            if (n <= 0) break;
            for (long at = 0; at < n;) {
                auto* entry = reinterpret_cast<LinuxDirent64*>(buffer + at);
                at += entry->d_reclen;
                if (is_dot_or_dot_dot(entry->d_name)) continue;
                saw_any = true;
                if (remove_entry(dir, entry->d_name, entry->d_type, depth)) removed_any = true;
            }
        }
        // A pass that saw nothing means the directory is empty; one that removed nothing would
        // only repeat itself.
        if (!saw_any || !removed_any) return;
    }
}

bool remove_entry(int parent, const char* name, unsigned char type, int depth) {
    if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        // Whatever is not a directory can pass as DT_REG, because unlinkat removes links, sockets
        // and files alike.
        type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    if (type != DT_DIR) return ::unlinkat(parent, name, 0) == 0;
    if (depth >= kMaxDepth) return false;
    int dir = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return false;
    empty_directory(dir, depth + 1);
    ::close(dir);
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

}  // namespace

bool remove_tree_signal_safe(const char* path) {
    // The interrupted code may be about to read errno, so it must find it unchanged.
    int saved_errno = errno;
    int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool gone = false;
    if (dir >= 0) {
        empty_directory(dir, 1);
        ::close(dir);
        gone = ::rmdir(path) == 0;
    }
    errno = saved_errno;
    return gone;
}

}  // namespace lmr::platform
