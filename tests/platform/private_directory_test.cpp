// Whether a directory is one only its user can change, over trees made for
// each case: its owner and mode, and those of every directory above it,
// judged where its links lead.
#include "platform/private_directory.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "support/temp_dir.hpp"

namespace lmr::platform {
namespace {

namespace fs = std::filesystem;
using lmr::testing::TempDir;

constexpr uid_t kOther = 65534;

struct Fault {
    std::string at;  // below the case's top
    bool above;
    std::string problem;
};

struct Case {
    const char* name;
    // Makes the tree below `top`; "dir" is the directory asked about.
    std::function<void(const fs::path& top)> build;
    std::optional<Fault> fault;  // nothing: private
    std::string resolved = "dir";
};

void make(const fs::path& dir, mode_t mode, uid_t owner = ::geteuid()) {
    fs::create_directories(dir);
    ASSERT_EQ(::chmod(dir.c_str(), mode), 0) << dir;
    ASSERT_EQ(::chown(dir.c_str(), owner, static_cast<gid_t>(-1)), 0) << dir;
}

class PrivateDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        auto base = check_private_directory(dir.path());
        ASSERT_TRUE(base) << base.error().text();
        if (base->exposure) GTEST_SKIP() << "the temporary directory is open to others: " << base->exposure->text();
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
            if (!c.fault || !checked->exposure) continue;
            EXPECT_EQ(checked->exposure->at, c.fault->at.empty() ? top : top / c.fault->at);
            EXPECT_EQ(checked->exposure->above, c.fault->above);
            EXPECT_EQ(checked->exposure->problem, c.fault->problem);
        }
    }

    TempDir dir;
    fs::path root;
};

TEST_F(PrivateDirectory, ModesUpThePathDecideWhereLinksLead) {
    expect({
        {"own", [](const fs::path& top) { make(top / "dir", 0700); }, std::nullopt},
        {"open", [](const fs::path& top) { make(top / "dir", 0777); }, Fault{"dir", false, "writable by others (mode 0777)"}},
        {"group", [](const fs::path& top) { make(top / "dir", 0770); }, Fault{"dir", false, "writable by others (mode 0770)"}},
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
             make(top, 0757);
             fs::create_directory_symlink("mid/x", top / "dir");
         },
         Fault{"", true, "writable by others and not sticky (mode 0757)"}, "mid/x"},
        {"sticky parent",
         [](const fs::path& top) {
             make(top / "dir", 0700);
             make(top, 01777);
         },
         std::nullopt},
        {"link to a private directory from an open one",
         [](const fs::path& top) {
             make(top / "good", 0700);
             make(top / "open", 0777);
             fs::create_directory_symlink(top / "good", top / "open/link");
             fs::create_directory_symlink("open/link", top / "dir");
         },
         std::nullopt, "good"},
        {"link to an open directory",
         [](const fs::path& top) {
             make(top / "bad", 0777);
             fs::create_directory_symlink("bad", top / "dir");
         },
         Fault{"bad", false, "writable by others (mode 0777)"}, "bad"},
    });
}

TEST_F(PrivateDirectory, OwnersUpThePathDecide) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a directory to another user";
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

TEST_F(PrivateDirectory, AMissingDirectoryIsAnError) {
    auto checked = check_private_directory(root / "missing");
    ASSERT_FALSE(checked);
    EXPECT_NE(checked.error().text().find("No such file or directory"), std::string::npos) << checked.error().text();
}

}  // namespace
}  // namespace lmr::platform
