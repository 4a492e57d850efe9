// Where a local build installs, in the homes that real accounts have: an
// account with a group of its own under umask 002 (where everything it
// makes is writable by that group), a setgid home, the cache directories
// lmr itself made, root under a umask that leaves new directories 0500,
// and root in a home that belongs to another uid. The shipped binary, run
// as the account; npm is a stub that records each call and installs one
// package.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "throwaway_accounts.hpp"
#include "workers_deploy_fixture.hpp"

namespace lmr::e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kOnlyYouHint[] = "\n  hint: Set LUMORA_HOME or XDG_CACHE_HOME to a directory that only you can write.\n";
constexpr char kRootOwnsHint[] = "\n  hint: Set LUMORA_HOME or XDG_CACHE_HOME to a directory that root owns.\n";

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// `path` and everything below it, links themselves, given to `uid`/`gid`.
void give_to(const fs::path& path, uid_t uid, gid_t gid) {
    ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path;
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
    }
}

// A directory made with exactly `mode` (chmod after mkdir: the umask and a
// setgid parent have no say), given to `uid`/`gid`.
void make(const fs::path& dir, mode_t mode, uid_t uid, gid_t gid) {
    fs::create_directories(dir);
    ASSERT_EQ(::chown(dir.c_str(), uid, gid), 0) << dir;
    ASSERT_EQ(::chmod(dir.c_str(), mode), 0) << dir;
}

// Whether a local build's install directory is still in `cache`.
bool install_left_in(const fs::path& cache) {
    for (const auto& entry : fs::directory_iterator(cache)) {
        if (entry.path().filename().string().starts_with("lmr-bundle-")) return true;
    }
    return false;
}

class DeployHomes : public WorkersDeploy {
protected:
    // The cache below `home`, and the configuration where it was.
    RunOptions in_home(RunOptions options) const {
        options.unset = {"LUMORA_HOME"};
        options.env["XDG_CONFIG_HOME"] = sandbox.root().string();
        return options;
    }

    fs::path home_cache() const { return fs::canonical(sandbox.home()) / ".cache" / "lumora"; }

    // A deploy with `options`, from a project that has not been deployed.
    RunResult deploy(const RunOptions& options) {
        fs::remove(calls());
        auto r = sandbox.run({"workers", "deploy", "--local-build", "--name", "demo"}, options);
        fs::remove(sandbox.work() / "workers.json");
        return r;
    }

    // `r` refused the cache directory `cache` for `problem` with `hint`,
    // before anything ran, was made there or was uploaded.
    void expect_refused(const RunResult& r, const fs::path& cache, const std::string& problem, const char* hint,
                        std::size_t uploads) {
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "Deploying to workspace: Acme\nerror: The cache directory " + cache.string() +
                             " is not safe to build in: " + problem + hint);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(calls())) << "neither the build nor the install ran";
        EXPECT_TRUE(fs::is_empty(cache)) << "nothing is made in the cache directory";
        EXPECT_EQ(svc.requests_to("/upload").size(), uploads);
    }
};

