// Package-manager detection over directory trees, with lock files written by
// the real npm where the test needs one.
#include "projects/package_manager.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.hpp"

namespace lmr::projects {
namespace {

using PM = ProjectPackageManager;
namespace fs = std::filesystem;

// A package-lock.json as npm writes it, made by running npm in `dir`.
bool npm_lock(const fs::path& dir) {
    std::string command = "cd '" + dir.string() +
                          "' && npm install --package-lock-only --ignore-scripts --no-audit --no-fund --offline >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 && fs::is_regular_file(dir / "package-lock.json");
}

class PackageManager : public ::testing::Test {
protected:
    testing::TempDir tmp;
    // Every tree sits below its own ".git", so nothing above the test's
    // directory can answer.
    void SetUp() override { tmp.mkdir(".git"); }
};

TEST_F(PackageManager, PackageJsonFieldWinsOverLockFilesOfTheSameDirectory) {
    struct Case {
        std::string package_json;
        std::vector<std::string> lock_files;
        PM expected;
    } cases[] = {
        {R"({"packageManager":"pnpm@9.1.0+sha512.abc"})", {}, PM::Pnpm},
        {R"({"packageManager":"bun"})", {}, PM::Bun},
        {R"({"packageManager":"npm@10.2.0"})", {"bun.lock"}, PM::Npm},
        {R"({"packageManager":"yarn@4.0.0"})", {"pnpm-lock.yaml"}, PM::Pnpm},
        {R"({"packageManager":"PNPM@9"})", {"bun.lockb"}, PM::Bun},
        {R"({"packageManager":7})", {"pnpm-lock.yaml"}, PM::Pnpm},
        {R"({not json)", {"pnpm-lock.yaml"}, PM::Pnpm},
        {"", {"bun.lockb", "pnpm-lock.yaml"}, PM::Bun},
        {"", {"bun.lock", "bun.lockb"}, PM::Bun},
        {"", {"pnpm-lock.yaml", "package-lock.json"}, PM::Pnpm},
        {"", {}, PM::Npm},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto dir = tmp.mkdir("case" + std::to_string(n++));
        tmp.mkdir(dir.filename().string() + "/.git");
        if (!c.package_json.empty()) tmp.write(dir.filename().string() + "/package.json", c.package_json);
        for (const auto& lock : c.lock_files) tmp.write(dir.filename().string() + "/" + lock, "");
        EXPECT_EQ(detect_package_manager(dir), c.expected) << c.package_json;
    }
}

TEST_F(PackageManager, NearestDirectoryWinsAndTheSearchStopsAtTheGitTop) {
    tmp.write("pnpm-lock.yaml", "lockfileVersion: '9.0'\n");
    auto deep = tmp.mkdir("apps/worker/src");
    // The top's lock file is looked at before its ".git".
    EXPECT_EQ(detect_package_manager(deep), PM::Pnpm);

    // A yarn project in between says nothing; the search goes on up.
    tmp.write("apps/package.json", R"({"packageManager":"yarn@4"})");
    EXPECT_EQ(detect_package_manager(deep), PM::Pnpm);

    tmp.write("apps/worker/bun.lock", "");
    EXPECT_EQ(detect_package_manager(deep), PM::Bun);

    // A nested work tree of its own ends the search there.
    auto nested = tmp.mkdir("vendor/lib");
    tmp.mkdir("vendor/lib/.git");
    EXPECT_EQ(detect_package_manager(nested), PM::Npm);

    // A directory named like a lock file is not one.
    auto odd = tmp.mkdir("odd");
    tmp.mkdir("odd/.git");
    tmp.mkdir("odd/bun.lock");
    tmp.mkdir("odd/package-lock.json");
    EXPECT_EQ(detect_package_manager(odd), PM::Npm);
}

TEST_F(PackageManager, LockFileWrittenByNpm) {
    auto project = tmp.mkdir("real");
    tmp.write("real/package.json", R"({"name":"real-worker","version":"1.0.0","private":true})");
    tmp.write("pnpm-lock.yaml", "");
    if (!npm_lock(project)) GTEST_SKIP() << "npm could not write a lock file";
    EXPECT_EQ(detect_package_manager(project / "src"), PM::Npm);
    EXPECT_EQ(detect_package_manager(project), PM::Npm);
}

TEST_F(PackageManager, RelativeStartEndsAtTheCurrentDirectory) {
    auto saved = fs::current_path();
    // No ".git" here: only the current directory and "data" may be looked at,
    // never the parent that holds a bun.lock.
    auto outer = tmp.mkdir("outer");
    tmp.write("outer/bun.lock", "");
    auto cwd = tmp.mkdir("outer/cwd");
    tmp.mkdir("outer/cwd/data");
    fs::current_path(cwd);
    EXPECT_EQ(detect_package_manager("data"), PM::Npm);
    tmp.write("outer/cwd/pnpm-lock.yaml", "");
    EXPECT_EQ(detect_package_manager("data"), PM::Pnpm);
    fs::current_path(saved);
}

TEST_F(PackageManager, RunnerTable) {
    EXPECT_EQ(runner_program(PM::Npm), "npx");
    EXPECT_EQ(runner_arguments(PM::Npm), std::vector<std::string_view>{"--yes"});
    EXPECT_EQ(runner_program(PM::Pnpm), "pnpm");
    EXPECT_EQ(runner_arguments(PM::Pnpm), std::vector<std::string_view>{"dlx"});
    EXPECT_EQ(runner_program(PM::Bun), "bunx");
    EXPECT_TRUE(runner_arguments(PM::Bun).empty());
    EXPECT_TRUE(install_hint(PM::Npm).starts_with("Install Node.js (which provides npx): https://"));
    EXPECT_TRUE(install_hint(PM::Pnpm).starts_with("Install pnpm: https://"));
    EXPECT_TRUE(install_hint(PM::Bun).starts_with("Install Bun: https://"));
}

}  // namespace
}  // namespace lmr::projects
