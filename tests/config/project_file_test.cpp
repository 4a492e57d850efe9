/*
 * Checks reading, writing and locating the workers project file against real files in a temporary
 * directory. Saved files are compared byte for byte, so a change of member order, indentation or
 * null handling shows up as a failure. Loading has three outcomes that callers must tell apart: a
 * config, an empty optional when there is no file, and an error that names the path.
 */
#include "config/project_file.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace lmr::config {
namespace {

using testing::TempDir;

TEST(ProjectFile, LoadsAndSavesInTheFixedMemberOrder) {
    TempDir dir;
    auto path = dir / "workers.json";
    // A missing file is a success that holds no config; only a file that exists and is bad gives
    // an error.
    EXPECT_EQ(load_workers_config(path).value(), std::nullopt);

    WorkersLocalConfig config;
    config.environment = Environment::Dev;
    config.workspace_id = "ws";
    ASSERT_TRUE(save_workers_config(path, config));
    // Unset members are not treated alike: base_url is left out, while worker_id is written as
    // null.
    EXPECT_EQ(TempDir::read(path),
              "{\n  \"version\": \"1\",\n  \"environment\": \"dev\",\n  \"workspaceId\": \"ws\",\n  \"workerId\": null\n}");

    config.base_url = "http://x";
    config.workspace_id.reset();
    config.worker_id = "wk";
    ASSERT_TRUE(save_workers_config(path, config));
    EXPECT_EQ(TempDir::read(path), "{\n  \"version\": \"1\",\n  \"environment\": \"dev\",\n  \"baseURL\": \"http://x\",\n"
                                   "  \"workspaceId\": null,\n  \"workerId\": \"wk\"\n}");
    auto loaded = load_workers_config(path).value();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->base_url, "http://x");
    EXPECT_EQ(loaded->worker_id, "wk");
    EXPECT_FALSE(loaded->workspace_id.has_value());
}

TEST(ProjectFile, TheOldWorkspaceKeyIsReadAndWrittenUnderTheNewOne) {
    TempDir dir;
    // The unknown member "extra" is accepted on load and dropped by the next save, so a load and
    // save does not preserve foreign members.
    auto path = dir.write("workers.json", R"({"version": "1", "environment": "prod", "spaceId": "old", "extra": true})");
    auto loaded = load_workers_config(path).value();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->workspace_id, "old");
    ASSERT_TRUE(save_workers_config(path, *loaded));
    EXPECT_EQ(TempDir::read(path),
              "{\n  \"version\": \"1\",\n  \"environment\": \"prod\",\n  \"workspaceId\": \"old\",\n  \"workerId\": null\n}");
}

TEST(ProjectFile, InvalidFilesFailWithThePath) {
    // Each text breaks one rule: the version must be the string "1", version and environment are
    // required, environment names match exactly and in lower case, the two workspace keys may not
    // appear together, IDs are strings, and nothing may follow the object.
    const std::string bad[] = {
        R"({"version": 1, "environment": "dev"})",
        R"({"version": "2", "environment": "dev"})",
        R"({"environment": "dev"})",
        R"({"version": "1"})",
        R"({"version": "1", "environment": "development"})",
        R"({"version": "1", "environment": "Dev"})",
        R"({"version": "1", "environment": "dev", "spaceId": "a", "workspaceId": "b"})",
        R"({"version": "1", "environment": "dev", "workerId": 5})",
        R"({"version": "1", "environment": "dev"}{})",
    };
    TempDir dir;
    auto path = dir / "app.json";
    for (const auto& text : bad) {
        dir.write("app.json", text);
        auto loaded = load_workers_config(path);
        ASSERT_FALSE(loaded) << text;
        EXPECT_EQ(loaded.error().kind(), CliError::Kind::Json);
        EXPECT_EQ(loaded.error().message(), "Failed to parse " + path.string());
    }
    // The byte 0xff occurs in no UTF-8 text, so this fails as a read error before any JSON is
    // parsed, with a different message from the cases above.
    dir.write("app.json", "\xff");
    EXPECT_EQ(load_workers_config(path).error().message(), "Failed to read " + path.string());

    dir.write("app.json", R"({"version": "1", "environment": "local", "workspaceId": ""})");
    EXPECT_EQ(load_workers_config(path).value()->workspace_id, "") << "an empty ID stays empty here";
}

TEST(ProjectFile, PathsAreUsedAsGiven) {
    TempDir dir;
    std::filesystem::path missing_dir = "no-such-dir/workers.json";
    // Saving does not create the parent directory, so a missing one comes back as an Io error.
    auto saved = save_workers_config(dir / missing_dir.string(), WorkersLocalConfig{});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind(), CliError::Kind::Io);
    EXPECT_EQ(saved.error().message(), "Failed to write " + (dir / missing_dir.string()).string());

    EXPECT_EQ(resolve_workers_config_path(std::filesystem::path("rel/app.json")).value(), "rel/app.json");

    auto cwd = std::filesystem::current_path();
    // The working directory belongs to the whole process, so it is put back before the check,
    // where a failure could otherwise leave later tests in a deleted directory.
    std::filesystem::current_path(dir.path());
    auto default_path = resolve_workers_config_path(std::nullopt);
    std::filesystem::current_path(cwd);
    EXPECT_EQ(default_path.value(), std::filesystem::canonical(dir.path()) / "workers.json");
}

}  // namespace
}  // namespace lmr::config
