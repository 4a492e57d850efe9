// list, show and rm in process, over state files written by the test, with
// a fixed clock and scripted answers.
#include "commands/lumora_as_code/state_commands.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace lmr::commands::lumora_as_code {
namespace {

// Seconds, while state files store milliseconds, hence the factor of 1000 wherever a time is
// written or expected.
constexpr std::uint64_t kNowSeconds = 1767225600;
constexpr char kW1[] = "11111111-aaaa-bbbb-cccc-000000000001";
constexpr char kW2[] = "22222222-aaaa-bbbb-cccc-000000000002";
constexpr char kW3[] = "33333333-aaaa-bbbb-cccc-000000000003";

// Gives a bare "meta" member without braces around it. The caller places it inside an object and
// supplies the comma.
std::string meta(const std::string& workspace, std::uint64_t ms) {
    return R"("meta":{"workspaceId":")" + workspace + R"(","lastAppliedAtMs":)" + std::to_string(ms) + "}";
}

// Runs the state commands against a temporary home directory with two named workspaces and one
// without a name. The tests change env, interactive and answer between runs, and look at out, err
// and questions afterwards.
class AsCodeStateCommands : public ::testing::Test {
protected:
    AsCodeStateCommands() {
        env.set("LUMORA_HOME", home.path().string());
        env.set("LUMORA_WORKSPACE_ID", kW1);
        // Keeps colour codes out of the output, so the expected texts can be plain even where a
        // sink acts as a terminal.
        env.set("NO_COLOR", "1");
        // The third workspace is left out here on purpose for the tests: it has state on disk but
        // no name to show.
        home.write("workspaces.json", std::string(R"({"version":"1","environments":{"prod":{")") + kW1 +
                                          R"(":{"id":")" + kW1 + R"(","name":"Zeta"},")" + kW2 + R"(":{"id":")" + kW2 +
                                          R"(","name":"Acme"}}}})");
        // Two hours and five minutes before now; a state without meta.
        home.write(std::string("lumora-as-code/prod/") + kW1 + "/deploy.json",
                   R"({"resourceIdToResourcePointers":{"a":1,"b":2},)" + meta(kW1, (kNowSeconds - 7500) * 1000) + "}");
        // An empty object is a valid state. It lists with no time and zero resources.
        home.write(std::string("lumora-as-code/prod/") + kW1 + "/bare.json", "{}");
        // 90000 seconds are one day and one hour, which the list shows as "1d ago".
        home.write(std::string("lumora-as-code/prod/") + kW2 + "/main.json",
                   R"({"resourceIdToResourcePointers":{"a":1},)" + meta(kW2, (kNowSeconds - 90000) * 1000) + "}");
        home.write(std::string("lumora-as-code/prod/") + kW3 + "/x.json", "{}");
    }

    // Calls one command with a new console and context, so changes to interactive or answer take
    // effect on the next run. The output replaces that of the previous run, also when the command
    // fails, while err and questions keep growing until a test clears them.
    template <class Args>
    Result<void> run(Result<void> (*command)(CommandContext&, const Args&), const Args& args, bool terminal = false) {
        output::StringSink sink{terminal};
        output::Console console{sink, err, interactive, env};
        CommandContext context{console};
        context.project_file = home.path() / "workers.json";
        context.now = [] { return kNowSeconds; };
        // Stands in for the prompt: it notes the question and returns the prepared answer, which
        // may also be an error.
        context.confirm = [this](const platform::ConfirmPrompt& prompt) -> Step<bool> {
            questions.push_back(prompt.prompt);
            return answer;
        };
        auto result = command(context, args);
        out = sink.text();
        return result;
    }
    // Builds the path by the same layout the constructor writes, and does not check that the file
    // exists.
    std::filesystem::path state(const std::string& workspace, const std::string& name) const {
        return home.path() / "lumora-as-code" / "prod" / workspace / (name + ".json");
    }

    testing::TempDir home;
    MapEnv env;
    // This sink is always set up as a terminal; the terminal argument of run affects standard
    // output alone.
    output::StringSink err{true};
    bool interactive = false;
    Step<bool> answer = true;
    std::vector<std::string> questions;
    std::string out;
};

