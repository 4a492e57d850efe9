// cache.json, workspaces.json and pending-login.json.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/pending_login.hpp"
#include "config/update_cache.hpp"
#include "config/workspaces.hpp"
#include "support/temp_dir.hpp"

namespace lmr::config {
namespace {

using testing::TempDir;

// Gives each test a fresh LUMORA_HOME. The member order matters: env is initialised from
// home.path(), so home must be declared first.
class StateFiles : public ::testing::Test {
protected:
    TempDir home;
    MapEnv env{{"LUMORA_HOME", home.path().string()}};
    std::string read(const std::string& name) const { return TempDir::read(home / name); }
};

TEST_F(StateFiles, UpdateCacheRoundTrips) {
    // With no cache.json yet, loading gives version "1" and no check record rather than an error.
    auto cache = load_cache(env);
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->version, "1");
    EXPECT_FALSE(cache->last_update_check.has_value());
    ASSERT_TRUE(save_cache(env, *cache));
    EXPECT_EQ(read("cache.json"), "{\n  \"version\": \"1\",\n  \"lastUpdateCheck\": null\n}");

    // An empty checkedAt is still a string and is kept. The unknown member "other" disappears on
    // save, and the absent notified version is left out instead of being written as null.
    home.write("cache.json", R"({"version": "1", "lastUpdateCheck": {"checkedAt": "", "other": 1}})");
    cache = load_cache(env);
    ASSERT_TRUE(cache);
    ASSERT_TRUE(save_cache(env, *cache));
    EXPECT_EQ(read("cache.json"), "{\n  \"version\": \"1\",\n  \"lastUpdateCheck\": {\n    \"checkedAt\": \"\"\n  }\n}");

    cache->last_update_check = LastUpdateCheck{"1700000000", "0.24.0"};
    ASSERT_TRUE(save_cache(env, *cache));
    EXPECT_EQ(load_cache(env)->last_update_check->notified_version, "0.24.0");

    // In turn: a check record without checkedAt, a file without a version, and a checkedAt that is
    // a number instead of a string.
    for (std::string bad : {R"({"version": "1", "lastUpdateCheck": {}})", R"({"lastUpdateCheck": null})",
                            R"({"version": "1", "lastUpdateCheck": {"checkedAt": 1700000000}})"}) {
        home.write("cache.json", bad);
        auto failed = load_cache(env);
        ASSERT_FALSE(failed) << bad;
        EXPECT_EQ(failed.error().message(), "Failed to parse cache.json");
    }
}

TEST_F(StateFiles, SignedInWorkspacesAreAddedListedAndRemovedPerEnvironment) {
    // Listing is read-only: without a file it gives an empty list and must not create one.
    EXPECT_TRUE(cached_workspaces_for_env(env, Environment::Prod)->empty());
    EXPECT_FALSE(std::filesystem::exists(home / "workspaces.json"));

    ASSERT_TRUE(add_cached_workspace(env, Environment::Prod, "w2", "beta"));
    EXPECT_EQ(read("workspaces.json"),
              "{\n  \"version\": \"1\",\n  \"environments\": {\n    \"prod\": {\n      \"w2\": {\n        \"id\": \"w2\",\n"
              "        \"name\": \"beta\"\n      }\n    }\n  }\n}");
    // IDs go in out of order, with two equal names and one that differs only in case, to exercise
    // the sort below. Adding w2 again replaces its name and makes no second entry.
    ASSERT_TRUE(add_cached_workspace(env, Environment::Prod, "w1", "alpha"));
    ASSERT_TRUE(add_cached_workspace(env, Environment::Prod, "w3", "Alpha"));
    ASSERT_TRUE(add_cached_workspace(env, Environment::Prod, "w0", "alpha"));
    ASSERT_TRUE(add_cached_workspace(env, Environment::Prod, "w2", "beta renamed"));
    ASSERT_TRUE(add_cached_workspace(env, Environment::Dev, "d1", "dev one"));

    auto prod = cached_workspaces_for_env(env, Environment::Prod);
    ASSERT_TRUE(prod);
    // Sorted by name in byte order, then by ID: "Alpha" comes before "alpha" because 'A' (0x41) is
    // below 'a' (0x61), and the two "alpha" entries fall in the order w0, w1.
    EXPECT_EQ(*prod, (std::vector<WorkspaceEntry>{{"w3", "Alpha"}, {"w0", "alpha"}, {"w1", "alpha"}, {"w2", "beta renamed"}}));

    // The removed entries are returned to the caller, here w0 to w3, and the Dev entry stays in
    // the file.
    auto removed = remove_cached_workspaces(env, Environment::Prod);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->size(), 4u);
    EXPECT_EQ(read("workspaces.json").find("\"prod\""), std::string::npos) << "the environment's key goes";
    EXPECT_EQ(cached_workspaces_for_env(env, Environment::Dev)->size(), 1u);

