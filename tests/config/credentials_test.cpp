/*
 * Checks how a workspace ID, a token and the service credentials built from them are looked up,
 * and what the user is told when that fails. The lookups read an in-memory variable map and JSON
 * files in temporary directories, so a test steers them by setting variables and writing
 * config.json, workers.json or workspaces.json. The fixture passes the same map to the token
 * store, the console and the lookup functions, so a change made halfway through a test affects the
 * calls after it. Loops over cases reuse one fixture and must therefore clear what the previous
 * case left behind.
 */
#include "config/credentials.hpp"

#include <gtest/gtest.h>

#include "config/global_config.hpp"
#include "support/temp_dir.hpp"

namespace lmr::config {
namespace {

using testing::TempDir;

// The text stops after "See: ", so the test compares it as a prefix and leaves open what follows.
// The wording has to match the program's message character for character, including the spaces
// where the literals join.
const std::string kSandboxNote =
    "The seatbelt sandbox policy is active, which may be blocking keychain access. This command may work if run "
    "outside the sandbox. Alternatively, the user can log in with `LUMORA_KEYRING=0 lmr login` and set "
    "LUMORA_KEYRING=0 via shell_environment_policy in their Codex config. See: ";

// A configuration directory with the file token store, and a project
// directory for workers.json.
class Credentials : public ::testing::Test {
protected:
    // LUMORA_HOME makes the files written into home the ones the lookups find, and
    // LUMORA_KEYRING=0 keeps the tests away from the system keyring. The body runs after the
    // members are built, so tokens and console already exist when these variables are set.
    Credentials() {
        env.set("LUMORA_HOME", home.path().string());
        env.set("LUMORA_KEYRING", "0");
    }
    // The file exists only after this call, so a test that skips it covers the case of no project
    // file.
    void project(const std::string& text) { project_dir.write("workers.json", text); }
    // Passing the full path keeps the lookup independent of the directory the test program was
    // started in.
    ProjectFileOverride project_path() const { return project_dir / "workers.json"; }

