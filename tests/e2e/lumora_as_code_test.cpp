// `lmr lumora-as-code` through the real binary: a real `npm run build` in
// small packages, the exit codes and reports of the main failures, the run
// result printed before a failed save, and `state rm` on a real terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "failure_table.hpp"
#include "fake_service.hpp"
#include "platform/process.hpp"
#include "sandbox.hpp"
#include "tmux_run.hpp"

namespace lmr::e2e {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr char kWorkspace[] = "ws-e2e";
// Each intent has `type` before `resourceId`. The second apply below expects the keys the other
// way round, so the submitted body must be written anew from parsed JSON and not copied from this
// text.
constexpr char kIntents[] = R"([{"type":"space","resourceId":"site"},{"type":"page","resourceId":"home"}])";

// The body of a finished task. It has a pointer for `home` only and none for the space `site`, so
// a `site` entry in a saved state must have been added by the program. The counts name `page`
// before `block`, which lets the tests see that output is sorted.
std::string done_reply() {
    return R"({"status":"succeeded","result":{"object":"infra_as_code_result",)"
           R"("resourceIdToResourcePointers":{"home":{"id":"p1","spaceId":"ws-e2e","type":"page"}},)"
           R"("createdRecordCounts":{"page":1,"block":3}}})";
}

// Googletest builds a new fixture for each test, so every test starts with its own sandbox, its
// own state directory and an empty request log. The default routes let an apply succeed; a test
// that wants a failure replaces a route before its run.
class AsCodeE2e : public ::testing::Test {
protected:
    AsCodeE2e() {
        sandbox.env()["LUMORA_API_BASE_URL"] = svc.base_url();
        sandbox.env()["LUMORA_API_TOKEN"] = "tok-e2e";
        sandbox.env()["LUMORA_API_VERSION"] = "2026-03-11";
        sandbox.env()["LUMORA_WORKSPACE_ID"] = kWorkspace;
        sandbox.env()["NO_COLOR"] = "1";
        // npm's own notices would join the build's standard error.
        sandbox.env()["npm_config_update_notifier"] = "false";
        svc.on("POST", "/v1/infra_as_code", Reply::json(R"({"id":"task-9"})"));
        // Three polls, two of them unfinished, make the program go round its wait loop. The delays
        // of 0 and 0.01 seconds come from the service's replies, so the test hardly waits.
        svc.on_sequence("GET", "/v1/async_tasks/task-9",
                        {Reply::json(R"({"status":"queued","poll_after_seconds":0})"),
                         Reply::json(R"({"status":"running","poll_after_seconds":0.01})"), Reply::json(done_reply())});
    }

    // Mirrors where the program keeps a named state: one directory for each workspace, one file
    // for each name. `deploy1` gives lumora-as-code/prod/ws-e2e/deploy1.json under the config
    // directory. Without `--name` the name is `default`.
    fs::path state_path(const std::string& name = "default") const {
        return sandbox.config_dir() / "lumora-as-code" / "prod" / kWorkspace / (name + ".json");
    }

    // A package whose build script is `build_js`, run by the real node.
    fs::path package(const std::string& name, const std::string& build_js, bool node_modules = true) const {
        fs::path dir = sandbox.work() / name;
        sandbox.write_file(dir / "package.json", R"({"name":")" + name + R"(","version":"1.0.0","scripts":{"build":"node build.js"}})");
        sandbox.write_file(dir / "build.js", build_js);
        // An empty directory is enough to count as installed, since the build scripts here need no
        // packages. Passing false leaves it out to provoke the missing dependencies error.
        if (node_modules) fs::create_directories(dir / "node_modules");
        return dir;
    }

    // Both are needed: npm starts the build script, and that script calls node by name.
    static bool has_npm() { return platform::find_on_path("npm") && platform::find_on_path("node"); }