    // Removing from an environment that has no entries succeeds with an empty list.
    removed = remove_cached_workspaces(env, Environment::Stg);
    ASSERT_TRUE(removed);
    EXPECT_TRUE(removed->empty());
}

TEST_F(StateFiles, AWorkspaceIsListedByItsIdNotItsKey) {
    // The map key "key" and the inner ID "real" differ on purpose. Adding "real" looks for a map
    // key of that name, finds none and adds a second entry, so the same ID is then listed twice.
    home.write("workspaces.json", R"({"version": "1", "environments": {"prod": {"key": {"id": "real", "name": "n", "x": 1}}, "qa": {}}})");
    EXPECT_EQ(*cached_workspaces_for_env(env, Environment::Prod), (std::vector<WorkspaceEntry>{{"real", "n"}}));
    ASSERT_TRUE(add_cached_workspace(env, Environment::Prod, "real", "n"));
    EXPECT_EQ(cached_workspaces_for_env(env, Environment::Prod)->size(), 2u);
    EXPECT_NE(read("workspaces.json").find("\"qa\": {}"), std::string::npos) << "other names are kept";

    // In turn: no environments member, a workspace without a name, a repeated environment and a
    // repeated workspace key. Adding must also fail on such a file and leave its bytes alone, or a
    // damaged file would be overwritten.
    for (std::string bad : {R"({"version": "1"})", R"({"version": "1", "environments": {"prod": {"w": {"id": "w"}}}})",
                            R"({"version": "1", "environments": {"prod": {}, "prod": {}}})",
                            R"({"version": "1", "environments": {"prod": {"w": {"id": "w", "name": "a"}, "w": {"id": "w", "name": "b"}}}})"}) {
        home.write("workspaces.json", bad);
        auto failed = cached_workspaces_for_env(env, Environment::Prod);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().message(), "Failed to parse workspaces.json");
        EXPECT_FALSE(add_cached_workspace(env, Environment::Prod, "w", "n"));
        EXPECT_EQ(read("workspaces.json"), bad);
    }
}

TEST_F(StateFiles, PendingLoginIsPrivateReplacedAndExpires) {
    // No pending login is a normal state: loading gives an empty optional and deleting succeeds.
    EXPECT_EQ(load_pending_login(env).value(), std::nullopt);
    EXPECT_TRUE(delete_pending_login(env));

    // There is one slot, so the second save replaces the first session instead of adding to it.
    ASSERT_TRUE(save_pending_login_at(env, "s1", 1000));
    ASSERT_TRUE(save_pending_login_at(env, "s2", 2000));
    EXPECT_EQ(read("cache/pending-login.json"), "{\n  \"sessionId\": \"s2\",\n  \"issuedAt\": 2000\n}");
    struct stat st {};
    ASSERT_EQ(::stat((home / "cache/pending-login.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto pending = load_pending_login(env).value();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->session_id, "s2");
    // A login lasts 600 seconds, the last one included: issued at 2000, it is still good at 2600
    // and expired at 2601.
    EXPECT_FALSE(pending->is_expired_at(2600));
    EXPECT_TRUE(pending->is_expired_at(2601));
    EXPECT_FALSE(pending->is_expired_at(10)) << "a time in the future is not expired";

    ASSERT_TRUE(save_pending_login(env, "now"));
    EXPECT_FALSE(load_pending_login(env).value()->is_expired());

    ASSERT_TRUE(delete_pending_login(env));
    EXPECT_FALSE(std::filesystem::exists(home / "cache/pending-login.json"));

    // issuedAt must be a non-negative whole number: a string, -1, 1.5 and a missing member are
    // each refused.
    for (std::string bad : {R"({"sessionId": "s", "issuedAt": "1"})", R"({"sessionId": "s", "issuedAt": -1})",
                            R"({"sessionId": "s", "issuedAt": 1.5})", R"({"sessionId": "s"})"}) {
        home.write("cache/pending-login.json", bad);
        auto failed = load_pending_login(env);
        ASSERT_FALSE(failed) << bad;
        EXPECT_EQ(failed.error().message(), "Failed to parse pending-login.json");
    }
}

}  // namespace
}  // namespace lmr::config
