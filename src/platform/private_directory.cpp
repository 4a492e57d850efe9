#include "platform/private_directory.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/private_group.hpp"

namespace lmr::platform {

namespace fs = std::filesystem;

namespace {

std::string mode_text(const struct stat& st) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return text;
}

// Whether a group is the user's own, asked of the system once per check:
// the directories of a home under umask 002 share one group, and the
// answer lists every account.
class OwnGroup {
public:
    const Step<bool>& is(gid_t gid) {
        if (asked_ != gid) {
            asked_ = gid;
            verdict_ = is_users_own_group(gid);
        }
        return verdict_;
    }

private:
    std::optional<gid_t> asked_;
    Step<bool> verdict_ = false;
};

// What is wrong with `st` for a directory that must be the user's alone
// (`own`) or one above it; nothing when it is fine.
std::optional<Exposure> problem_of(const struct stat& st, bool own, OwnGroup& own_group) {
    using Reason = Exposure::Reason;
    const uid_t user = ::geteuid();
    if (st.st_uid != user && (own || st.st_uid != 0))
        return Exposure{{}, !own, Reason::Owner, "owned by uid " + std::to_string(st.st_uid)};
    // Nobody renames an entry they do not own in a sticky directory above;
    // in the directory itself they could still add one.
    const bool sticky = !own && (st.st_mode & S_ISVTX) != 0;
    const std::string end = (own ? " (mode " : " and not sticky (mode ") + mode_text(st) + ")";
    if ((st.st_mode & S_IWOTH) != 0 && !sticky) return Exposure{{}, !own, Reason::Others, "writable by others" + end};
    if ((st.st_mode & S_IWGRP) == 0 || sticky) return std::nullopt;
    const Step<bool>& users = own_group.is(st.st_gid);
    if (!users) return Exposure{{}, !own, Reason::Unreadable, users.error().joined()};
    if (!*users) return Exposure{{}, !own, Reason::Group, "writable by its group" + end};
    return std::nullopt;
}

}  // namespace

std::string Exposure::text() const {
    if (reason == Reason::Unreadable) return problem;
    if (!above) return "it is " + problem;
    return at.string() + " above it is " + problem;
}

Step<DirectoryCheck> check_private_directory(const fs::path& directory) {
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(directory.c_str(), nullptr), &::free);
    if (!resolved) return std::unexpected(Cause::from_errno(errno));
    DirectoryCheck check{fs::path(resolved.get()), std::nullopt};
    OwnGroup own_group;
    // A path without links names each directory above by its prefixes.
    for (fs::path at = check.resolved;; at = at.parent_path()) {
        struct stat st {};
        if (::stat(at.c_str(), &st) != 0) return std::unexpected(Cause::from_errno(errno));
        if (auto problem = problem_of(st, at == check.resolved, own_group)) {
            problem->at = at;
            check.exposure = std::move(problem);
            return check;
        }
        if (at == at.parent_path()) return check;
    }
}

}  // namespace lmr::platform
