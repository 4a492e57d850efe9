// Runs a program as another account and under a chosen umask, as a login
// of that account would: `run-as USER UMASK PROGRAM ARGS...`. USER is an
// account name ("-": stay who we are), whose primary group and
// supplementary groups the program gets; UMASK is octal ("-": keep ours).
// Exits 125, with the reason on standard error, when the identity cannot be
// taken, and 127 when the program cannot be started.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

int refuse(const char* what) {
    std::fprintf(stderr, "run-as: %s: %s\n", what, std::strerror(errno));
    return 125;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: run-as USER|- UMASK|- PROGRAM [ARGS...]\n");
        return 2;
    }
    const std::string_view user = argv[1];
    const std::string_view mask = argv[2];
    if (user != "-") {
        errno = 0;
        const struct passwd* account = ::getpwnam(argv[1]);
        if (!account) return refuse("no such account");
        const uid_t uid = account->pw_uid;
        const gid_t gid = account->pw_gid;
        if (::initgroups(argv[1], gid) != 0) return refuse("initgroups");
        if (::setgid(gid) != 0) return refuse("setgid");
        if (::setuid(uid) != 0) return refuse("setuid");
        if (::geteuid() != uid || ::getegid() != gid) return refuse("the identity did not change");
    }
    if (mask != "-") ::umask(static_cast<mode_t>(std::strtoul(argv[2], nullptr, 8)));
    ::execvp(argv[3], argv + 3);
    std::fprintf(stderr, "run-as: cannot run %s: %s\n", argv[3], std::strerror(errno));
    return 127;
}