TEST_F(AsCodeStateCommands, ListPerOutputMode) {
    // On a terminal the list is an aligned table with ages: 7500 seconds are 2 hours and 5
    // minutes. The current workspace has two states, sorted by name.
    ASSERT_TRUE(run(list_as_code_states, StateListArgs{}, true));
    EXPECT_EQ(out,
              "NAME    LAST APPLIED  RESOURCES\n"
              "bare    -             0\n"
              "deploy  2h 5m ago     2\n");
    // Rows are ordered by workspace label and then by state name. Digits sort before letters, so
    // the ID starting with 3 comes first, and Acme precedes Zeta although its ID is the higher
    // one.
    ASSERT_TRUE(run(list_as_code_states, StateListArgs{.all_workspaces = true}, true));
    EXPECT_EQ(out,
              "NAME    WORKSPACE                             LAST APPLIED  RESOURCES\n"
              "x       33333333-aaaa-bbbb-cccc-000000000003  -             0\n"
              "main    Acme (22222222\u2026)                      1d ago        1\n"
              "bare    Zeta (11111111\u2026)                      -             0\n"
              "deploy  Zeta (11111111\u2026)                      2h 5m ago     2\n")
        << "an unnamed workspace sorts by its ID among the names";
    // Off a terminal the rows are tab-separated without a header, with the full workspace ID and
    // the time in milliseconds. A missing time leaves an empty field, hence the two tabs in a row.
    ASSERT_TRUE(run(list_as_code_states, StateListArgs{}));
    EXPECT_EQ(out, std::string("bare\t") + kW1 + "\t\t0\ndeploy\t" + kW1 + "\t" + std::to_string((kNowSeconds - 7500) * 1000) + "\t2\n");
    // In JSON a missing time is null and the keys come in alphabetical order.
    ASSERT_TRUE(run(list_as_code_states, StateListArgs{.json = true}));
    EXPECT_EQ(out, R"([
  {
    "lastAppliedAtMs": null,
    "name": "bare",
    "path": ")" + state(kW1, "bare").string() + R"(",
    "resourceCount": 0,
    "workspaceId": ")" + kW1 + R"(",
    "workspaceName": "Zeta"
  },
  {
    "lastAppliedAtMs": )" + std::to_string((kNowSeconds - 7500) * 1000) + R"(,
    "name": "deploy",
    "path": ")" + state(kW1, "deploy").string() + R"(",
    "resourceCount": 2,
    "workspaceId": ")" + kW1 + R"(",
    "workspaceName": "Zeta"
  }
]
)");
    EXPECT_EQ(err.text(), "");
}

TEST_F(AsCodeStateCommands, ListWithNothingFound) {
    // A workspace with no state directory at all. That is a success with a notice on err, not an
    // error.
    env.set("LUMORA_WORKSPACE_ID", "44444444-aaaa-bbbb-cccc-000000000004");
    ASSERT_TRUE(run(list_as_code_states, StateListArgs{}, true));
    EXPECT_EQ(out, "");
    EXPECT_EQ(err.text(), "No lumora-as-code state found for this workspace. Use --all-workspaces to list every workspace.\n");
    // Messages pile up in err, so it is emptied here. The exact comparison further down then also
    // proves that the plain and JSON runs added no notice.
    err.clear();
    ASSERT_TRUE(run(list_as_code_states, StateListArgs{.plain = true}, true));
    EXPECT_EQ(out, "");
    ASSERT_TRUE(run(list_as_code_states, StateListArgs{.json = true}));
    EXPECT_EQ(out, "[]\n");
    std::filesystem::remove_all(home.path() / "lumora-as-code");
    ASSERT_TRUE(run(list_as_code_states, StateListArgs{.all_workspaces = true}, true));
    EXPECT_EQ(err.text(), "No lumora-as-code state found.\n");
    // Listing every workspace works without a current one, but listing the current workspace then
    // fails as an Auth error.
    env.unset("LUMORA_WORKSPACE_ID");
    EXPECT_TRUE(run(list_as_code_states, StateListArgs{.all_workspaces = true}, true)) << "no current workspace needed";
    auto no_workspace = run(list_as_code_states, StateListArgs{}, true);
    ASSERT_FALSE(no_workspace);
    EXPECT_EQ(no_workspace.error().kind(), CliError::Kind::Auth);
}

