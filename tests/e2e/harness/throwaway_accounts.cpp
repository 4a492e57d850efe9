#include "throwaway_accounts.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/process.hpp"

namespace lmr::e2e {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTools[] = {"useradd", "userdel", "groupadd", "gpasswd", "groupdel"};

// The tool's full path: the system's tools are in sbin, which a test's
// PATH need not name.
std::optional<std::string> tool(const std::string& name) {
    if (auto found = platform::find_on_path(name)) return found;
    for (const char* dir : {"/usr/sbin/", "/sbin/"}) {
        const std::string path = dir + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return std::nullopt;
}

platform::ProcessResult run(const std::string& name, std::vector<std::string> args) {
    platform::ProcessSpec spec;
    spec.argv = {tool(name).value_or(name)};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.in = platform::Stdio::Null;
    auto done = platform::run_process(spec);
    if (!done) throw std::runtime_error("cannot run " + name + ": " + done.error().text());
    return std::move(*done);
}

void must(const std::string& name, std::vector<std::string> args) {
    auto done = run(name, std::move(args));
    if (done.exit_code != 0) throw std::runtime_error(name + " failed: " + done.err);
}

}  // namespace

std::optional<std::string> ThrowawayAccounts::unavailable() {
    if (::geteuid() != 0) return "only root can make accounts";
    for (const char* name : kTools) {
        if (!tool(name)) return std::string(name) + " is not installed";
    }
    return std::nullopt;
}

ThrowawayAccounts::ThrowawayAccounts() {
    const fs::path lock = fs::temp_directory_path() / "lmr-e2e-accounts.lock";
    lock_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock_ < 0 || ::flock(lock_, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + lock.string());
}

ThrowawayAccounts::~ThrowawayAccounts() {
    // The last made first: an account whose group another one belongs to
    // goes once that one has gone, and its group with it. A group sharing
    // an account's gid goes once no account has that gid as its primary.
    try {
        for (auto it = users_.rbegin(); it != users_.rend(); ++it) (void)run("userdel", {*it});
        for (const auto& name : users_) {
            if (::getgrnam(name.c_str())) (void)run("groupdel", {name});
        }
        for (const auto& name : groups_) {
            if (::getgrnam(name.c_str())) (void)run("groupdel", {name});
        }
    } catch (const std::exception&) {
        // Nothing more can be done from here; the lock goes all the same.
    }
    ::close(lock_);
}

// Listed for removal before it is made: a useradd that fails part-way may
// still leave it.
std::string ThrowawayAccounts::next_name() {
    users_.push_back("lmr-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(++count_));
    return users_.back();
}

Account ThrowawayAccounts::made(const std::string& name) {
    const struct passwd* entry = ::getpwnam(name.c_str());
    if (!entry) throw std::runtime_error("no account " + name + " once made");
    return Account{name, entry->pw_uid, entry->pw_gid};
}

Account ThrowawayAccounts::add_with_own_group(const fs::path& home) {
    const std::string name = next_name();
    must("useradd", {"--user-group", "--no-create-home", "--home-dir", home.string(), "--shell", "/usr/sbin/nologin", name});
    return made(name);
}

Account ThrowawayAccounts::add_in_group(gid_t group) {
    const std::string name = next_name();
    must("useradd", {"--no-user-group", "--gid", std::to_string(group), "--no-create-home", "--home-dir", "/nonexistent",
                     "--shell", "/usr/sbin/nologin", name});
    return made(name);
}

std::string ThrowawayAccounts::add_group_sharing(gid_t gid) {
    groups_.push_back("lmr-e2e-" + std::to_string(::getpid()) + "-g" + std::to_string(++count_));
    must("groupadd", {"--non-unique", "--gid", std::to_string(gid), groups_.back()});
    return groups_.back();
}

void ThrowawayAccounts::add_member(const Account& member, const std::string& group) {
    must("gpasswd", {"--add", member.name, group});
}

void ThrowawayAccounts::remove_member(const Account& member, const std::string& group) {
    must("gpasswd", {"--delete", member.name, group});
}

}  // namespace lmr::e2e
