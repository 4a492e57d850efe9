#include "platform/private_group.hpp"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace lmr::platform {

namespace {

// Calls `lookup(buffer, size, &found)` (a getpwuid_r or getgrgid_r), with a
// larger buffer as long as the entry does not fit. False when there is no
// entry or it cannot be read.
template <class Entry, class Lookup>
bool look_up(Entry& entry, std::vector<char>& buffer, Lookup lookup) {
    buffer.resize(1024);
    for (;;) {
        Entry* found = nullptr;
        const int err = lookup(&entry, buffer.data(), buffer.size(), &found);
        if (err == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return err == 0 && found != nullptr;
    }
}

// Whether an account other than `user` (by uid) has `gid` as its primary
// group; true when the accounts cannot be listed to the end.
bool another_account_has_primary(gid_t gid, uid_t user) {
    ::setpwent();
    std::vector<char> buffer(1024);
    bool other = false;
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int err = ::getpwent_r(&entry, buffer.data(), buffer.size(), &found);
        if (err == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (err == ENOENT || (err == 0 && found == nullptr)) break;
        if (err != 0) {
            other = true;
            break;
        }
        if (entry.pw_gid == gid && entry.pw_uid != user) {
            other = true;
            break;
        }
    }
    ::endpwent();
    return other;
}

}  // namespace

bool is_users_own_group(gid_t gid) {
    const uid_t uid = ::geteuid();
    struct passwd user {};
    std::vector<char> user_buffer;
    if (!look_up(user, user_buffer, [uid](passwd* e, char* b, std::size_t n, passwd** f) {
            return ::getpwuid_r(uid, e, b, n, f);
        }))
        return false;
    if (user.pw_gid != gid) return false;
    struct group group {};
    std::vector<char> group_buffer;
    if (!look_up(group, group_buffer, [gid](struct group* e, char* b, std::size_t n, struct group** f) {
            return ::getgrgid_r(gid, e, b, n, f);
        }))
        return false;
    for (char** member = group.gr_mem; member && *member; ++member) {
        if (std::strcmp(*member, user.pw_name) != 0) return false;
    }
    return !another_account_has_primary(gid, uid);
}

}  // namespace lmr::platform
