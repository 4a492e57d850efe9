// The token store against a real Secret Service (a private session bus with
// gnome-keyring, started by with_secret_service.sh), and against none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "config/token_store.hpp"
#include "error/report.hpp"
#include "fake_service.hpp"
#include "output/console.hpp"
#include "platform/process.hpp"
#include "sandbox.hpp"
#include "support/temp_dir.hpp"

namespace lmr::config {
namespace {

using testing::TempDir;

// The tests share one keychain that outlives each of them, so every test works under a random
// account. An entry left behind by a failed run then cannot be mistaken for its own.
std::string unique_workspace_id() {
    std::random_device rd;
    return "ws-" + std::to_string(rd()) + "-" + std::to_string(rd());
}

// What `secret-tool` finds under our service and the account; nothing when
// it finds no entry.
std::optional<std::string> secret_tool_lookup(const std::string& account) {
    // Asking an outside tool shows that the token really is in the keychain under these
    // attributes. Reading it back through TokenStore alone would not notice if storing and reading
    // agreed on wrong ones.
    platform::ProcessSpec spec;
    spec.argv = {"secret-tool", "lookup", "service", "lumora-cli", "account", account};
    auto run = platform::run_process(spec);
    // A tool that cannot be started gives the same answer as a missing entry. A check that a token
    // is gone therefore proves something only after an earlier lookup in the same test has found
    // it.
    if (!run || run->exit_code != 0) return std::nullopt;
    return run->out;
}

class SecretService : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so without a bus the test
        // stops here with the instruction.
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run me through with_secret_service.sh";
    }
    TempDir home;
    // The keychain chosen by the variable, config.json never consulted.
    MapEnv env{{"LUMORA_HOME", home.path().string()}, {"LUMORA_KEYRING", "1"}};
};

TEST_F(SecretService, StoresReplacesReadsAndDeletesTokens) {
    TokenStore store(env);
    const std::string id = unique_workspace_id();

    // Two layers: the outer result tells whether the keychain could be asked, the inner one
    // whether it held a token. A missing entry is a success without a value.
    auto none = store.get_stored_token(id);
    ASSERT_TRUE(none) << none.error().message();
    EXPECT_FALSE(none->has_value());

    ASSERT_TRUE(store.store_token(id, "tok-1"));
    EXPECT_EQ(secret_tool_lookup(id), "tok-1");

    // Storing again under the same account must replace the entry, so that both the outside tool
    // and the store see only the new token.
    auto replaced = store.store_token(id, "tok-2");
    ASSERT_TRUE(replaced) << replaced.error().message() << ": " << replaced.error().cause().text();
    EXPECT_EQ(secret_tool_lookup(id), "tok-2");
    EXPECT_EQ(store.get_stored_token(id).value(), "tok-2");

    ASSERT_TRUE(store.delete_stored_token(id));
    EXPECT_EQ(secret_tool_lookup(id), std::nullopt);
    EXPECT_EQ(store.get_stored_token(id).value(), std::nullopt);
    EXPECT_TRUE(store.delete_stored_token(id)) << "deleting a missing entry succeeds";

    EXPECT_FALSE(std::filesystem::exists(home / "auth.json")) << "the file store was never touched";
}

TEST_F(SecretService, EachStoreSeesOnlyItsOwnTokens) {
    const std::string id = unique_workspace_id();
    // A temporary store is built for each call here, so the token can reach the later readers only
    // through the keychain and not through an object's memory.
    ASSERT_TRUE(TokenStore(env).store_token(id, "in-keychain"));

    // Same home and same account, but the file store is chosen. Finding nothing shows that it does
    // not fall back to the keychain.
    MapEnv file_env{{"LUMORA_HOME", home.path().string()}, {"LUMORA_KEYRING", "0"}};
    EXPECT_EQ(TokenStore(file_env).get_stored_token(id).value(), std::nullopt);

    // config.json decides when the variable is unset.
    home.write("config.json", R"({"version": "1", "keyring": true})");
    MapEnv config_env{{"LUMORA_HOME", home.path().string()}};
    EXPECT_EQ(TokenStore(config_env).get_stored_token(id).value(), "in-keychain");

    // Removed by hand, because the keychain entry does not vanish with the temporary home.
    ASSERT_TRUE(TokenStore(env).delete_stored_token(id));
}

