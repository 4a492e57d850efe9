// Whether a directory is one only its user can change, over trees made for
// each case: its owner and mode, and those of every directory above it,
// judged where its links lead.
#include "platform/private_directory.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace lmr::platform {
namespace {

namespace fs = std::filesystem;
using lmr::testing::TempDir;

// The expected messages spell this uid out as 65534, so the two must change together.
constexpr uid_t kOther = 65534;

struct Fault {
    // Empty means the top itself.
    std::string at;  // below the case's top
    // True when the exposed directory is an ancestor of the resolved one, false when it is that
    // directory itself.
    bool above;
    std::string problem;
};

struct Case {
    const char* name;
    // Makes the tree below `top`; "dir" is the directory asked about.
    std::function<void(const fs::path& top)> build;
    std::optional<Fault> fault;  // nothing: private
    // Where "dir" leads once its links are followed, below the top; differs from "dir" in the
    // cases that make it a link.
    std::string resolved = "dir";
};

// Sets the mode with chmod after creation, since the umask would cut a mode given at creation:
// 0777 under 022 would become 0755. A group of -1 leaves the group as it is. Missing parents are
// created with default modes, so a case that cares about a parent calls make on it as well. A
// failed assertion returns from this function only, not from the test.
void make(const fs::path& dir, mode_t mode, uid_t owner = ::geteuid(), gid_t group = static_cast<gid_t>(-1)) {
    fs::create_directories(dir);
    ASSERT_EQ(::chown(dir.c_str(), owner, group), 0) << dir;
    ASSERT_EQ(::chmod(dir.c_str(), mode), 0) << dir;
}

// The reason a problem's words give.
Exposure::Reason reason_in(const std::string& problem) {
    // Matches prefixes, so "writable by its group and not sticky" is still Group. Words that match
    // neither prefix count as Others.
    if (problem.starts_with("owned by")) return Exposure::Reason::Owner;
    if (problem.starts_with("writable by its group")) return Exposure::Reason::Group;
    return Exposure::Reason::Others;
}

// The effective user's primary group when no other account belongs to it
// (the accounts' file and the group's member list say so); nothing
// otherwise.
std::optional<gid_t> own_private_group() {
    const struct passwd* user = ::getpwuid(::geteuid());
    if (!user) return std::nullopt;
    // The gid and name are copied now because getpwuid may return static storage that the getpwent
    // calls below overwrite.
    const gid_t gid = user->pw_gid;
    const std::string name = user->pw_name;
    const struct group* group = ::getgrgid(gid);
    if (!group) return std::nullopt;
    // The list ends with a null pointer. The user's own name in it is harmless; a different name
    // makes the group shared.
    for (char** member = group->gr_mem; *member; ++member) {
        if (name != *member) return std::nullopt;
    }
    ::setpwent();
    // The member list need not name accounts that have the group as their primary one, so the
    // accounts are walked too. An account with the user's own uid is the same user and does not
    // count.
    bool shared = false;
    while (const struct passwd* other = ::getpwent()) shared = shared || (other->pw_gid == gid && other->pw_uid != ::geteuid());
    ::endpwent();
    if (shared) return std::nullopt;
    return gid;
}

// SetUp finds a private base directory, and expect() builds each case in a subtree of it named
// after the case, so the cases of one table do not disturb each other.
class PrivateDirectory : public ::testing::Test {
protected:
    // An exposed base would show up as the fault of cases that expect none, since the check looks
    // at the directories above as well. Skipping here keeps the test body from running.
    void SetUp() override {
        auto base = check_private_directory(dir.path());
        ASSERT_TRUE(base) << base.error().text();
        if (base->exposure) GTEST_SKIP() << "the temporary directory is open to others: " << base->exposure->text();
        // The resolved path, so that expected paths built from it match the checked ones even when
        // the temporary directory is reached through a link.
        root = base->resolved;
    }

    void expect(const std::vector<Case>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const fs::path top = root / c.name;
            c.build(top);
            auto checked = check_private_directory(top / "dir");
            ASSERT_TRUE(checked) << checked.error().text();
            EXPECT_EQ(checked->resolved, top / c.resolved);
            EXPECT_EQ(checked->exposure.has_value(), c.fault.has_value()) << (checked->exposure ? checked->exposure->text() : "");
            // A mismatch between the two was reported just above; going on would dereference an
            // empty optional.
            if (!c.fault || !checked->exposure) continue;
            // `top / ""` would end in a separator and compare unequal to `top`, so the empty case
            // is handled apart.
            EXPECT_EQ(checked->exposure->at, c.fault->at.empty() ? top : top / c.fault->at);
            EXPECT_EQ(checked->exposure->above, c.fault->above);
            EXPECT_EQ(checked->exposure->problem, c.fault->problem);
            EXPECT_EQ(checked->exposure->reason, reason_in(c.fault->problem));
        }
    }

