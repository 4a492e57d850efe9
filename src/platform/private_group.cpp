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

// Calls `next(buffer, size, &found)` (a getpwent_r or getgrent_r, or a
// lookup by ID) with a larger buffer as long as the entry does not fit.
// True with `found` set for an entry; true with `found` null at the end;
// false when an entry cannot be read.
template <class Entry, class Next>
bool read_entry(Entry& entry, Entry*& found, std::vector<char>& buffer, Next next) {
    for (;;) {
        found = nullptr;
        const int err = next(&entry, buffer.data(), buffer.size(), &found);
        if (err == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (err == ENOENT || (err == 0 && found == nullptr)) {
            found = nullptr;
            return true;
        }
        return err == 0;
    }
}

// Calls `take(entry)` for each entry that `next` gives, until it returns
// false. False when the entries cannot be read to the end or `take` stops.
template <class Entry, class Next, class Take>
bool each_entry(Next next, Take take) {
    std::vector<char> buffer(1024);
    for (;;) {
        Entry entry {};
        Entry* found = nullptr;
        if (!read_entry(entry, found, buffer, next)) return false;
        if (!found) return true;
        if (!take(entry)) return false;
    }
}

// Whether no account other than `user` (by uid) has `gid` as its primary
// group; false when the accounts cannot be listed to the end.
bool no_other_primary(gid_t gid, uid_t user) {
    ::setpwent();
    const bool none = each_entry<struct passwd>(::getpwent_r, [&](const struct passwd& entry) {
        return entry.pw_gid != gid || entry.pw_uid == user;
    });
    ::endpwent();
    return none;
}

// Whether every entry of `gid` in the group database names nobody but
// `user`, and there is one at least. Every entry counts: the kernel gives
// the gid to each account a later entry of the same gid names, which a
// lookup by gid (the first entry alone) would never see.
bool no_other_member(gid_t gid, const char* user) {
    bool entry_seen = false;
    ::setgrent();
    const bool none = each_entry<struct group>(::getgrent_r, [&](const struct group& entry) {
        if (entry.gr_gid != gid) return true;
        entry_seen = true;
        for (char** member = entry.gr_mem; member && *member; ++member) {
            if (std::strcmp(*member, user) != 0) return false;
        }
        return true;
    });
    ::endgrent();
    return none && entry_seen;
}

}  // namespace

bool is_users_own_group(gid_t gid) {
    const uid_t uid = ::geteuid();
    struct passwd user {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(1024);
    if (!read_entry(user, found, buffer, [uid](passwd* e, char* b, std::size_t n, passwd** f) {
            return ::getpwuid_r(uid, e, b, n, f);
        }) ||
        !found)
        return false;
    if (user.pw_gid != gid) return false;
    return no_other_member(gid, user.pw_name) && no_other_primary(gid, uid);
}

}  // namespace lmr::platform
