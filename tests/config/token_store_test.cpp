/*
 * Checks where workspace tokens are kept and how failures surface. TokenStore picks between
 * auth.json and the system keychain, from LUMORA_KEYRING first and then from config.json, and its
 * get, store and delete calls follow that choice. Most tests use a fake keychain that records its
 * calls, so they can also show that the keychain was left alone. The last test opens the real one
 * to check when its libraries are loaded.
 */
#include "config/token_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/dynlib.hpp"
#include "platform/process.hpp"
#include "support/fake_keychain.hpp"
#include "support/temp_dir.hpp"

namespace lmr::config {
namespace {

using testing::TempDir;

using testing::FakeKeychain;

// st starts zeroed, so a path that cannot be examined gives mode 0 and fails a comparison with
// 0600.
mode_t mode_of(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(TokenStore, ChoosesTheStoreFromTheVariableThenConfig) {
    struct Case {
        std::optional<std::string> variable;
        std::string config;  // config.json, or "" for none
        bool file_store;
    };
    // Only "0" in the variable selects the file; "1", "false" and even an empty value select the
    // keychain and override "keyring": false. With "0" a broken config.json does no harm, as the
    // variable settles the choice. With the variable unset, only an explicit false selects the
    // file.
    const Case cases[] = {
        {"0", R"({"version": "1", "keyring": true})", true},
        {"1", R"({"version": "1", "keyring": false})", false},
        {"false", R"({"version": "1", "keyring": false})", false},
        {"", R"({"version": "1", "keyring": false})", false},
        {"0", "broken", true},
        {std::nullopt, R"({"version": "1", "keyring": false})", true},
        {std::nullopt, R"({"version": "1", "keyring": true})", false},
        {std::nullopt, R"({"version": "1"})", false},
        {std::nullopt, "", false},
    };
    for (const auto& c : cases) {
        TempDir home;
        if (!c.config.empty()) home.write("config.json", c.config);
        MapEnv env{{"LUMORA_HOME", home.path().string()}};
        // Unset and empty must stay distinct: with "keyring": false, unset gives the file store
        // and empty gives the keychain.
        if (c.variable) env.set("LUMORA_KEYRING", *c.variable);
        FakeKeychain keychain;
        auto file_store = TokenStore(env, keychain).use_file_token_store();
        ASSERT_TRUE(file_store) << c.config;
        EXPECT_EQ(*file_store, c.file_store) << c.variable.value_or("<unset>") << " " << c.config;
    }

    TempDir home;
    home.write("config.json", "broken");
    MapEnv env{{"LUMORA_HOME", home.path().string()}};
    FakeKeychain keychain;
    TokenStore store(env, keychain);
    // With the variable unset, all three operations need config.json, so each must report its
    // parse error and stop before it opens a keychain entry.
    for (auto r : {store.get_stored_token("w").error(), store.store_token("w", "t").error(), store.delete_stored_token("w").error()}) {
        EXPECT_EQ(r.message(), "Failed to parse config.json");
    }
    EXPECT_TRUE(keychain.calls.empty());
}

// One configuration directory and one fake keychain, seen through the
// file store (`store`) or the keychain store (`keychain_store`).
class Stores : public ::testing::Test {
protected:
    // The order of the members matters: both environments are built from home, and the two stores
    // are built from those environments and the shared keychain.
    TempDir home;
    MapEnv env{{"LUMORA_HOME", home.path().string()}, {"LUMORA_KEYRING", "0"}};
    MapEnv keychain_env{{"LUMORA_HOME", home.path().string()}, {"LUMORA_KEYRING", "1"}};
    FakeKeychain keychain;
    TokenStore store{env, keychain};
    TokenStore keychain_store{keychain_env, keychain};
};

TEST_F(Stores, FileStoreKeepsTokensInAPrivateAuthFile) {
    EXPECT_EQ(store.get_stored_token("w1").value(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(home / "auth.json")) << "fetching creates nothing";

    // Storing changes one workspace's entry and keeps the others: w1 is replaced in place and w2
    // survives.
    ASSERT_TRUE(store.store_token("w1", "t1"));
    ASSERT_TRUE(store.store_token("w2", "t2"));
    ASSERT_TRUE(store.store_token("w1", "t1b"));
    EXPECT_EQ(TempDir::read(home / "auth.json"), "{\n  \"w1\": \"t1b\",\n  \"w2\": \"t2\"\n}");
    EXPECT_EQ(mode_of(home / "auth.json"), 0600u);

    ::chmod((home / "auth.json").c_str(), 0644);
    ASSERT_TRUE(store.delete_stored_token("w1"));
    EXPECT_EQ(TempDir::read(home / "auth.json"), "{\n  \"w2\": \"t2\"\n}");
    EXPECT_EQ(mode_of(home / "auth.json"), 0600u) << "a rewrite makes it private again";
    EXPECT_TRUE(keychain.calls.empty());
}

// Deleting does not stop early when there is no file; it goes on to write out an empty object.
TEST_F(Stores, FileStoreDeletingWithoutAFileWritesAnEmptyOne) {
    ASSERT_TRUE(store.delete_stored_token("w"));
    EXPECT_EQ(TempDir::read(home / "auth.json"), "{}");
}

TEST_F(Stores, FileStoreReadsTheLastOfRepeatedKeysAndRefusesOtherValues) {
    // Repeated keys are tolerated here and the last one wins, unlike workspaces.json, where a
    // repeated key is a parse error.
    home.write("auth.json", R"({"w": "old", "w": "new"})");
    EXPECT_EQ(store.get_stored_token("w").value(), "new");

    // A number or null as a token, an array at the top and two documents in one file are all
    // refused. Storing must read the file first and give up, since replacing it would lose
    // whatever tokens it held.
    for (std::string bad : {R"({"w": 1})", R"(["w"])", R"({"w": null})", "{} {}"}) {
        home.write("auth.json", bad);
        auto got = store.get_stored_token("w");
        ASSERT_FALSE(got) << bad;
        EXPECT_EQ(got.error().kind(), CliError::Kind::Json);
        EXPECT_EQ(got.error().message(), "Failed to parse auth.json");
        EXPECT_FALSE(store.store_token("w", "t"));
        EXPECT_EQ(TempDir::read(home / "auth.json"), bad) << "an unreadable file is never replaced";
    }
}

TEST_F(Stores, FileStoreAWriteThatFailsPartWayKeepsEveryOldToken) {
    ASSERT_TRUE(store.store_token("w1", "t1"));
    const std::string before = TempDir::read(home / "auth.json");

    // The write that fails runs in a probe of its own: the file-size limit
    // that stops it is for that process alone.
    platform::ProcessSpec probe;
    // The probe gets this test's own home directory, so the write that fails is aimed at the
    // auth.json saved above.
    probe.argv = {LMR_FILE_LIMIT_PROBE, "8", "ignore", "store-token", home.path().string(), "4096"};
    auto ended = platform::run_process(probe);
    ASSERT_TRUE(ended) << ended.error().text();
    // Going over a file-size limit raises SIGXFSZ, which by default ends the process. Exit code 1
    // with the message shows that the failure came back as an ordinary write error instead.
    EXPECT_EQ(ended->exit_code, 1) << ended->err;
    EXPECT_EQ(ended->out, "Failed to write auth.json\n");
    EXPECT_EQ(TempDir::read(home / "auth.json"), before);
}

TEST_F(Stores, KeychainStoresUnderTheServiceAndAccountAndReplacesInPlace) {
    ASSERT_TRUE(keychain_store.store_token("w1", "t1"));
    ASSERT_TRUE(keychain_store.store_token("w1", "t2"));
    // The fake files a secret under service/account, here "lumora-cli/w1". Each store call is one
    // open and one set; a delete before the set would leave no token at all if the set then
    // failed.
    EXPECT_EQ(keychain.secrets, (std::map<std::string, std::string>{{"lumora-cli/w1", "t2"}}));
    EXPECT_EQ(keychain.calls, (std::vector<std::string>{"open", "set", "open", "set"})) << "never deleted first";

    EXPECT_EQ(keychain_store.get_stored_token("w1").value(), "t2");
    EXPECT_EQ(keychain_store.get_stored_token("w9").value(), std::nullopt);
    ASSERT_TRUE(keychain_store.delete_stored_token("w1"));
    ASSERT_TRUE(keychain_store.delete_stored_token("w1")) << "a missing entry counts as deleted";
    EXPECT_FALSE(std::filesystem::exists(home / "auth.json"));
}

TEST_F(Stores, KeychainFailuresAreKeychainErrors) {
    keychain.refuse_entry = true;
    // When the entry itself cannot be opened, the three operations give the same message, with the
    // keychain's own reason kept as the cause.
    for (auto r : {keychain_store.get_stored_token("w").error(), keychain_store.store_token("w", "t").error(), keychain_store.delete_stored_token("w").error()}) {
        EXPECT_EQ(r.kind(), CliError::Kind::Keychain);
        EXPECT_EQ(r.message(), "Failed to create keychain entry");
        EXPECT_EQ(r.cause().text(), "no keychain");
    }

    keychain.refuse_entry = false;
    // Now the entry opens but the operation on it fails, and the message must say which operation
    // it was.
    keychain.fail_ops = true;
    EXPECT_EQ(keychain_store.get_stored_token("w").error().message(), "Failed to fetch token from keychain");
    EXPECT_EQ(keychain_store.store_token("w", "t").error().message(), "Failed to store token in keychain");
    EXPECT_EQ(keychain_store.delete_stored_token("w").error().message(), "Failed to delete token from keychain");
}

TEST(SystemKeychain, NothingOfLibsecretIsMappedUntilTheKeychainIsTouched) {
    auto mapped = [] {
        return platform::is_library_mapped("libsecret-1.so") || platform::is_library_mapped("libglib-2.0.so") ||
               platform::is_library_mapped("libgio-2.0.so");
    };
    // Once mapped, a library would make the later checks meaningless, so the test stops here if
    // something in the process has already loaded one.
    ASSERT_FALSE(mapped()) << "mapped before the test began";

    // Choosing the store and using the file store do not touch the keychain.
    TempDir home;
    // LUMORA_KEYRING is unset, so the store chooses the keychain, yet making that choice must not
    // load it.
    MapEnv env{{"LUMORA_HOME", home.path().string()}};
    TokenStore store(env);
    ASSERT_EQ(store.use_file_token_store().value(), false);
    // The variable changes after the store was built, so the store has to consult the environment
    // at each call. Had it kept its first choice, the next calls would go to the keychain and map
    // the libraries.
    env.set("LUMORA_KEYRING", "0");
    ASSERT_TRUE(store.store_token("w", "t"));
    ASSERT_TRUE(store.get_stored_token("w"));
    EXPECT_FALSE(mapped());

    // This is the first touch of the real keychain, so the test needs libsecret to be loadable on
    // the machine. Opening an entry is enough; no secret is read or written.
    auto opened = system_keychain().open_entry("lumora-cli", "w");
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_TRUE(mapped());
}

}  // namespace
}  // namespace lmr::config
