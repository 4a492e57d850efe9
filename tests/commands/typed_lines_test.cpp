// Lines other than errors that name a word or path the user gave (success
// and warning lines, plan headers, progress, next steps): each control in
// the word, line feed and carriage return included, shows by its code
// point, the line stays one line, in a pipe and on a terminal, where only
// our own styling is written raw.
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "commands/lumora_as_code/apply.hpp"
#include "commands/lumora_as_code/state_commands.hpp"
#include "commands/workers/custom_block/sample_write.hpp"
#include "commands/workers/env/command.hpp"
#include "commands/workspace_picker.hpp"
#include "config/credentials.hpp"
#include "fake_service.hpp"
#include "output/console.hpp"
#include "projects/new_project.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands {
namespace {

namespace fs = std::filesystem;

// A title change (ESC ] … BEL), a carriage return and a line feed, and an
// 8-bit CSI (C2 9B).
const std::string kWord = "G\x1b]0;T\x07" "E\r\nT\xc2\x9bS";
const std::string kShown = "G\\u{1b}]0;T\\u{7}E\\u{d}\\u{a}T\\u{9b}S";

constexpr char kWorker[] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";

// One run of a site, in a pipe or on a terminal with colour: the fake
// service, a configuration directory whose name holds the word, and a
// project file naming a worker.
struct SiteRun {
    explicit SiteRun(bool terminal) : out{terminal}, err{terminal}, console{out, err, terminal, env}, context{console} {
        fs::create_directories(home);
        env.set("LUMORA_HOME", home.string());
        env.set("LUMORA_BASE_URL", svc.base_url());
        env.set("LUMORA_API_BASE_URL", svc.base_url());
        env.set("LUMORA_API_TOKEN", "tok");
        env.set("LUMORA_WORKSPACE_ID", "ws-1");
        if (!terminal) env.set("NO_COLOR", "1");
        context.project_file = dir / "workers.json";
        dir.write("workers.json", std::string(R"({"version":"1","environment":"prod","workerId":")") + kWorker + "\"}");
        context.confirm = [](const platform::ConfirmPrompt&) -> Step<bool> { return true; };
    }

    std::string d() const { return dir.path().string(); }