// The program itself with the keychain chosen by default (LUMORA_KEYRING
// unset): a login stores the token there, logout and nuke remove it.
TEST_F(SecretService, LoginLogoutAndNukeThroughTheProgram) {
    const std::string id = unique_workspace_id();
    e2e::FakeService svc;
    svc.on_operation("workersCliLoginInit",
                     e2e::Reply::json(R"({"sessionId":"s1","verificationCode":"c","browserUrl":"https://app.example/l"})"));
    // The fake service confirms at once. The random ID goes in as the space ID, which is the
    // account the token is then looked up under. It holds only letters, digits and hyphens, so it
    // can be pasted into the JSON without escaping.
    svc.on_operation("workersCliLoginRedeem",
                     e2e::Reply::json(R"({"status":"confirmed","token":"tok-kc","spaceId":")" + id + R"(","spaceName":"K"})"));
    e2e::Sandbox sandbox;
    sandbox.env().erase("LUMORA_KEYRING");
    sandbox.env()["LUMORA_BASE_URL"] = svc.base_url();
    // The program runs with the sandbox's environment. It needs the bus variables of this process
    // to reach the same keychain that secret_tool_lookup asks.
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
        if (const char* value = std::getenv(name)) sandbox.env()[name] = value;
    }
    // Logging in takes two runs: the first opens the session, the second redeems it for the token.
    // A failed ASSERT leaves only this lambda, not the test around it.
    auto login = [&] {
        ASSERT_EQ(sandbox.run({"login"}).exit_code, 0);
        auto poll = sandbox.run({"login", "poll"});
        ASSERT_EQ(poll.exit_code, 0) << poll.err;
    };

    login();
    EXPECT_EQ(secret_tool_lookup(id), "tok-kc");
    EXPECT_FALSE(std::filesystem::exists(sandbox.config_dir() / "auth.json"));
    EXPECT_EQ(sandbox.run({"auth", "token"}).out, "tok-kc\n");

    auto logout = sandbox.run({"logout"});
    EXPECT_EQ(logout.err, "\u2714 Logged out\n");
    EXPECT_EQ(secret_tool_lookup(id), std::nullopt);

    // Logout has removed the entry, so a second login puts one back; otherwise nuke would have
    // nothing to remove and the last check would pass without it.
    login();
    EXPECT_EQ(secret_tool_lookup(id), "tok-kc");
    auto nuke = sandbox.run({"nuke", "--yes"});
    EXPECT_EQ(nuke.exit_code, 0) << nuke.err;
    EXPECT_EQ(secret_tool_lookup(id), std::nullopt);
}

TEST(NoSessionBus, EveryKeychainOperationFailsWithAKeychainError) {
    // The opposite of what the SecretService fixture demands, so this test needs a run of its own
    // without the bus variable.
    ASSERT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run me through with_secret_service.sh";
    TempDir home;
    MapEnv env{{"LUMORA_HOME", home.path().string()}, {"LUMORA_KEYRING", ""}};
    TokenStore store(env);

    auto got = store.get_stored_token("ws");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), CliError::Kind::Keychain);
    EXPECT_EQ(got.error().message(), "Failed to fetch token from keychain");
    // The wording of the cause comes from below the store, so only its presence is checked. For
    // the same reason the report further down is compared just up to "caused by: ".
    EXPECT_FALSE(got.error().cause().empty());

    // What the user sees: the message, the fixed hint, and with --verbose why.
    output::StringSink out, err;
    // Here err is not set up as a terminal, so the lines are expected without colour although
    // NO_COLOR is not set.
    output::Console console{out, err, false, env};
    report_error(console, got.error(), true);
    EXPECT_TRUE(err.text().starts_with("error: Failed to fetch token from keychain\n"
                                       "  hint: Set LUMORA_KEYRING=0 to use file-based auth instead of the OS keychain.\n"
                                       "  caused by: "))
        << err.text();

    auto stored = store.store_token("ws", "tok");
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().kind(), CliError::Kind::Keychain);
    EXPECT_EQ(stored.error().message(), "Failed to store token in keychain");

    // Deleting a missing entry succeeds, but a keychain that cannot be reached must not pass for
    // one without the entry, or a token could stay behind unnoticed.
    auto deleted = store.delete_stored_token("ws");
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().kind(), CliError::Kind::Keychain);
    EXPECT_EQ(deleted.error().message(), "Failed to delete token from keychain");
}

}  // namespace
}  // namespace lmr::config
