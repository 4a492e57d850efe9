// logout and nuke against a keychain that fails, and nuke's confirmation.
#include <gtest/gtest.h>

#include "commands/logout.hpp"
#include "commands/nuke.hpp"
#include "config/workspaces.hpp"
#include "support/fake_keychain.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands {
namespace {

using testing::FakeKeychain;
using testing::TempDir;

// Each test starts with three recorded workspaces in two environments, a default for each
// environment, and four keychain tokens. The token `other` has no record, so it shows whether a
// command deletes by record or sweeps the whole keychain.
class LocalState : public ::testing::Test {
protected:
    LocalState() {
        env.set("LUMORA_HOME", home.path().string());
        env.set("LUMORA_KEYRING", "1");
        env.set("NO_COLOR", "1");
        home.write("workspaces.json", R"({"version":"1","environments":{
            "prod":{"w1":{"id":"w1","name":"One"},"w2":{"id":"w2","name":"Two"}},
            "dev":{"w3":{"id":"w3","name":"Three"}}}})");
        home.write("config.json", R"({"version":"1","defaultWorkspaceIds":{"prod":"w1","dev":"w3"}})");
        for (const char* id : {"w1", "w2", "w3", "other"})
            keychain.secrets[FakeKeychain::key("lumora-cli", id)] = "tok";
    }

    TempDir home;
    MapEnv env;
    FakeKeychain keychain;
    output::StringSink out, err{true};
    output::Console console{out, err, true, env};
    // The handlers' context over the string console, with the fake keychain's
    // token store in place of the real one.
    CommandContext context{console};
    // This initializer runs for its side effect, and the bool itself carries nothing. Members are
    // built in declaration order, so it must stay below env, keychain and context, which the
    // lambda uses. The constructor body runs after it.
    bool uses_fake_tokens = [this] {
        context.set_tokens(std::make_unique<config::TokenStore>(env, keychain));
        return true;
    }();
};

TEST_F(LocalState, LogoutKeepsTheRecordsUntilTheTokensAreGone) {
    keychain.fail_ops = true;
    auto failed = run_logout_command(context, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "Failed to delete token from keychain");
    // Both prod records survive the failed deletion. Dropping them first would leave tokens that
    // no later run knows by id.
    EXPECT_EQ(config::cached_workspaces_for_env(env, config::Environment::Prod).value().size(), 2u)
        << "a later logout can still find the tokens";

    keychain.fail_ops = false;
    ASSERT_TRUE(run_logout_command(context, {}));
    EXPECT_EQ(err.text(), "\u2714 Logged out\n");
    // Four tokens less w1 and w2 leave two: logout works on one environment, here prod, and leaves
    // dev alone.
    EXPECT_EQ(keychain.secrets.size(), 2u) << "dev's token and the unrecorded one stay";
    EXPECT_TRUE(keychain.secrets.contains("lumora-cli/w3"));
    EXPECT_EQ(TempDir::read(home / "config.json").find("\"prod\""), std::string::npos);

    // With no prod record left, a second logout is a success with its own message, not an error.
    err.clear();
    ASSERT_TRUE(run_logout_command(context, {}));
    EXPECT_EQ(err.text(), "\u2714 Already logged out\n");
}

TEST_F(LocalState, NukeAsksAndDoesNothingOnNo) {
    std::vector<std::string> asked;
    auto no = [&](const platform::ConfirmPrompt& p) -> Step<bool> {
        // The default answer is recorded beside the prompt, so the comparison below also pins that
        // plain Enter means no.
        asked.push_back(p.prompt + (p.default_yes ? " Y" : " N"));
        return false;
    };
    context.confirm = no;
    ASSERT_TRUE(run_nuke_command(context, {}));
    EXPECT_EQ(asked,
              std::vector<std::string>{"Remove all Lumora CLI data (keychain tokens, config, workspace cache)? N"});
    // Declining counts as success and prints nothing, unlike the prompt that fails further down,
    // which is an Io error.
    EXPECT_EQ(err.text(), "");
    EXPECT_TRUE(std::filesystem::exists(home / "config.json"));
    EXPECT_EQ(keychain.secrets.size(), 4u);

    auto broken = [](const platform::ConfirmPrompt&) -> Step<bool> { return std::unexpected(Cause("interrupted")); };
    context.confirm = broken;
    auto failed = run_nuke_command(context, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), CliError::Kind::Io);
    EXPECT_EQ(failed.error().message(), "Failed to read confirmation");
}

TEST_F(LocalState, NukeRemovesNoFileWhenATokenCannotBeDeleted) {
    // A prompt that was shown would fail here and end as an Io error. The Keychain kind checked
    // below therefore also proves that `yes` skips the question.
    auto never = [](const platform::ConfirmPrompt&) -> Step<bool> { return std::unexpected(Cause("not asked")); };
    keychain.fail_ops = true;
    context.confirm = never;
    auto failed = run_nuke_command(context, {.yes = true});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), CliError::Kind::Keychain);
    EXPECT_TRUE(std::filesystem::exists(home / "workspaces.json"));

    keychain.fail_ops = false;
    home.write("cache.json", "{}");
    ASSERT_TRUE(run_nuke_command(context, {.yes = true}));
    EXPECT_EQ(err.text(), "\u2714 All Lumora CLI data removed\n");
    // Unlike logout, nuke covers every recorded environment: w1, w2 and w3 go, and four less three
    // leaves `other`.
    EXPECT_EQ(keychain.secrets.size(), 1u) << "only the unrecorded token stays";
    for (const char* gone : {"config.json", "workspaces.json", "auth.json"})
        EXPECT_FALSE(std::filesystem::exists(home / gone));
    // Nuke removes particular files and not the whole directory, so a file it does not list
    // survives.
    EXPECT_TRUE(std::filesystem::exists(home / "cache.json"));
}

}  // namespace
}  // namespace lmr::commands