// An account with a group of its own (umask 002, as such systems give it):
// its group writing its directories is the account writing them. The
// directories lmr makes for its caches are 0700, and a setgid home changes
// nothing. Once another account belongs to that group, as a member (of any
// entry of its gid) or by its primary group, the cache directory is refused
// with the group named as the cause.
TEST_F(DeployHomes, AnAccountsOwnGroupCountsAsTheAccount) {
    if (auto missing = ThrowawayAccounts::unavailable()) GTEST_SKIP() << *missing;
    ThrowawayAccounts accounts;
    const Account user = accounts.add_with_own_group(sandbox.home());
    svc.on("GET", "/openapi.json", Reply::json(R"({"openapi":"3.1.0","info":{"title":"Lumora API","version":"1"},"paths":{}})"));
    RunOptions as_user = in_home(recording_npm());
    as_user.user = user.name;
    as_user.umask = 002;
    as_user.env["LUMORA_API_DOCS_BASE_URL"] = svc.base_url();
    as_user.env["LUMORA_API_TOKEN"] = "tok-e2e";
    give_to(sandbox.root(), user.uid, user.gid);
    auto reached = sandbox.run({"--version"}, as_user);
    if (reached.exit_code == 127) GTEST_SKIP() << "the built lmr is out of an ordinary account's reach: " << reached.err;
    ASSERT_EQ(reached.exit_code, 0) << reached.err;

    const fs::path home = sandbox.home();
    const fs::path dot_cache = home / ".cache";
    auto own = [&](const fs::path& dir, mode_t mode) { make(dir, mode, user.uid, user.gid); };
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::vector<fs::path> private_after;  // made by lmr: 0700
    };
    const Case cases[] = {
        {"~/.cache and its lumora 0775 of the account's group",
         [&] {
             own(dot_cache, 0775);
             own(dot_cache / "lumora", 0775);
         },
         {}},
        {"after lmr api ls",
         [&] {
             auto listed = sandbox.run({"api", "ls"}, as_user);
             EXPECT_EQ(listed.exit_code, 0) << listed.err;
         },
         {dot_cache, dot_cache / "lumora", dot_cache / "lumora" / "public-api"}},
        {"a setgid home 2750", [&] { own(home, 02750); }, {dot_cache, dot_cache / "lumora"}},
        {"a setgid home 2750 with the cache the account made there",
         [&] {
             own(home, 02750);
             own(dot_cache, 02700);
             own(dot_cache / "lumora", 02700);
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dot_cache);
        own(home, 0755);
        c.setup();
        const std::size_t uploads = svc.requests_to("/upload").size();
        expect_deployed(deploy(as_user), uploads);
        EXPECT_FALSE(install_left_in(home_cache()));
        for (const auto& dir : c.private_after) EXPECT_EQ(mode_of(dir), 0700u) << dir;
    }

    fs::remove_all(dot_cache);
    own(home, 0755);
    own(dot_cache, 0775);
    own(dot_cache / "lumora", 0775);
    const std::size_t uploads = svc.requests_to("/upload").size();
    const Account member = accounts.add_with_own_group("/nonexistent");
    accounts.add_member(member, user.name);
    {
        SCOPED_TRACE("another account in its member list");
        expect_refused(deploy(as_user), home_cache(), "it is writable by its group (mode 0775)", kOnlyYouHint, uploads);
    }
    accounts.remove_member(member, user.name);
    // A later entry of the same gid: the kernel gives the gid to whoever it
    // names, though a lookup by gid finds only the account's own entry.
    const std::string sharing = accounts.add_group_sharing(user.gid);
    {
        SCOPED_TRACE("a second entry of its gid that names nobody");
        const std::size_t before = svc.requests_to("/upload").size();
        expect_deployed(deploy(as_user), before);
    }
    const std::size_t uploaded = svc.requests_to("/upload").size();
    accounts.add_member(member, sharing);
    {
        SCOPED_TRACE("a second entry of its gid that names another account");
        expect_refused(deploy(as_user), home_cache(), "it is writable by its group (mode 0775)", kOnlyYouHint, uploaded);
    }
    accounts.remove_member(member, sharing);
    accounts.add_in_group(user.gid);
    {
        SCOPED_TRACE("another account with it as its primary group");
        expect_refused(deploy(as_user), home_cache(), "it is writable by its group (mode 0775)", kOnlyYouHint, uploaded);
    }
}

// Root's umask of 0277 leaves a new directory 0500: the cache and install
// directories are made 0700 all the same, and the build deploys. Root's
// home that belongs to another uid (a container whose home is a volume of
// the host's user) is refused, with what to set for root.
TEST_F(DeployHomes, RootBuildsUnderAnyUmaskButNotInAnotherUidsHome) {
    if (::geteuid() != 0) GTEST_SKIP() << "the build runs as root here, under umasks only root can write through";
    RunOptions masked = recording_npm();
    masked.umask = 0277;
    expect_deployed(deploy(masked), 0);
    EXPECT_EQ(mode_of(sandbox.cache_dir()), 0700u);
    EXPECT_FALSE(install_left_in(sandbox.cache_dir()));

    ASSERT_EQ(::chown(sandbox.home().c_str(), 65534, 65534), 0);
    const std::size_t uploads = svc.requests_to("/upload").size();
    expect_refused(deploy(in_home(recording_npm())), home_cache(),
                   fs::canonical(sandbox.home()).string() + " above it is owned by uid 65534", kRootOwnsHint, uploads);
}

}  // namespace
}  // namespace lmr::e2e