    e2e::FakeService svc;
    testing::TempDir dir;
    const fs::path home = dir / ("h" + kWord);
    MapEnv env;
    output::StringSink out, err;
    output::Console console;
    CommandContext context;
};

struct Site {
    std::string name;
    // Runs the site and returns what standard error shows in a pipe.
    std::function<std::string(SiteRun&)> run;
    // Asked only on a terminal: the site is not run in a pipe.
    bool terminal_only = false;
};

// The terminal's text less our own styles.
std::string without_our_styles(std::string text) {
    for (std::string_view style : {"\x1b[1m", "\x1b[2m", "\x1b[32m", "\x1b[33m", "\x1b[36m", "\x1b[0m"}) {
        for (std::size_t at; (at = text.find(style)) != std::string::npos;) text.erase(at, style.size());
    }
    return text;
}

// `workers env pull` into "e<word>.env" (holding `existing` when given,
// else absent) of a worker whose only variable is A=1; the file's display
// form.
std::string pull(SiteRun& r, const std::optional<std::string>& existing) {
    r.svc.on_operation("workersPullEnv", e2e::Reply::json(R"({"env":[{"key":"A","value":"1"}]})"));
    if (existing) r.dir.write("e" + kWord + ".env", *existing);
    EXPECT_TRUE(workers::run_env_pull(r.context, {.file = r.dir / ("e" + kWord + ".env")}));
    return r.d() + "/e" + kShown + ".env";
}

const std::vector<Site>& sites() {
    static const std::vector<Site> all = {
        {"env pull writes a new file",
         [](SiteRun& r) { return "\u2714 Environment variables written to " + pull(r, std::nullopt) + "\n"; }},
        {"env pull finds the file up to date",
         [](SiteRun& r) { return "\u2714 " + pull(r, "A=1\n") + " is already up to date\n"; }},
        {"env pull shows its plan before asking",
         [](SiteRun& r) {
             const std::string shown = pull(r, "A=0\n");
             return "The following changes will be made to " + shown + ":\n  ~ A\n\u2714 Environment variables written to " +
                    shown + "\n";
         },
         true},
        {"env set names the key",
         [](SiteRun& r) {
             r.svc.on_operation("workersUpsertSecrets", e2e::Reply::json("{}"));
             EXPECT_TRUE(workers::run_env_set(r.context, {.vars = {kWord + "=1"}}));
             return "\u2714 Set environment variable '" + kShown + "'\n";
         }},
        {"env unset names the key",
         [](SiteRun& r) {
             r.svc.on_operation("workersDeleteSecret", e2e::Reply::json("{}"));
             EXPECT_TRUE(workers::run_env_unset(r.context, {.key = kWord}));
             return "\u2714 Unset environment variable '" + kShown + "'\n";
         }},
        {"apply reads an intents file and writes the state",
         [](SiteRun& r) {
             r.svc.on("POST", "/v1/infra_as_code", e2e::Reply::json(R"({"id":"task-1"})"));
             r.svc.on("GET", "/v1/async_tasks/task-1",
                      e2e::Reply::json(R"({"status":"succeeded","result":{"object":"infra_as_code_result",)"
                                       R"("resourceIdToResourcePointers":{},"createdRecordCounts":{"page":1}}})"));
             const fs::path script = r.dir.write("n" + kWord + "one.json", R"([{"type":"space","resourceId":"site"},{"type":"page","resourceId":"home"}])");
             auto applied = lumora_as_code::apply_as_code_project(
                 r.context, {.script = script, .lumora_version = "2026-01-01"},
                 {[](std::chrono::nanoseconds) {}, [] { return std::uint64_t{1}; }});
             EXPECT_TRUE(applied) << (applied ? "" : applied.error().display());
             return "Reading intents from " + r.d() + "/n" + kShown + "one.json...\n"
                    "Submitted task task-1. Waiting for completion...\n"
                    "\u2714 Applied to workspace ws-1. Created: 1 page. State 'default' written to " + r.d() + "/h" +
                    kShown + "/lumora-as-code/prod/ws-1/default.json\n";
         }},
        {"state rm names the state file",
         [](SiteRun& r) {
             r.dir.write("h" + kWord + "/lumora-as-code/prod/ws-1/default.json", R"({"resourceIdToResourcePointers":{}})");
             EXPECT_TRUE(lumora_as_code::remove_as_code_state(r.context, {.name = "default", .yes = true}));
             return "\u2714 Removed state 'default' (" + r.d() + "/h" + kShown + "/lumora-as-code/prod/ws-1/default.json)\n";
         }},
        {"apps link names the project file",
         [](SiteRun& r) {
             EXPECT_TRUE(link_app_config(r.console, config::Environment::Prod, r.dir / ("w" + kWord + ".json"), kWorker,
                                         std::string("ws-1")));
             return "\u2714 Linked app in " + r.d() + "/w" + kShown + ".json\n";
         }},
        {"next steps name the directory",
         [](SiteRun& r) {
             projects::write_next_steps(r.console, "d" + kWord, true, "lmr workers deploy");
             return "\nNext steps:\n\n  1. cd d" + kShown + "\n  2. lmr workers deploy\n\n";
         }},
        {"sample file names its path",
         [](SiteRun& r) {
             EXPECT_TRUE(workers::write_sample_file(r.console, {{"schema", nlohmann::json::object()}, {"rows", {{{"id", "1"}}}}},
                                                    r.dir / ("s" + kWord + ".json"), false, false));
             return "\u2714 Wrote " + r.d() + "/s" + kShown + ".json (1 row(s)).\n";
         }},
        {"a workspace variable overriding the new default",
         [](SiteRun& r) {
             r.env.set("LUMORA_WORKSPACE_ID", kWord);
             config::warn_on_workspace_mismatch(r.console, config::Environment::Prod, std::nullopt, "ws-1");
             return "warning: Default workspace set to ws-1, but LUMORA_WORKSPACE_ID is set to " + kShown +
                    ". Commands will use " + kShown + " until the variable is unset.\n";
         }},
    };
    return all;
}

TEST(TypedLines, ShowTheWordsControlsOnOneLine) {
    for (const auto& site : sites()) {
        if (!site.terminal_only) {
            SiteRun pipe(false);
            const std::string expected = site.run(pipe);
            EXPECT_EQ(pipe.err.text(), expected) << site.name;
            EXPECT_EQ(pipe.out.text(), "") << site.name;
        }
        SiteRun terminal(true);
        const std::string expected = site.run(terminal);
        // Styled, and nothing but the styles differs from the pipe's text.
        EXPECT_NE(terminal.err.text(), without_our_styles(terminal.err.text())) << site.name;
        EXPECT_EQ(without_our_styles(terminal.err.text()), expected) << site.name;
        EXPECT_EQ(terminal.out.text(), "") << site.name;
    }
}

}  // namespace
}  // namespace lmr::commands
