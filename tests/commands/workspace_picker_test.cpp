/*
 * Tests how the workspace for a command is chosen and how that choice ends up in an app config
 * file. The first two tests check the parts of the interactive question on plain data: its labels
 * and the entry it preselects. The fixture then gives the remaining tests a temporary LUMORA_HOME,
 * an environment and a console: sign_in adds to the workspace cache there, and select finds it
 * again through the console. Steps within these tests build on each other, because variables,
 * cache files and the text in err carry over from one call to the next.
 */
#include "commands/workspace_picker.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace lmr::commands {
namespace {

using config::Environment;
using config::WorkspaceEntry;
using testing::TempDir;

TEST(WorkspacePicker, LabelsCarryIdsOnlyWhenNamesRepeat) {
    EXPECT_FALSE(has_duplicate_keys({}));
    EXPECT_FALSE(has_duplicate_keys({{"1", "x"}}));
    EXPECT_TRUE(has_duplicate_keys({{"1", "x"}, {"2", "y"}, {"3", "x"}}));
    // Names are compared with their case, so x and X do not count as repeated.
    EXPECT_FALSE(has_duplicate_keys({{"1", "x"}, {"2", "X"}}));

    EXPECT_EQ(workspace_labels({{"1", "Alpha"}, {"2", "beta"}}), (std::vector<std::string>{"Alpha", "beta"}));
    // One repeated name puts the ID on every label, so the unique b becomes "b (3)" as well.
    EXPECT_EQ(workspace_labels({{"1", "a"}, {"2", "a"}, {"3", "b"}}), (std::vector<std::string>{"a (1)", "a (2)", "b (3)"}));
}

TEST(WorkspacePicker, PreselectsTheEnvironmentsDefault) {
    TempDir home;
    MapEnv env{{"LUMORA_HOME", home.path().string()}};
    const std::vector<WorkspaceEntry> entries = {{"w1", "a"}, {"w2", "b"}, {"w3", "c"}};
    struct Case {
        std::string config;
        std::size_t preselected;
    };
    // w3 is the third entry, hence index 2. The other cases fall back to index 0: an ID that is
    // not among the entries, a default for another environment, and a file that cannot be parsed.
    for (const auto& c : {Case{R"({"version": "1", "defaultWorkspaceIds": {"prod": "w3"}})", 2},
                          Case{R"({"version": "1", "defaultWorkspaceIds": {"prod": "gone"}})", 0},
                          Case{R"({"version": "1", "defaultWorkspaceIds": {"dev": "w2"}})", 0}, Case{"broken", 0}}) {
        home.write("config.json", c.config);
        auto prompt = workspace_prompt(env, Environment::Prod, entries);
        EXPECT_EQ(prompt.prompt, "Select a workspace");
        EXPECT_EQ(prompt.default_index, c.preselected) << c.config;
    }
}

// The console is built before the constructor body sets the variables, and the tests change them
// again later, so the console has to see the current env and not a snapshot. Keep console declared
// last: it is initialised from out, err and env.
class SelectWorkspace : public ::testing::Test {
protected:
    SelectWorkspace() {
        env.set("LUMORA_HOME", home.path().string());
        env.set("NO_COLOR", "1");
    }
    // A failed ASSERT leaves only this helper; the calling test goes on.
    void sign_in(const std::string& id, const std::string& name) {
        ASSERT_TRUE(config::add_cached_workspace(env, Environment::Prod, id, name));
    }
    Result<std::string> select(std::optional<std::string> option = std::nullopt) {
        return select_workspace(console, Environment::Prod, option);
    }