    Sandbox sandbox;
    FakeService svc;
};

TEST_F(AsCodeE2e, AppliesARealBuildThenReappliesWithItsState) {
    if (!has_npm()) GTEST_SKIP() << "npm is not installed";
    // The intents are pasted between single quotes in the JavaScript, which works because kIntents
    // holds only double quotes.
    auto dir = package("site", std::string("const fs = require('fs');\nfs.mkdirSync('dist', {recursive: true});\n"
                                           "console.log('building');\nfs.writeFileSync('dist/intents.json', '") +
                                   kIntents + "');\n");
    auto first = sandbox.run({"lumora-as-code", "apply", "site"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    // The build script prints `building`, yet nothing may reach standard output: without `--json`,
    // a successful apply reports on standard error alone.
    EXPECT_EQ(first.out, "");
    EXPECT_EQ(first.err, "Submitted task task-9. Waiting for completion...\n\u2714 Applied to workspace ws-e2e. Created: 3 block, 1 page. "
                         "State 'default' written to " + state_path().string() + "\n");
    auto saved = json::parse(sandbox.read_file(state_path()));
    // The argument was the relative `site`, but the state must record the full path of the
    // directory.
    EXPECT_EQ(saved["meta"]["lastScript"], dir.string());
    // `home` comes from the task's reply. `site` does not: a space intent is resolved to the
    // workspace itself, so its id and spaceId are both ws-e2e. The dump sorts object keys, so key
    // order in the file does not matter here.
    EXPECT_EQ(saved["resourceIdToResourcePointers"].dump(),
              R"({"home":{"id":"p1","spaceId":"ws-e2e","type":"page"},"site":{"id":"ws-e2e","spaceId":"ws-e2e","type":"space"}})");
    EXPECT_FALSE(sandbox.read_file(state_path()).ends_with("\n"));

    // Replaces the three-step sequence, so the second run finds the task finished at its first
    // poll.
    svc.on("GET", "/v1/async_tasks/task-9", Reply::json(done_reply()));
    auto second = sandbox.run({"lumora-as-code", "apply", "site", "--json"});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    // The log covers both runs, so index 0 is the first apply and index 1 is the one that had a
    // saved state to send.
    auto submissions = svc.requests_to("/v1/infra_as_code");
    ASSERT_EQ(submissions.size(), 2u);
    // Compared as raw text, so the key order counts too: keys are sorted within objects, while the
    // intents array keeps its own order, `site` before `home`. The pointers saved by the first run
    // come back as existingResources.
    EXPECT_EQ(submissions[1].body,
              std::string(R"({"existingResources":{"home":{"id":"p1","spaceId":"ws-e2e","type":"page"},)") +
                  R"("site":{"id":"ws-e2e","spaceId":"ws-e2e","type":"space"}},"intents":)" +
                  R"([{"resourceId":"site","type":"space"},{"resourceId":"home","type":"page"}]})");
    EXPECT_EQ(submissions[1].header("lumora-beta"), "lumora-as-code-2026-07-31");
    EXPECT_EQ(submissions[1].header("lumora-version"), "2026-03-11");
    auto result = json::parse(second.out);
    EXPECT_EQ(result["stateFile"], state_path().string());
    EXPECT_EQ(result["createdRecordCounts"].dump(), R"({"block":3,"page":1})");
}

TEST_F(AsCodeE2e, BuildFailures) {
    if (!has_npm()) GTEST_SKIP() << "npm is not installed";
    package("loud", "for (let i = 1; i <= 100; i++) console.log('line ' + i);\nprocess.exit(2);\n");
    // The script ends with status 2, but the program reports its own code 1 for a failed build.
    auto failed = sandbox.run({"lumora-as-code", "apply", "loud"});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.out, "");
    std::string tail;
    // Only the last 30 of the 100 printed lines are quoted: 100 - 30 + 1 = 71 is the first one
    // kept.
    for (int i = 71; i <= 100; ++i) tail += "\nline " + std::to_string(i);
    EXPECT_EQ(failed.err, "error: npm run build failed:" + tail + "\n") << "only standard output had text";

    package("quiet", "", false);
    auto no_modules = sandbox.run({"lumora-as-code", "apply", "quiet"});
    EXPECT_EQ(no_modules.exit_code, 1);
    EXPECT_EQ(no_modules.err, "error: Project dependencies are not installed.\n  hint: Run `npm install` in quiet first.\n");

    package("nodist", "console.log('nothing written');\n");
    auto no_dist = sandbox.run({"lumora-as-code", "apply", "nodist"});
    EXPECT_EQ(no_dist.exit_code, 1);
    EXPECT_EQ(no_dist.err,
              "error: The build did not produce dist/intents.json.\n  hint: `lmr lumora-as-code apply <dir>` reads "
              "dist/intents.json; keep the build script writing there.\n");
    // Checked after all three runs: a build that fails in any of these ways must stop before
    // anything is submitted.
    EXPECT_TRUE(svc.requests().empty());
}

// Rows run in order against one sandbox and one service, and a route replaced by a row's `before`
// stays replaced for the rows after it. SubmitNotJson breaks the submit route, so a new row that
// needs a working submit belongs above it.
TEST_F(AsCodeE2e, MainFailures) {
    sandbox.write_file(sandbox.work() / "i.json", kIntents);
    sandbox.write_file(sandbox.work() / "empty.json", R"({"intents":[]})");
    sandbox.write_file(sandbox.work() / "notjson.json", "{x");
    // The byte E9 is an accented e in Latin-1. In UTF-8 it opens a three-byte sequence, and the
    // quote that follows cannot continue one, so the file is invalid.
    sandbox.write_file(sandbox.work() / "latin1.json", "[\"caf\xE9\"]");
    // This file exists, so `plan.yaml` is refused for its kind, while the row with `plan.yml` is
    // refused because there is no such file.
    sandbox.write_file(sandbox.work() / "plan.yaml", "x");
    // Stored under the directory of ws-e2e but naming ws-2 inside, so the mismatch can only be
    // found by reading the file's content. The RmWithoutTerminal row uses the same state.
    sandbox.write_file(state_path("other"), R"({"meta":{"workspaceId":"ws-2","lastAppliedAtMs":1}})");
    const FailureCase cases[] = {
        {"Missing", {"lumora-as-code", "apply", "plan.yml"}, "", 1, "error: plan.yml does not exist.\n"},
        {"NeitherKind", {"lumora-as-code", "apply", "plan.yaml"}, "", 1,
         "error: Only project directories and .json intents files can be applied.\n  hint: Create a project with `lmr "
         "lumora-as-code new`; `lmr lumora-as-code apply <dir>` builds it and applies the intents it emits.\n"},
        {"EmptyIntents", {"lumora-as-code", "apply", "empty.json"}, "", 1,
         "Reading intents from empty.json...\nerror: The script produced no intents.\n  hint: Make sure the script calls the `lumora` API (e.g. `lumora.space(...)`).\n"},
        {"NotJson", {"lumora-as-code", "apply", "notjson.json"}, "", 1, ""},
        {"NotUtf8", {"lumora-as-code", "apply", "latin1.json"}, "", 1, "Reading intents from latin1.json...\nerror: Failed to read intents file latin1.json\n"},
        {"BadName", {"lumora-as-code", "apply", "i.json", "--name", "a/b"}, "", 1,
         "error: Invalid state name 'a/b'.\n  hint: State names may only contain letters, digits, '.', '_', and '-'.\n"},
        {"OtherWorkspace", {"lumora-as-code", "apply", "i.json", "--name", "other"}, "", 1,
         "error: The state file was written for workspace 'ws-2', but the current workspace is 'ws-e2e'.\n  hint: Pass a "
         "state file for this workspace, or log in to the matching workspace.\n"},
        {"Conflict", {"lumora-as-code", "apply", "i.json", "--name", "x", "--state", "s.json"}, "", 2, ""},
        {"NoSubcommand", {"lumora-as-code", "state"}, "", 2, ""},
        {"TaskFailed", {"lumora-as-code", "apply", "i.json"}, "", 5,
         "Reading intents from i.json...\nSubmitted task task-9. Waiting for completion...\n",
         [&] { svc.on("GET", "/v1/async_tasks/task-9", Reply::json(R"({"status":"failed","error":{"code":"bad","message":"no"}})")); }},
        {"UnknownStatus", {"lumora-as-code", "apply", "i.json"}, "", 5, "",
         [&] { svc.on("GET", "/v1/async_tasks/task-9", Reply::json(R"({"status":"paused"})")); }},
        {"SubmitNotJson", {"lumora-as-code", "apply", "i.json"}, "", 1,
         "Reading intents from i.json...\nerror: Failed to parse the Lumora-as-Code submit response\n",
         [&] { svc.on("POST", "/v1/infra_as_code", Reply::text("oops")); }},
        {"ShowMissing", {"lumora-as-code", "state", "show", "nope"}, "", 1,
         "error: No state named 'nope' for workspace ws-e2e.\n  hint: Run `lmr lumora-as-code state list` to see saved states.\n"},
        {"RmWithoutTerminal", {"lumora-as-code", "state", "rm", "other"}, "", 1,
         "error: Cannot confirm in a non-interactive environment.\n  hint: Use --yes to skip the confirmation prompt.\n"},
    };
    for (const auto& c : cases) {
        if (c.before) c.before();
        auto r = sandbox.run(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.name;
        // The row's text holds just the progress lines, so the final error line is added here. For
        // other rows, an empty text means that the message need only contain `error`.
        if (c.name == "TaskFailed") {
            EXPECT_EQ(r.err, c.err + "error: Lumora-as-Code task task-9 failed: bad: no\n") << c.name;
        } else if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err) << c.name;
        } else {
            EXPECT_NE(r.err.find("error"), std::string::npos) << c.name << "\n" << r.err;
        }
    }
    EXPECT_TRUE(fs::exists(state_path("other"))) << "nothing removed";
}

TEST_F(AsCodeE2e, AFailedSavePrintsTheRunResultFirst) {
    sandbox.write_file(sandbox.work() / "i.json", kIntents);
    // A link to nowhere: nothing to read there, and no directory can be made.
    fs::create_symlink(sandbox.work() / "missing" / "inner", sandbox.work() / "dangling");
    // The task itself succeeds and only the save fails. Standard output then carries the pointers,
    // which would otherwise be lost, and the exit code is still 1.
    auto r = sandbox.run({"lumora-as-code", "apply", "i.json", "--state", "dangling/state.json"});
    EXPECT_EQ(r.exit_code, 1);
    auto result = json::parse(r.out);
    EXPECT_EQ(result["stateFile"], "dangling/state.json");
    EXPECT_EQ(result["resourceIdToResourcePointers"]["home"]["id"], "p1");
    EXPECT_TRUE(r.err.ends_with("error: Failed to create state directory dangling\n")) << r.err;
}

TEST_F(AsCodeE2e, StateCommandsAndRemovalOnATerminal) {
    sandbox.write_file(sandbox.work() / "i.json", kIntents);
    ASSERT_EQ(sandbox.run({"lumora-as-code", "apply", "i.json", "--name", "deploy1"}).exit_code, 0);
    auto listed = sandbox.run({"lumora-as-code", "ls"});
    EXPECT_EQ(listed.exit_code, 0);
    EXPECT_TRUE(listed.out.starts_with("deploy1\tws-e2e\t")) << listed.out;
    // The last column is 2, which matches the two resources saved: `home` from the reply and
    // `site` for the workspace.
    EXPECT_TRUE(listed.out.ends_with("\t2\n")) << listed.out;
    auto shown = sandbox.run({"lumora-as-code", "state", "show", "deploy1", "--plain"});
    EXPECT_EQ(shown.exit_code, 0);
    EXPECT_NE(shown.out.find("Last script\t" + (sandbox.work() / "i.json").string() + "\n"), std::string::npos) << shown.out;

    // Placed after the list and show checks, so those still run on a machine without tmux.
    if (!TmuxLmr::available()) GTEST_SKIP() << "tmux is not installed";
    // The default answer is no; Esc leaves the question unanswered, which fails the command.
    for (const auto& [key, exit_code] : {std::pair{"Enter", 0}, std::pair{"Escape", 1}}) {
        TmuxLmr term(sandbox);
        term.start({"lumora-as-code", "state", "rm", "deploy1"});
        // The key is sent only once the question is on screen, so that it answers the prompt and
        // is not typed too early.
        ASSERT_TRUE(term.wait_for_screen("Remove state 'deploy1'?")) << term.screen();
        term.keys({key});
        ASSERT_EQ(term.wait_for_exit(), exit_code) << key << "\n" << term.screen();
        // The state must outlive both passes, as the removal after the loop needs it.
        EXPECT_TRUE(fs::exists(state_path("deploy1"))) << key;
        // The error must follow the question directly. The comparison below works both ways:
        // Escape has to show this text, and Enter must not.
        const bool failed = term.screen().find("Remove state 'deploy1'? [y/N]\nerror: Failed to read confirmation\n") != std::string::npos;
        EXPECT_EQ(failed, exit_code == 1) << key << "\n" << term.screen();
    }
    TmuxLmr term(sandbox);
    term.start({"lumora-as-code", "state", "rm", "deploy1"});
    ASSERT_TRUE(term.wait_for_screen("Remove state 'deploy1'?")) << term.screen();
    // A single `y` is enough, with no Enter after it.
    term.keys({"y"});
    ASSERT_EQ(term.wait_for_exit(), 0) << term.screen();
    EXPECT_TRUE(term.wait_for_screen("Removed state 'deploy1'")) << term.screen();
    EXPECT_FALSE(fs::exists(state_path("deploy1")));
}

}  // namespace
}  // namespace lmr::e2e