TEST_F(AsCodeStateCommands, ShowPerOutputMode) {
    // The state records no script, so that row shows a dash.
    ASSERT_TRUE(run(show_as_code_state, StateShowArgs{.name = "deploy"}, true));
    EXPECT_EQ(out, std::string("Name:          deploy\n") + "Workspace:     Zeta (" + kW1 + ")\n" +
                       "Environment:   prod\n" + "State file:    " + state(kW1, "deploy").string() + "\n" +
                       "Last applied:  2h 5m ago\n" + "Last script:   -\n" + "Resources:     2 resource pointers\n");
    // The plain form is chosen even on a terminal. Unlike the list, it shows a missing time as a
    // dash and not as an empty field.
    ASSERT_TRUE(run(show_as_code_state, StateShowArgs{.name = "bare", .plain = true}, true));
    EXPECT_EQ(out, std::string("Name\tbare\nWorkspace\tZeta (") + kW1 + ")\nEnvironment\tprod\nState file\t" +
                       state(kW1, "bare").string() + "\nLast applied\t-\nLast script\t-\nResources\t0 resource pointers\n");
    ASSERT_TRUE(run(show_as_code_state, StateShowArgs{.name = "deploy"}));
    // Off a terminal the time is given in milliseconds and not as an age.
    EXPECT_NE(out.find("Last applied\t" + std::to_string((kNowSeconds - 7500) * 1000) + "\n"), std::string::npos) << out;
    ASSERT_TRUE(run(show_as_code_state, StateShowArgs{.name = "deploy", .json = true}));
    // The file on disk has no createdRecordCounts, so the JSON shown is the state written out anew
    // with its defaults, not a copy of the file.
    EXPECT_TRUE(out.starts_with("{\n  \"meta\": {\n    \"createdRecordCounts\": {},")) << out;
    EXPECT_TRUE(out.ends_with("\n}\n"));

    auto missing = run(show_as_code_state, StateShowArgs{.name = "nope"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), std::string("No state named 'nope' for workspace ") + kW1 + ".");
    EXPECT_EQ(missing.error().hint(), "Run `lmr lumora-as-code state list` to see saved states.");
    // A name with a space is refused as invalid, with a different message from a name that is
    // merely not found.
    auto bad = run(show_as_code_state, StateShowArgs{.name = "a b"});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "Invalid state name 'a b'.");
}

TEST_F(AsCodeStateCommands, Remove) {
    // The console is not interactive yet, so without --yes the command refuses and leaves the file
    // alone.
    auto refused = run(remove_as_code_state, StateRmArgs{.name = "deploy"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Cannot confirm in a non-interactive environment.");
    EXPECT_EQ(refused.error().hint(), "Use --yes to skip the confirmation prompt.");
    EXPECT_TRUE(std::filesystem::exists(state(kW1, "deploy")));

    interactive = true;
    answer = false;
    ASSERT_TRUE(run(remove_as_code_state, StateRmArgs{.name = "deploy"}));
    // The single entry also shows that the refused run above never asked. Declining counts as
    // success, removes nothing and prints nothing.
    EXPECT_EQ(questions, (std::vector<std::string>{"Remove state 'deploy'?"}));
    EXPECT_TRUE(std::filesystem::exists(state(kW1, "deploy")));
    EXPECT_EQ(err.text(), "");

    // An error from the prompt is not the same as a no: the command fails with its own message.
    answer = std::unexpected(Cause("interrupted"));
    auto failed = run(remove_as_code_state, StateRmArgs{.name = "deploy"});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "Failed to read confirmation");

    answer = true;
    ASSERT_TRUE(run(remove_as_code_state, StateRmArgs{.name = "deploy"}));
    EXPECT_FALSE(std::filesystem::exists(state(kW1, "deploy")));
    EXPECT_TRUE(std::filesystem::exists(state(kW1, "bare"))) << "only the file goes";
    // The whole of err is compared, so none of the earlier runs in this test may have written to
    // it.
    EXPECT_EQ(err.text(), "\u2714 Removed state 'deploy' (" + state(kW1, "deploy").string() + ")\n");

    // Cleared so that the check at the end covers this run alone. With --yes nothing is asked, but
    // a state that doesn't exist is still an error.
    questions.clear();
    auto gone = run(remove_as_code_state, StateRmArgs{.name = "deploy", .yes = true});
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), std::string("No state named 'deploy' for workspace ") + kW1 + ".");
    EXPECT_TRUE(questions.empty());
}

TEST(AsCodeStateLabels, ShortWorkspaceLabel) {
    // Without a name the ID stands by itself and is not shortened; with one, its first eight
    // characters follow in brackets.
    EXPECT_EQ(short_workspace_label(std::nullopt, "abc"), "abc");
    EXPECT_EQ(short_workspace_label("Acme", "0123456789"), "Acme (01234567\u2026)");
    // The cut counts characters, not bytes. Each of these nine letters takes two bytes in UTF-8,
    // so eight of them are sixteen bytes, and a cut at eight bytes would keep just four.
    EXPECT_EQ(short_workspace_label("A", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"),
              "A (\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u2026)");
}

}  // namespace
}  // namespace lmr::commands::lumora_as_code