    TempDir dir;
    fs::path root;
};

TEST_F(PrivateDirectory, ModesUpThePathDecideWhereLinksLead) {
    expect({
        {"own", [](const fs::path& top) { make(top / "dir", 0700); }, std::nullopt},
        {"open", [](const fs::path& top) { make(top / "dir", 0777); }, Fault{"dir", false, "writable by others (mode 0777)"}},
        {"sticky itself", [](const fs::path& top) { make(top / "dir", 01777); },
         Fault{"dir", false, "writable by others (mode 1777)"}},
        {"open parent",
         [](const fs::path& top) {
             make(top / "dir", 0700);
             make(top, 0777);
         },
         Fault{"", true, "writable by others and not sticky (mode 0777)"}},
        {"open grandparent",
         [](const fs::path& top) {
             make(top / "mid/x", 0700);
             make(top / "mid", 0755);
             // In 0757 the group digit 5 has no write bit and the others digit 7 has it, so the
             // fault is others'. "mid" at 0755 passes, which makes the check climb two levels from
             // "mid/x" to find it.
             make(top, 0757);
             // A relative target is read from the directory holding the link, so this leads to
             // "mid/x" below the top.
             fs::create_directory_symlink("mid/x", top / "dir");
         },
         Fault{"", true, "writable by others and not sticky (mode 0757)"}, "mid/x"},
        {"sticky parent",
         [](const fs::path& top) {
             make(top / "dir", 0700);
             // In a sticky directory others cannot rename or remove entries they do not own, so
             // "dir" stays in place. They can still add entries, which is why "sticky itself"
             // above is a fault.
             make(top, 01777);
         },
         std::nullopt},
        {"link to a private directory from an open one",
         [](const fs::path& top) {
             make(top / "good", 0700);
             make(top / "open", 0777);
             fs::create_directory_symlink(top / "good", top / "open/link");
             // "dir" leads through "open/link" to "good". The directories above "good" are the top
             // and the base, and "open" is not among them, so its 0777 does not count.
             fs::create_directory_symlink("open/link", top / "dir");
         },
         std::nullopt, "good"},
        {"link to an open directory",
         [](const fs::path& top) {
             make(top / "bad", 0777);
             // The fault is reported at "bad", where the link leads, and not as above: "bad" is
             // itself the directory asked about.
             fs::create_directory_symlink("bad", top / "dir");
         },
         Fault{"bad", false, "writable by others (mode 0777)"}, "bad"},
    });
}

TEST_F(PrivateDirectory, OwnersUpThePathDecide) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a directory to another user";
    // The modes here give others no write access. The owner alone is the fault, since an owner can
    // change the mode at will.
    expect({
        {"foreign", [](const fs::path& top) { make(top / "dir", 0700, kOther); }, Fault{"dir", false, "owned by uid 65534"}},
        {"foreign parent",
         [](const fs::path& top) {
             make(top / "dir", 0700);
             make(top, 0755, kOther);
         },
         Fault{"", true, "owned by uid 65534"}},
    });
}

// The user's own group writing is the user writing; the setgid bit changes
// nothing.
TEST_F(PrivateDirectory, TheUsersOwnGroupCountsAsTheUser) {
    // Worked out from the system's databases apart from the code under test, because the cases
    // below expect "private" only where the group is the user's alone.
    const auto own = own_private_group();
    if (!own) GTEST_SKIP() << "the user's primary group has other accounts in it";
    const gid_t g = *own;
    const uid_t u = ::geteuid();
    expect({
        {"own group writes", [=](const fs::path& top) { make(top / "dir", 0770, u, g); }, std::nullopt},
        {"own group, setgid", [=](const fs::path& top) { make(top / "dir", 02775, u, g); }, std::nullopt},
        {"setgid alone", [=](const fs::path& top) { make(top / "dir", 02700, u, g); }, std::nullopt},
        {"parent written by the own group",
         [=](const fs::path& top) {
             make(top / "dir", 0700, u, g);
             make(top, 0775, u, g);
         },
         std::nullopt},
        {"others still count",
         [=](const fs::path& top) { make(top / "dir", 0777, u, g); }, Fault{"dir", false, "writable by others (mode 0777)"}},
    });
}

// Any other group writing is refused, in its own words.
TEST_F(PrivateDirectory, AnotherGroupWritingIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a directory to a group it is not in";
    const gid_t other = 65534;
    // With 0777 both the group and others can write, and the others' wording is the one expected.
    // The last two cases differ only in the sticky bit, 0775 against 01775, which turns the fault
    // into private.
    expect({
        {"another group writes", [](const fs::path& top) { make(top / "dir", 0770, 0, other); },
         Fault{"dir", false, "writable by its group (mode 0770)"}},
        {"another group and others write", [](const fs::path& top) { make(top / "dir", 0777, 0, other); },
         Fault{"dir", false, "writable by others (mode 0777)"}},
        {"another group's setgid directory it cannot write", [](const fs::path& top) { make(top / "dir", 02750, 0, other); },
         std::nullopt},
        {"parent written by another group",
         [](const fs::path& top) {
             make(top / "dir", 0700);
             make(top, 0775, 0, other);
         },
         Fault{"", true, "writable by its group and not sticky (mode 0775)"}},
        {"sticky parent written by another group",
         [](const fs::path& top) {
             make(top / "dir", 0700);
             make(top, 01775, 0, other);
         },
         std::nullopt},
    });
}

