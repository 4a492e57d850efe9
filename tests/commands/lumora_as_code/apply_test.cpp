// The apply flow in process: a string console, the fake public API, a
// configuration directory of the test's own, and a scripted clock.
#include "commands/lumora_as_code/apply.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fake_service.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::lumora_as_code {
namespace {

using nlohmann::json;

constexpr char kIntents[] = R"([{"type":"space","resourceId":"site"},{"type":"page","resourceId":"home"}])";
// This value comes back as the last-applied time in the saved state, so the metadata can be
// compared exactly.
constexpr std::uint64_t kNow = 1767225600123;

// Both arguments are spliced in as raw JSON, so an empty one must be given as `{}` and not as an
// empty string.
std::string done(std::string pointers, std::string counts) {
    return R"({"status":"succeeded","result":{"object":"infra_as_code_result","resourceIdToResourcePointers":)" + pointers +
           R"(,"createdRecordCounts":)" + counts + "}}";
}

// By default the submitted task succeeds the first time it is asked about, having created one
// page. `named_state` repeats the environment and workspace set up here, so the two must change
// together.
class AsCodeApply : public ::testing::Test {
protected:
    AsCodeApply() {
        env.set("LUMORA_HOME", home.path().string());
        env.set("LUMORA_API_BASE_URL", svc.base_url());
        env.set("LUMORA_API_TOKEN", "tok");
        env.set("LUMORA_WORKSPACE_ID", "ws-1");
        env.set("NO_COLOR", "1");
        context.project_file = work.path() / "workers.json";
        // Stands in for the build command: it keeps what would have been run and starts nothing.
        // An empty `builds` therefore proves that no build was attempted.
        context.run_process = [this](const platform::ProcessSpec& spec) -> Step<platform::ProcessResult> {
            builds.push_back(spec);
            return build_result;
        };
        // The id in this reply is the one in the path polled below; changing one without the other
        // leaves the task unanswered.
        svc.on("POST", "/v1/infra_as_code", e2e::Reply::json(R"({"id":"task-1"})"));
        svc.on("GET", "/v1/async_tasks/task-1", e2e::Reply::json(done(R"({"home":{"id":"p1","type":"page"}})", R"({"page":1})")));
    }

    Result<void> apply(ApplyArgs args) {
        if (!args.lumora_version) args.lumora_version = "2026-01-01";
        // The wait between polls does nothing and the time is fixed, so no test sleeps.
        return apply_as_code_project(context, args, ApplyClock{[](std::chrono::nanoseconds) {}, [] { return kNow; }});
    }
    std::filesystem::path named_state(const std::string& name = "default") const {
        return home.path() / "lumora-as-code" / "prod" / "ws-1" / (name + ".json");
    }

    e2e::FakeService svc;
    testing::TempDir home;
    testing::TempDir work;
    MapEnv env;
    output::StringSink out, err;
    output::Console console{out, err, false, env};
    CommandContext context{console};
    std::vector<platform::ProcessSpec> builds;
    Step<platform::ProcessResult> build_result = platform::ProcessResult{};
};

TEST_F(AsCodeApply, FirstApplyOfAnIntentsFileWritesTheNamedState) {
    // The upper-case extension is intended: the match ignores case.
    auto script = work.write("intents.JSON", kIntents);
    ASSERT_TRUE(apply({.script = script}));
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(), "Reading intents from " + script.string() +
                              "...\nSubmitted task task-1. Waiting for completion...\n"
                              "\u2714 Applied to workspace ws-1. Created: 1 page. State 'default' written to " +
                              named_state().string() + "\n");
    // There was no state, yet `site` is already mapped to the workspace: the anchor is added
    // before the request is sent. The JSON library sorts object keys, so `resourceId` comes before
    // `type` although kIntents has them the other way round.
    EXPECT_EQ(svc.requests_to("/v1/infra_as_code").at(0).body,
              R"({"existingResources":{"site":{"id":"ws-1","spaceId":"ws-1","type":"space"}},"intents":)"
              R"([{"resourceId":"site","type":"space"},{"resourceId":"home","type":"page"}]})");
    auto saved = load_state_file(named_state());
    // Two layers are tested: the load succeeded, and a file was there to load.
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ((*saved)->meta, (StateMeta{"ws-1", kNow, script.string(), {{"page", 1}}}));
    // The saved map is a union: `home` comes from the task's result, and `site` from the anchor,
    // which the service did not return.
    EXPECT_EQ(json((*saved)->resource_pointers).dump(),
              R"({"home":{"id":"p1","type":"page"},"site":{"id":"ws-1","spaceId":"ws-1","type":"space"}})");
    EXPECT_TRUE(builds.empty());
}