    TempDir home;
    MapEnv env;
    output::StringSink out;
    output::StringSink err{true};
    output::Console console{out, err, false, env};
};

TEST_F(SelectWorkspace, FollowsTheOptionThenTheVariableThenTheSignedInWorkspaces) {
    home.write("workspaces.json", "broken: never read when the option or the variable decides");
    env.set("LUMORA_WORKSPACE_ID", "not-a-uuid");
    // The option is returned unchecked, since "anything" is no UUID, and the bad variable is not
    // looked at.
    EXPECT_EQ(select("anything").value(), "anything");

    env.set("LUMORA_WORKSPACE_ID", "0ABCDEF0-1234-5678-9ABC-DEF001234567");
    EXPECT_EQ(select().value(), "0ABCDEF0-1234-5678-9ABC-DEF001234567");

    // The trailing space alone makes the value invalid, as the variable is not trimmed. A valid
    // one comes back as written, capitals included.
    env.set("LUMORA_WORKSPACE_ID", "0abcdef0-1234-5678-9abc-def001234567 ");
    auto invalid = select();
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().kind(), CliError::Kind::User);
    EXPECT_EQ(invalid.error().message(),
              "Invalid workspace ID `0abcdef0-1234-5678-9abc-def001234567 `. Expected a UUID. Hint: Copy the workspace ID "
              "from your Lumora workspace settings.");
    EXPECT_EQ(invalid.error().hint(), "Set a valid LUMORA_WORKSPACE_ID or pass --workspace-id.");

    env.unset("LUMORA_WORKSPACE_ID");
    // The broken file has to go before the cache is consulted. A missing file means no workspaces,
    // which is an Auth error.
    std::filesystem::remove(home / "workspaces.json");
    auto none = select();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind(), CliError::Kind::Auth);
    EXPECT_EQ(none.error().message(), "No signed-in workspaces found.");
    EXPECT_EQ(none.error().hint(), "Run `lmr login` or pass --workspace-id.");

    sign_in("w1", "One");
    EXPECT_EQ(select().value(), "w1") << "one workspace is taken without asking";

    sign_in("w2", "Two");
    auto several = select();
    ASSERT_FALSE(several) << "standard input is no terminal";
    EXPECT_EQ(several.error().kind(), CliError::Kind::User);
    EXPECT_EQ(several.error().message(), "More than one signed-in workspace found.");
    EXPECT_EQ(several.error().hint(), "Pass --workspace-id when running without a terminal.");

    // The reverse of the fixture's console: input now counts as a terminal, but the question could
    // not be shown on standard error.
    output::StringSink piped_err;
    output::Console piped{out, piped_err, true, env};
    auto no_stderr = select_workspace(piped, Environment::Prod, std::nullopt);
    ASSERT_FALSE(no_stderr) << "standard error is no terminal";
    EXPECT_EQ(no_stderr.error().message(), "More than one signed-in workspace found.");
}

TEST_F(SelectWorkspace, LinkingWritesANewAppFileOnlyOnce) {
    TempDir project;
    auto path = project / "app.json";
    sign_in("w1", "One");

    // A failed choice of workspace must not leave an app.json behind.
    auto no_workspace = link_app_config(console, Environment::Dev, path, "worker-1", std::nullopt);
    ASSERT_FALSE(no_workspace) << "only prod has a signed-in workspace";
    EXPECT_EQ(no_workspace.error().message(), "No signed-in workspaces found.");
    EXPECT_FALSE(std::filesystem::exists(path));

    ASSERT_TRUE(config::add_cached_workspace(env, Environment::Dev, "d1", "Dev"));
    ASSERT_TRUE(link_app_config(console, Environment::Dev, path, "worker-1", std::nullopt));
    EXPECT_EQ(TempDir::read(path),
              "{\n  \"version\": \"1\",\n  \"environment\": \"dev\",\n  \"workspaceId\": \"d1\",\n  \"workerId\": \"worker-1\"\n}");
    // err holds just this line, so the failed attempt above printed nothing; its error was only
    // returned.
    EXPECT_EQ(err.text(), "\u2714 Linked app in " + path.string() + "\n");

    // w9 comes in as the option, so the choice of workspace succeeds without a cache entry and the
    // refusal stems from the existing file.
    auto again = link_app_config(console, Environment::Dev, path, "worker-2", std::string("w9"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind(), CliError::Kind::Io);
    EXPECT_EQ(again.error().message(), "Failed to create " + path.string() + " (it may already exist)");
    EXPECT_NE(TempDir::read(path).find("worker-1"), std::string::npos) << "the first file is untouched";
}

}  // namespace
}  // namespace lmr::commands