// The databases the group rule reads, written for each case and bound
// over the system's by a probe with a mount namespace of its own. The
// user is "me", the effective uid, with the group 4242 of its own, and the
// directory is 0775 in that group: private exactly when that group is the
// user's alone. Every line is read whole, however long; a name in the
// group's member list is the user only while every account of that name
// has the user's uid, since the system gives the group by login name.
TEST_F(PrivateDirectory, TheOwnGroupRuleReadsEveryLineWholeAndKnowsANameByEveryAccountOfIt) {
    const std::string uid = std::to_string(::geteuid());
    const std::string me = "me:x:" + uid + ":4242::/nonexistent:/bin/sh\n";
    const std::string twin = "me:x:1001:1001::/nonexistent:/bin/sh\n";
    const std::string own = "me:x:4242:me\n";
    // One line of 688,903 bytes, names m0 to m99999, so a reader with a fixed line buffer would
    // cut it.
    std::string crowd = "crowd:x:5000:";
    for (int i = 0; i < 100000; ++i) crowd += (i ? ",m" : "m") + std::to_string(i);
    crowd += "\n";
    const std::string long_account = "long:x:1002:1002:" + std::string(2 << 20, 'x') + ":/nonexistent:/bin/sh\n";
    struct DbCase {
        const char* name;
        std::string group;
        std::string passwd;
        std::string seen;
        // Null leaves the probe's last argument off and its address space unbounded. "8192" allows
        // 8 MiB more than is mapped, too little for an entry of 24 MiB.
        const char* headroom_kib = nullptr;
    };
    const std::string refused = "it is writable by its group (mode 0775)";
    // The twin matters only where the group lists "me": with an empty list it keeps just its own
    // group 1001, so the directory stays private. The huge entries come after the user's own, so a
    // reader that stopped at the first match would miss them. Their expected words lack the
    // probe's "error: ", so a database that cannot be read has to come back as an exposure and not
    // as a failed check.
    const DbCase cases[] = {
        {"the user's own group listing the user", own, me, "private"},
        {"a group of 100,000 members before the user's", crowd + own, me, "private"},
        {"a group of 100,000 members after the user's", own + crowd, me, "private"},
        {"an account of 2 MiB before the user's", own, long_account + me, "private"},
        {"an account of the user's name and another uid", own, me + twin, refused},
        {"an account of the user's name and another uid, first", own, twin + me, refused},
        {"an account of the user's name and the user's uid", own, me + "me:x:" + uid + ":1001::/:/bin/sh\n", "private"},
        {"an account of the user's name and another uid, the group listing nobody", "me:x:4242:\n", me + twin, "private"},
        {"a group entry larger than memory allows", own + "huge:x:5001:" + std::string(24 << 20, 'h') + "\n", me,
         "the group database could not be read: Cannot allocate memory (os error 12)", "8192"},
        {"an account entry larger than memory allows", own, me + "huge:x:1003:1003:" + std::string(24 << 20, 'h') + "::\n",
         "the account database could not be read: Cannot allocate memory (os error 12)", "8192"},
    };
    const fs::path target = root / "dir";
    // chown takes the number as it is, so 4242 needs no entry in the system's own group file.
    make(target, 0775, ::geteuid(), 4242);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir files;
        ProcessSpec probe;
        probe.argv = {LMR_OWN_GROUP_PROBE, files.write("group", c.group).string(), files.write("passwd", c.passwd).string(),
                      target.string()};
        if (c.headroom_kib) probe.argv.push_back(c.headroom_kib);
        auto ran = run_process(probe);
        ASSERT_TRUE(ran) << ran.error().text();
        // Without a namespace no case can run, so the whole test is skipped, not just this case.
        if (ran->exit_code == 77) GTEST_SKIP() << ran->err;
        ASSERT_EQ(ran->exit_code, 0) << ran->err;
        EXPECT_EQ(ran->out, c.seen + "\n");
    }
}

TEST_F(PrivateDirectory, AMissingDirectoryIsAnError) {
    auto checked = check_private_directory(root / "missing");
    // Has to be fatal, as error() may not be called on a result that holds a value.
    ASSERT_FALSE(checked);
    EXPECT_NE(checked.error().text().find("No such file or directory"), std::string::npos) << checked.error().text();
}

}  // namespace
}  // namespace lmr::platform