    TempDir home;
    TempDir project_dir;
    // Members are built in the order they are declared, so env has to stand before tokens and
    // console, and the two sinks before console, because their initialisers use them.
    MapEnv env;
    // Tests set LUMORA_API_TOKEN long after this store is built and expect it to take effect, so
    // the store has to see later changes to env.
    TokenStore tokens{env};
    output::StringSink out;
    output::StringSink err;
    output::Console console{out, err, false, env};
};

// Each case fills up to three sources and resolves for prod. A source that is missing or, for the
// first two, empty hands over to the next, while a file that is reached but cannot be parsed ends
// the search with an error.
TEST_F(Credentials, WorkspaceComesFromTheVariableThenTheProjectFileThenConfig) {
    struct Case {
        std::string name;
        // An absent optional leaves the variable unset or the file unwritten, which differs from
        // an empty string: that one sets an empty variable.
        std::optional<std::string> variable;
        std::optional<std::string> project;
        std::optional<std::string> config;
        std::string expected;  // "id/source" or the error message
    };
    // The file says dev while the lookup below asks for prod, so getting "from-project" shows that
    // the two are not matched against each other.
    const std::string dev_project = R"({"version": "1", "environment": "dev", "workspaceId": "from-project"})";
    // The empty ID is treated differently by source. An empty variable or project ID falls
    // through, but an empty prod default in config.json is returned as found, giving "" + "/" +
    // "config default". In the last case the variable answers first, so the unparsable
    // workers.json causes no error.
    const Case cases[] = {
        {"variable first", "from-env", dev_project, R"({"version": "1", "defaultWorkspaceIds": {"prod": "c"}})", "from-env/LUMORA_WORKSPACE_ID"},
        {"empty variable is passed over", "", dev_project, std::nullopt, "from-project/workers.json"},
        {"project's own environment is not compared", std::nullopt, dev_project, std::nullopt, "from-project/workers.json"},
        {"empty project ID is passed over", std::nullopt, R"({"version": "1", "environment": "prod", "workspaceId": ""})",
         R"({"version": "1", "defaultWorkspaceIds": {"prod": "c"}})", "c/config default"},
        {"empty config default is used", std::nullopt, std::nullopt, R"({"version": "1", "defaultWorkspaceIds": {"prod": ""}})", "/config default"},
        {"other environments' defaults do not count", std::nullopt, std::nullopt,
         R"({"version": "1", "defaultWorkspaceIds": {"dev": "d"}})", "No workspace selected."},
        {"broken project file stops resolution", std::nullopt, "{", R"({"version": "1", "defaultWorkspaceIds": {"prod": "c"}})",
         "Failed to parse " + (project_dir / "workers.json").string()},
        {"broken config stops resolution", std::nullopt, std::nullopt, "{", "Failed to parse config.json"},
        {"variable hides a broken project file", "v", "{", std::nullopt, "v/LUMORA_WORKSPACE_ID"},
    };
    for (const auto& c : cases) {
        // Removing a file that does not exist is no error, so this reset also works for the first
        // case and after cases that wrote nothing.
        std::filesystem::remove(project_dir / "workers.json");
        std::filesystem::remove(home / "config.json");
        env.unset("LUMORA_WORKSPACE_ID");
        if (c.variable) env.set("LUMORA_WORKSPACE_ID", *c.variable);
        if (c.project) project(*c.project);
        if (c.config) home.write("config.json", *c.config);

        auto resolved = resolve_workspace_id(env, Environment::Prod, project_path());
        // Success and failure are folded into one string, so a single comparison covers the ID,
        // its source and the error text.
        std::string got = resolved ? resolved->id + "/" + std::string(label(resolved->source)) : resolved.error().message();
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// The fresh fixture holds no files, no workspace variable and no stored token, so both lookups run
// out of sources. The two hints differ only in the variable they name.
TEST_F(Credentials, MissingWorkspaceAndTokenAreAuthErrorsWithHints) {
    auto workspace = resolve_workspace_id(env, Environment::Prod, project_path());
    ASSERT_FALSE(workspace);
    EXPECT_EQ(workspace.error().kind(), CliError::Kind::Auth);
    EXPECT_EQ(workspace.error().exit_code(), 4);
    EXPECT_EQ(workspace.error().hint(), "Run `lmr login` first, or set LUMORA_WORKSPACE_ID.");

    auto token = resolve_workspace_token(tokens, "w");
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().kind(), CliError::Kind::Auth);
    EXPECT_EQ(token.error().message(), "No auth token found for the current workspace.");
    EXPECT_EQ(token.error().hint(), "Run `lmr login` first, or set LUMORA_API_TOKEN.");
}

TEST_F(Credentials, SandboxNoteIsASecondHintLineOnlyInTheSeatbeltSandbox) {
    struct Case {
        std::string ci;
        std::string sandbox;
        bool note;
    };
    // The note needs CODEX_CI to be exactly "1" and CODEX_SANDBOX to be exactly "seatbelt". The
    // value "true" and the capital S each fail one half of that condition, and the last case sets
    // both variables to empty strings.
    for (const auto& c : {Case{"1", "seatbelt", true}, Case{"true", "seatbelt", false}, Case{"1", "Seatbelt", false},
                          Case{"", "", false}}) {
        env.set("CODEX_CI", c.ci);
        env.set("CODEX_SANDBOX", c.sandbox);
        auto hint = resolve_workspace_token(tokens, "w").error().hint().value();
        if (c.note) {
            EXPECT_TRUE(hint.starts_with("Run `lmr login` first, or set LUMORA_API_TOKEN.\n" + kSandboxNote)) << hint;
            // One newline means two lines: the usual hint and the note. A further break inside the
            // note would raise the count.
            EXPECT_EQ(std::count(hint.begin(), hint.end(), '\n'), 1);
            // The workspace error gets the extra line as well, not just the token error.
            EXPECT_TRUE(resolve_workspace_id(env, Environment::Prod, project_path()).error().hint()->find('\n') != std::string::npos);
        } else {
            EXPECT_EQ(hint, "Run `lmr login` first, or set LUMORA_API_TOKEN.") << c.ci << c.sandbox;
        }
    }
}

// The steps build on each other: first a stored token, then the variable that replaces it, then
// the variable removed again. Moving a step changes which source the later checks see.
TEST_F(Credentials, ServiceCredentialsAndTheApiToken) {
    env.set("LUMORA_BASE_URL", "http://127.0.0.1:9");
    // The token is stored under w1, the same ID that config.json names as the prod default, so the
    // lookup can go from the default workspace to its token.
    ASSERT_TRUE(tokens.store_token("w1", "stored"));
    home.write("config.json", R"({"version": "1", "defaultWorkspaceIds": {"prod": "w1"}})");

    auto creds = resolve_service_credentials(tokens, Environment::Prod, project_path(), std::nullopt);
    ASSERT_TRUE(creds);
    EXPECT_EQ(creds->token, "stored");
    EXPECT_EQ(creds->base_url, "http://127.0.0.1:9");
    EXPECT_EQ(creds->workspace_id, "w1");

    // Nothing is stored for "other", so the call fails although w1 has a token. Falling back to
    // the configured default here would hide that the caller asked for a different workspace.
    auto given = resolve_service_credentials(tokens, Environment::Prod, project_path(), std::string("other"));
    ASSERT_FALSE(given) << "a given workspace is used as it is";
    EXPECT_EQ(given.error().message(), "No auth token found for the current workspace.");

    // The variable applies whatever the workspace, so "other" now succeeds without a stored token.
    env.set("LUMORA_API_TOKEN", "from-env");
    EXPECT_EQ(resolve_service_credentials(tokens, Environment::Prod, project_path(), std::string("other"))->token, "from-env");

    // With the variable, no workspace is needed for the API token, but the
    // service credentials still want one.
    std::filesystem::remove(home / "config.json");
    // An unparsable project file would stop a workspace lookup, so getting the token back shows
    // that the variable is enough without one.
    project("{");
    EXPECT_EQ(resolve_api_token(tokens, Environment::Prod, project_path()).value(), "from-env");
    // The broken file has to go first, or the next call would report a parse failure instead of
    // the missing workspace.
    std::filesystem::remove(project_dir / "workers.json");
    EXPECT_EQ(resolve_service_credentials(tokens, Environment::Prod, project_path(), std::nullopt).error().message(),
              "No workspace selected.");

    // Without the variable the API token again depends on a workspace: config.json gives w1, and
    // w1 leads to "stored".
    env.unset("LUMORA_API_TOKEN");
    home.write("config.json", R"({"version": "1", "defaultWorkspaceIds": {"prod": "w1"}})");
    EXPECT_EQ(resolve_api_token(tokens, Environment::Prod, project_path()).value(), "stored");
}

TEST_F(Credentials, WorkspaceLabels) {
    ASSERT_TRUE(add_cached_workspace(env, Environment::Prod, "w1", "Acme"));
    // An empty cached name counts as no name, so the label is the bare ID and not " (w2)".
    ASSERT_TRUE(add_cached_workspace(env, Environment::Prod, "w2", ""));
    EXPECT_EQ(format_workspace_label(env, Environment::Prod, "w1"), "Acme (w1)");
    EXPECT_EQ(format_workspace_label(env, Environment::Prod, "w2"), "w2");
    // Names are cached per environment, so the prod entry for w1 does not answer for dev.
    EXPECT_EQ(format_workspace_label(env, Environment::Dev, "w1"), "w1");
    // Names are the service's words: they reach the terminal without control characters.
    ASSERT_TRUE(add_cached_workspace(env, Environment::Prod, "w3", "Ev\x1b]0;il\x07"));
    // Only the control bytes, escape and bell, disappear. The printable rest of the sequence
    // stays, which turns the name into "Ev]0;il".
    EXPECT_EQ(format_workspace_label(env, Environment::Prod, "w3"), "Ev]0;il (w3)");
    // A cache that cannot be read costs the name but not the label, which falls back to the ID.
    home.write("workspaces.json", "broken");
    EXPECT_EQ(format_workspace_label(env, Environment::Prod, "w1"), "w1");
}

TEST_F(Credentials, MismatchWarnings) {
    // Caching the name lets the warnings show "New (new)", whereas "other" and "p" have no entry
    // and appear as bare IDs.
    ASSERT_TRUE(add_cached_workspace(env, Environment::Prod, "new", "New"));
    const std::string project_file = (project_dir / "workers.json").string();
    struct Case {
        std::string name;
        std::optional<std::string> variable;
        std::optional<std::string> project;
        bool with_override;
        std::string warning;
    };
    // The warning is about the source that will win over the new default. In the first case the
    // variable equals it, so the differing project ID "p" does not matter and nothing is printed.
    // A project file that is broken, absent or without a workspace also leaves the output empty.
    const Case cases[] = {
        {"variable agrees", "new", R"({"version": "1", "environment": "prod", "workspaceId": "p"})", true, ""},
        {"variable differs", "other", std::nullopt, true,
         "warning: Default workspace set to New (new), but LUMORA_WORKSPACE_ID is set to other. Commands will use other "
         "until the variable is unset.\n"},
        {"project differs", std::nullopt, R"({"version": "1", "environment": "prod", "workspaceId": "p"})", true,
         "warning: Default workspace set to New (new), but " + project_file + " selects p. Commands in this project will use "
         "p until " + project_file + " is updated or removed.\n"},
        {"project agrees", std::nullopt, R"({"version": "1", "environment": "prod", "workspaceId": "new"})", true, ""},
        {"project without workspace", std::nullopt, R"({"version": "1", "environment": "prod"})", true, ""},
        {"broken project", std::nullopt, "{", true, ""},
        {"no project", std::nullopt, std::nullopt, true, ""},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(project_dir / "workers.json");
        env.unset("LUMORA_WORKSPACE_ID");
        if (c.variable) env.set("LUMORA_WORKSPACE_ID", *c.variable);
        if (c.project) project(*c.project);
        // The sink keeps adding text, so without this a warning from one case would show up in the
        // comparison of the next.
        err.clear();
        warn_on_workspace_mismatch(console, Environment::Prod, project_path(), "new");
        EXPECT_EQ(err.text(), c.warning) << c.name;
    }

    // Without an override the warning names the bare file name.
    auto cwd = std::filesystem::current_path();
    // With no override the file is looked for in the working directory. That setting belongs to
    // the whole process, so it is put back before the check and before the fixture deletes
    // project_dir.
    std::filesystem::current_path(project_dir.path());
    project(R"({"version": "1", "environment": "prod", "workspaceId": "p"})");
    err.clear();
    env.unset("LUMORA_WORKSPACE_ID");
    warn_on_workspace_mismatch(console, Environment::Prod, std::nullopt, "new");
    std::filesystem::current_path(cwd);
    EXPECT_NE(err.text().find("but workers.json selects p."), std::string::npos) << err.text();
}

TEST_F(Credentials, LoginRecordsAndWorkspaceReuse) {
    // A login leaves three records, each read back below: the token, the cached name and the
    // default workspace for its environment.
    ASSERT_TRUE(complete_login(tokens, Environment::Dev, "w1", "One", "tok"));
    EXPECT_EQ(tokens.get_stored_token("w1").value(), "tok");
    EXPECT_EQ(cached_workspaces_for_env(env, Environment::Dev).value(), (std::vector<WorkspaceEntry>{{"w1", "One"}}));
    EXPECT_EQ(load_config(env)->default_workspace_ids.at("dev"), "w1");

    // The exact text is kept to show that a refused reuse does not touch config.json.
    const std::string config_before = TempDir::read(home / "config.json");
    auto reused = reuse_saved_workspace(console, tokens, Environment::Dev, project_path(), WorkspaceEntry{"w2", "Two"});
    ASSERT_TRUE(reused);
    // Having no token is an ordinary answer, a successful result holding false, and not an error.
    // The caller can then go on to a full login.
    EXPECT_FALSE(*reused) << "no token stored for w2";
    EXPECT_EQ(TempDir::read(home / "config.json"), config_before);
    EXPECT_EQ(err.text(), "");

    ASSERT_TRUE(tokens.store_token("w2", "tok2"));
    ASSERT_TRUE(reuse_saved_workspace(console, tokens, Environment::Dev, project_path(), WorkspaceEntry{"w2", "T\x1b[2Jwo"}));
    EXPECT_EQ(err.text(), "\u2714 Default workspace set to T[2Jwo\n");
    err.clear();
    // The variable now selects w1 while the default becomes w2, so reuse still succeeds but adds
    // the mismatch warning after its confirmation.
    env.set("LUMORA_WORKSPACE_ID", "w1");
    reused = reuse_saved_workspace(console, tokens, Environment::Dev, project_path(), WorkspaceEntry{"w2", "Two"});
    ASSERT_TRUE(reused);
    EXPECT_TRUE(*reused);
    EXPECT_EQ(load_config(env)->default_workspace_ids.at("dev"), "w2");
    // The confirmation uses the name passed in, "Two", while the warning looks names up in the
    // cache. Only w1 was cached by the login, so the warning says "w2" but "One (w1)".
    EXPECT_TRUE(err.text().starts_with("\u2714 Default workspace set to Two\nwarning: Default workspace set to w2, but "
                                       "LUMORA_WORKSPACE_ID is set to One (w1)."))
        << err.text();

    // A failing step stops the later ones.
    home.write("workspaces.json", "broken");
    // The cache cannot be updated, so the default must still be w2 afterwards and not w3.
    EXPECT_EQ(complete_login(tokens, Environment::Dev, "w3", "Three", "t3").error().message(), "Failed to parse workspaces.json");
    EXPECT_EQ(load_config(env)->default_workspace_ids.at("dev"), "w2");
}

}  // namespace
}  // namespace lmr::config