TEST_F(AsCodeApply, LaterApplySendsTheSavedPointersAndKeepsThoseNotReturned) {
    // `site` lacks a spaceId here, unlike a freshly added anchor, so replacing the saved pointer
    // would show in the request.
    home.write("lumora-as-code/prod/ws-1/deploy1.json",
               R"({"resourceIdToResourcePointers":{"old":{"id":"o"},"site":{"id":"ws-1","type":"space"}},)"
               R"("meta":{"workspaceId":"ws-1","lastAppliedAtMs":1}})");
    auto script = work.write("intents.json", kIntents);
    ASSERT_TRUE(apply({.script = script, .name = "deploy1", .json = true}));
    EXPECT_TRUE(svc.requests_to("/v1/infra_as_code").at(0).body.starts_with(
        R"({"existingResources":{"old":{"id":"o"},"site":{"id":"ws-1","type":"space"}},"intents":[{"re)"));
    // The task returns only `home`. The pointers for `old` and `site` are carried over, otherwise
    // a later apply would no longer send them as existing resources.
    EXPECT_EQ(out.text(), R"({
  "createdRecordCounts": {
    "page": 1
  },
  "resourceIdToResourcePointers": {
    "home": {
      "id": "p1",
      "type": "page"
    },
    "old": {
      "id": "o"
    },
    "site": {
      "id": "ws-1",
      "type": "space"
    }
  },
  "stateFile": ")" + named_state("deploy1").string() + "\"\n}\n");
}

TEST_F(AsCodeApply, ExplicitStateFileAndNoCounts) {
    svc.on("GET", "/v1/async_tasks/task-1", e2e::Reply::json(done("{}", "{}")));
    auto script = work.write("i.json", kIntents);
    const auto cwd = std::filesystem::current_path();
    // A relative state path is resolved against the process's working directory, so the test moves
    // there. It moves back before the first assertion, because a fatal one returns at once and
    // would leave later tests in a directory that is about to be removed.
    std::filesystem::current_path(work.path());
    // The bad name does no harm: with an explicit state file it is not checked, whereas `a b`
    // without one is refused in a later test.
    auto result = apply({.script = script, .name = "not valid!", .state = std::filesystem::path("./state.json")});
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_TRUE(err.text().ends_with(
        "Created: no new records. State './state.json' written to ./state.json\n"))
        << err.text();
    EXPECT_TRUE(std::filesystem::exists(work.path() / "state.json"));
}

TEST_F(AsCodeApply, AFailedSavePrintsTheRunResultFirst) {
    // A link to nowhere: nothing to read there, and no directory can be made.
    std::filesystem::create_symlink(work.path() / "missing" / "inner", work.path() / "dangling");
    auto script = work.write("i.json", kIntents);
    auto result = apply({.script = script, .state = work.path() / "dangling" / "state.json"});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Failed to create state directory " + (work.path() / "dangling").string());
    // The records already exist in the service when the save fails, so their pointers are printed
    // even though JSON output was not asked for. Without that, the user would have no copy of
    // them.
    EXPECT_TRUE(out.text().starts_with("{\n  \"createdRecordCounts\": {\n    \"page\": 1\n  },")) << out.text();
    EXPECT_EQ(err.text().find("Applied"), std::string::npos);
}

TEST_F(AsCodeApply, InputKinds) {
    // A directory with a .json name is still treated as a project: what the path is decides before
    // its extension does.
    work.mkdir("site.json");
    work.write("plan.yaml", "x");
    // A name that is only a leading dot and text has no extension in std::filesystem, so this
    // existing file is refused like plan.yaml.
    work.write(".json", "[]");
    struct Case {
        std::string script;
        std::string message;
    };
    // The two missing files fail differently. An absent .json path is taken for an intents file
    // and fails on reading, while any other absent path is reported as not existing.
    const Case cases[] = {
        {"site.json", work.path().string() + "/site.json is not a Lumora-as-Code project (no package.json)."},
        {"missing.yaml", work.path().string() + "/missing.yaml does not exist."},
        {"plan.yaml", "Only project directories and .json intents files can be applied."},
        {".json", "Only project directories and .json intents files can be applied."},
        {"missing.json", "Failed to read intents file " + work.path().string() + "/missing.json"},
    };
    for (const auto& c : cases) {
        auto result = apply({.script = work.path() / c.script});
        ASSERT_FALSE(result) << c.script;
        EXPECT_EQ(result.error().message(), c.message) << c.script;
    }
    EXPECT_TRUE(svc.requests().empty());
    env.unset("LUMORA_WORKSPACE_ID");
    auto no_workspace = apply({.script = work.path() / "missing.json"});
    ASSERT_FALSE(no_workspace);
    EXPECT_EQ(no_workspace.error().kind(), CliError::Kind::Auth) << "the workspace comes before the intents file";
}

TEST_F(AsCodeApply, AStateOfAnotherWorkspaceFailsBeforeTheBuild) {
    // The file lies in the directory of ws-1 but its metadata names ws-2, and the metadata
    // decides.
    home.write("lumora-as-code/prod/ws-1/default.json", R"({"meta":{"workspaceId":"ws-2","lastAppliedAtMs":1}})");
    // The project is complete enough to be built, so an empty `builds` can only mean that the
    // state check came first.
    work.write("project/package.json", "{}");
    work.mkdir("project/node_modules");
    auto result = apply({.script = work.path() / "project"});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "The state file was written for workspace 'ws-2', but the current workspace is 'ws-1'.");
    EXPECT_TRUE(builds.empty());
    auto bad_name = apply({.script = work.path() / "project", .name = "a b"});
    ASSERT_FALSE(bad_name);
    EXPECT_EQ(bad_name.error().message(), "Invalid state name 'a b'.");
}

