// Checks a directory against account and group databases a test wrote, in
// a mount namespace of the probe's own where they are bound over
// /etc/group and /etc/passwd (the system's files stay as they are for
// everyone else):
//   probe GROUP PASSWD DIR [HEADROOM_KIB]
// With HEADROOM_KIB, the probe's address space is bounded to that much
// beyond what it maps once the files are bound, so an entry can be made
// larger than memory allows. Prints "private", what exposes the directory,
// or "error: " and why the check failed; exits 0 then. Exits 77 with the
// reason when the probe cannot have a namespace of its own, 1 when the
// files cannot be bound, 2 when misused.
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/private_directory.hpp"

namespace {

int failed(int code, const char* what) {
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(errno));
    return code;
}

// The bytes the probe maps now.
unsigned long long mapped_bytes() {
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    statm >> pages;
    return pages * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) return 2;
    if (::unshare(CLONE_NEWNS) != 0) return failed(77, "cannot have a mount namespace of its own");
    // Binds made below a shared mount would reach the system's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failed(77, "cannot make its mounts private");
    if (::mount(argv[1], "/etc/group", nullptr, MS_BIND, nullptr) != 0) return failed(1, "cannot bind the group file");
    if (::mount(argv[2], "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) return failed(1, "cannot bind the passwd file");
    if (argc == 5) {
        const unsigned long long bound = mapped_bytes() + std::strtoull(argv[4], nullptr, 10) * 1024;
        const rlimit limit{bound, bound};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) return failed(1, "cannot bound the address space");
    }
    auto checked = lmr::platform::check_private_directory(argv[3]);
    if (!checked) {
        std::printf("error: %s\n", checked.error().joined().c_str());
    } else {
        std::printf("%s\n", checked->exposure ? checked->exposure->text().c_str() : "private");
    }
    return 0;
}
