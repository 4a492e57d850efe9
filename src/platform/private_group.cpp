#include "platform/private_group.hpp"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <string>

namespace lmr::platform {

namespace {

// Room for the entry being read, kept from one entry to the next and grown
// while an entry does not fit, bounded by memory alone as the system's own
// lookups are: a group that names tens of thousands of accounts is
// megabytes long, and it makes no account more or less the user's.
class EntryBuffer {
public:
    char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }

    // Twice the room (1 KiB at first); false when memory does not allow it.
    bool grow() {
        const std::size_t more = size_ ? size_ * 2 : 1024;
        if (more < size_) return false;
        std::unique_ptr<char[]> larger(new (std::nothrow) char[more]);
        if (!larger) return false;
        data_ = std::move(larger);
        size_ = more;
        return true;
    }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};

// Calls `take(entry)` for each entry that `next` (a getgrent_r or
// getpwent_r) gives, until the end or until `take` returns false; an entry
// that does not fit is read again with more room. 0 then; the errno of an
// entry that cannot be read.
template <class Entry, class Next, class Take>
int each_entry(EntryBuffer& buffer, Next next, Take take) {
    for (;;) {
        Entry entry {};
        Entry* found = nullptr;
        const int err = buffer.size() ? next(&entry, buffer.data(), buffer.size(), &found) : ERANGE;
        if (err == ERANGE) {
            if (!buffer.grow()) return ENOMEM;
            continue;
        }
        if (err == ENOENT || (err == 0 && !found)) return 0;
        if (err != 0) return err;
        if (!take(entry)) return 0;
    }
}

Cause unreadable(const char* database, int err) {
    return Cause(std::string("the ") + database + " database could not be read").caused_by(Cause::from_errno(err));
}

// What the entries of a gid in the group database name.
struct Named {
    bool entry = false;                 // there is one at least
    std::optional<std::string> member;  // the one name they list, if any
    bool several = false;               // they list two names or more
};

// Every entry of `gid` counts: the kernel gives the gid to each account a
// later entry of the same gid names, which a lookup by gid (the first entry
// alone) would never see. Two names are one too many for a group of the
// user alone, so the pass ends there.
Step<Named> members_of(gid_t gid, EntryBuffer& buffer) {
    Named named;
    ::setgrent();
    const int err = each_entry<struct group>(buffer, ::getgrent_r, [&](const struct group& entry) {
        if (entry.gr_gid != gid) return true;
        named.entry = true;
        for (char** member = entry.gr_mem; member && *member; ++member) {
            if (!named.member) {
                named.member = *member;
            } else if (*named.member != *member) {
                named.several = true;
                return false;
            }
        }
        return true;
    });
    ::endgrent();
    if (err != 0) return std::unexpected(unreadable("group", err));
    return named;
}

// Whether `uid` has an account whose primary group is `gid` and whose login
// name is `member` (when the group lists one), and no account of another
// uid has `gid` as its primary group or bears that name: the system gives
// the group to whoever logs in under it. The first entry of `uid` is the
// one its lookups find.
Step<bool> only_account_of(uid_t uid, gid_t gid, const std::optional<std::string>& member, EntryBuffer& buffer) {
    bool user_seen = false;
    bool alone = true;
    ::setpwent();
    const int err = each_entry<struct passwd>(buffer, ::getpwent_r, [&](const struct passwd& entry) {
        const bool named = member && *member == entry.pw_name;
        if (entry.pw_uid != uid) {
            alone = entry.pw_gid != gid && !named;
        } else if (!user_seen) {
            user_seen = true;
            alone = entry.pw_gid == gid && (!member || named);
        }
        return alone;
    });
    ::endpwent();
    if (err != 0) return std::unexpected(unreadable("account", err));
    return user_seen && alone;
}

}  // namespace

Step<bool> is_users_own_group(gid_t gid) {
    // One pass over each database, with one buffer: the member list first,
    // since the accounts' pass needs the name it gives.
    EntryBuffer buffer;
    auto named = members_of(gid, buffer);
    if (!named) return std::unexpected(std::move(named.error()));
    if (!named->entry || named->several) return false;
    return only_account_of(::geteuid(), gid, named->member, buffer);
}

}  // namespace lmr::platform