TEST_F(AsCodeApply, AProjectIsBuiltAndItsIntentsRead) {
    work.write("project/package.json", "{}");
    work.mkdir("project/node_modules");
    work.write("project/dist/intents.json", std::string(R"({"intents":)") + kIntents + "}");
    ASSERT_TRUE(apply({.script = work.path() / "project"}));
    // With node_modules present, the build is the only process run; no install comes before it.
    ASSERT_EQ(builds.size(), 1u);
    EXPECT_EQ(builds[0].argv, (std::vector<std::string>{"npm", "run", "build"}));
    EXPECT_EQ(builds[0].in, platform::Stdio::Null);
    EXPECT_EQ(err.text().find("Reading intents"), std::string::npos);
    auto saved = load_state_file(named_state());
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ((*saved)->meta->last_script, (work.path() / "project").string());
}

TEST(AsCodeApplyTexts, CountsAndLastScript) {
    EXPECT_EQ(describe_created_counts({}), "no new records");
    // Kinds are listed in key order, not in the order given, so block precedes page.
    EXPECT_EQ(describe_created_counts({{"page", 1}, {"block", 3}}), "3 block, 1 page");
    testing::TempDir dir;
    std::filesystem::create_directory_symlink(dir.mkdir("real"), dir.path() / "link");
    // The result has neither the link nor the `..` step in it.
    EXPECT_EQ(describe_last_script(dir.path() / "link" / ".." / "real"), (dir.path() / "real").string());
    // The byte 0xFF cannot occur in UTF-8 and is replaced by U+FFFD, the bytes EF BF BD, because
    // the path ends up in a JSON state file. A path that does not exist is still described and not
    // refused.
    EXPECT_EQ(describe_last_script("no/such/\xFFpath"), "no/such/\xEF\xBF\xBDpath");
}

}  // namespace
}  // namespace lmr::commands::lumora_as_code
