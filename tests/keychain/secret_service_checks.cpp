// The token store against a real Secret Service (a private session bus with
// gnome-keyring, started by with_secret_service.sh), and against none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "config/token_store.hpp"
#include "error/report.hpp"
#include "output/console.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace lmr::config {
namespace {

using testing::TempDir;

std::string unique_workspace_id() {
    std::random_device rd;
    return "ws-" + std::to_string(rd()) + "-" + std::to_string(rd());
}

// What `secret-tool` finds under our service and the account; nothing when
// it finds no entry.
std::optional<std::string> secret_tool_lookup(const std::string& account) {
    platform::ProcessSpec spec;
    spec.argv = {"secret-tool", "lookup", "service", "lumora-cli", "account", account};
    auto run = platform::run_process(spec);
    if (!run || run->exit_code != 0) return std::nullopt;
    return run->out;
}

class SecretService : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run me through with_secret_service.sh";
    }
    TempDir home;
    // The keychain chosen by the variable, config.json never consulted.
    MapEnv env{{"LUMORA_HOME", home.path().string()}, {"LUMORA_KEYRING", "1"}};
};

TEST_F(SecretService, StoresReplacesReadsAndDeletesTokens) {
    TokenStore store(env);
    const std::string id = unique_workspace_id();

    auto none = store.get_stored_token(id);
    ASSERT_TRUE(none) << none.error().message();
    EXPECT_FALSE(none->has_value());

    ASSERT_TRUE(store.store_token(id, "tok-1"));
    EXPECT_EQ(secret_tool_lookup(id), "tok-1");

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
    ASSERT_TRUE(TokenStore(env).store_token(id, "in-keychain"));

    MapEnv file_env{{"LUMORA_HOME", home.path().string()}, {"LUMORA_KEYRING", "0"}};
    EXPECT_EQ(TokenStore(file_env).get_stored_token(id).value(), std::nullopt);

    // config.json decides when the variable is unset.
    home.write("config.json", R"({"version": "1", "keyring": true})");
    MapEnv config_env{{"LUMORA_HOME", home.path().string()}};
    EXPECT_EQ(TokenStore(config_env).get_stored_token(id).value(), "in-keychain");

    ASSERT_TRUE(TokenStore(env).delete_stored_token(id));
}

TEST(NoSessionBus, EveryKeychainOperationFailsWithAKeychainError) {
    ASSERT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run me through with_secret_service.sh";
    TempDir home;
    MapEnv env{{"LUMORA_HOME", home.path().string()}, {"LUMORA_KEYRING", ""}};
    TokenStore store(env);

    auto got = store.get_stored_token("ws");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), CliError::Kind::Keychain);
    EXPECT_EQ(got.error().message(), "Failed to fetch token from keychain");
    EXPECT_FALSE(got.error().cause().empty());

    // What the user sees: the message, the fixed hint, and with --verbose why.
    output::StringSink out, err;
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

    auto deleted = store.delete_stored_token("ws");
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().kind(), CliError::Kind::Keychain);
    EXPECT_EQ(deleted.error().message(), "Failed to delete token from keychain");
}

}  // namespace
}  // namespace lmr::config
