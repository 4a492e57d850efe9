// Accounts that exist for one test, made and removed with the system's own
// tools (useradd, gpasswd, userdel, groupdel), so that every lookup of them
// (getpwnam, getgrent_r) finds them as it finds any account. No login
// shell, no home made, no mail spool. While a test holds them, no other
// test changes the account files: these tools lock them and refuse to wait.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lmr::e2e {

struct Account {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;  // its primary group
};

class ThrowawayAccounts {
public:
    // Why accounts cannot be made here (not root, no useradd); nothing
    // when they can.
    static std::optional<std::string> unavailable();

    // Waits until no other test holds accounts.
    ThrowawayAccounts();
    // Removes every account and group made, even after a failed test.
    ~ThrowawayAccounts();
    ThrowawayAccounts(const ThrowawayAccounts&) = delete;
    ThrowawayAccounts& operator=(const ThrowawayAccounts&) = delete;

    // A new account with a group of its own, of the same name, with
    // `home` as its home directory (not made).
    Account add_with_own_group(const std::filesystem::path& home);
    // A new account whose primary group is `group`.
    Account add_in_group(gid_t group);
    // A new group entry, with no members, that has the gid `gid` of an
    // existing group: the kernel gives `gid` to every account it names.
    std::string add_group_sharing(gid_t gid);
    // Adds `member` to the member list of the group `group`, or takes it off.
    void add_member(const Account& member, const std::string& group);
    void remove_member(const Account& member, const std::string& group);

private:
    std::string next_name();
    Account made(const std::string& name);

    int lock_ = -1;
    int count_ = 0;
    std::vector<std::string> users_;
    std::vector<std::string> groups_;
};

}  // namespace lmr::e2e
