// The program users run, failing after its command line was parsed over a
// word the user typed or set, or telling of its progress and success with
// one: the line names the word with each control shown by its code point,
// on one line, in a pipe and on a terminal, where our own styling still
// shows.
#include <gtest/gtest.h>

#include "fake_service.hpp"
#include "sandbox.hpp"
#include "terminal.hpp"
#include "tmux_run.hpp"

namespace lmr::e2e {
namespace {

// A title change (ESC ] … BEL), a line feed and an 8-bit CSI (C2 9B).
const std::string kWord = "G\x1b]0;T\x07" "E\nT\xc2\x9bS";
const std::string kShown = "G\\u{1b}]0;T\\u{7}E\\u{a}T\\u{9b}S";

struct Failure {
    std::string name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int exit_code;
    std::string message;
    std::string hint;  // "" for none
};

std::vector<Failure> failures(const Sandbox& sandbox) {
    const std::string project_file = (sandbox.work() / ("w" + kWord + ".json")).string();
    const std::string shown_file = (sandbox.work() / ("w" + kShown + ".json")).string();
    return {
        {"method", {"api", "-X", kWord, "/v1/h"}, {{"LUMORA_API_TOKEN", "tok-1"}}, 5,
         "Invalid HTTP method `" + kShown + "`.", "Use a standard method such as GET, POST, PATCH, PUT, or DELETE."},
        // Read before the command line, refused by the gate.
        {"experiments variable", {"tabrix", "status"}, {{"LUMORA_CLI_EXPERIMENTS", kWord}}, 1, "Unknown experiment: " + kShown,
         "Known experiments: apps, skills, agent-tools, tabrix"},
        {"project file", {"--workers-config-file", project_file, "workers", "env", "list"}, {}, 1,
         "Failed to parse " + shown_file, ""},
    };
}

std::string in_pipe(const Failure& f) {
    std::string out = "error: " + f.message + "\n";
    if (!f.hint.empty()) out += "  hint: " + f.hint + "\n";
    return out;
}

std::string on_terminal(const Failure& f) {
    std::string out = "\x1b[1m\x1b[31merror:\x1b[0m " + f.message + "\n";
    if (!f.hint.empty()) out += "  \x1b[1m\x1b[36mhint:\x1b[0m \x1b[2m" + f.hint + "\x1b[0m\n";
    return out;
}

// Each failure in a pipe, or on a terminal, where both streams arrive
// merged and only standard error is written.
void expect_reports(bool terminal) {
    Sandbox sandbox;
    sandbox.write_file(sandbox.work() / ("w" + kWord + ".json"), "{");
    for (const auto& f : failures(sandbox)) {
        RunOptions options;
        options.env = f.env;
        auto r = terminal ? run_in_terminal(sandbox, f.args, options) : sandbox.run(f.args, options);
        EXPECT_EQ(r.exit_code, f.exit_code) << f.name;
        EXPECT_EQ(terminal ? r.err : r.out, "") << f.name;
        EXPECT_EQ(terminal ? r.out : r.err, terminal ? on_terminal(f) : in_pipe(f)) << f.name;
    }
}

TEST(TypedWords, ShownWithTheirControlsInAPipe) { expect_reports(false); }

TEST(TypedWords, ShownWithTheirControlsOnATerminalInOurOwnStyle) { expect_reports(true); }

// The same word, with a carriage return too, in the names of files given to
// commands that succeed.
const std::string kName = "e\x1b]0;PWN\x07\r\nF\xc2\x9b";
const std::string kShownName = "e\\u{1b}]0;PWN\\u{7}\\u{d}\\u{a}F\\u{9b}";

constexpr char kWorker[] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";

// A sandbox signed in through the environment, with a worker project, and
// the fake service answering an apply and an env pull.
struct Served {
    Served() {
        sandbox.env()["LUMORA_BASE_URL"] = svc.base_url();
        sandbox.env()["LUMORA_API_BASE_URL"] = svc.base_url();
        sandbox.env()["LUMORA_API_TOKEN"] = "tok-1";
        sandbox.env()["LUMORA_API_VERSION"] = "2026-03-11";
        sandbox.env()["LUMORA_WORKSPACE_ID"] = "ws-e2e";
        sandbox.write_file(sandbox.work() / "workers.json",
                           std::string(R"({"version":"1","environment":"prod","workerId":")") + kWorker + "\"}");
        sandbox.write_file(sandbox.work() / (kName + ".json"), R"([{"type":"space","resourceId":"site"}])");
        svc.on("POST", "/v1/infra_as_code", Reply::json(R"({"id":"task-9"})"));
        svc.on("GET", "/v1/async_tasks/task-9",
               Reply::json(R"({"status":"succeeded","result":{"object":"infra_as_code_result",)"
                           R"("resourceIdToResourcePointers":{},"createdRecordCounts":{"page":1}}})"));
        svc.on_operation("workersPullEnv", Reply::json(R"({"env":[{"key":"A","value":"1"}]})"));
    }
    FakeService svc;
    Sandbox sandbox;
};

// In a pipe, or on a terminal, where both streams arrive merged, the
// success line is styled and only standard error is written.
void expect_success_lines(bool terminal) {
    Served s;
    const std::string tick = terminal ? "\x1b[32m\u2714\x1b[0m " : "\u2714 ";
    auto run = [&](const std::vector<std::string>& args) {
        if (!terminal) s.sandbox.env()["NO_COLOR"] = "1";
        return terminal ? run_in_terminal(s.sandbox, args) : s.sandbox.run(args);
    };
    auto applied = run({"lumora-as-code", "apply", kName + ".json"});
    EXPECT_EQ(applied.exit_code, 0);
    EXPECT_EQ(terminal ? applied.err : applied.out, "");
    EXPECT_EQ(terminal ? applied.out : applied.err,
              "Reading intents from " + kShownName + ".json...\nSubmitted task task-9. Waiting for completion...\n" + tick +
                  "Applied to workspace ws-e2e. Created: 1 page. State 'default' written to " +
                  (s.sandbox.config_dir() / "lumora-as-code/prod/ws-e2e/default.json").string() + "\n");

    auto pulled = run({"workers", "env", "pull", "--file", kName + ".env"});
    EXPECT_EQ(pulled.exit_code, 0);
    EXPECT_EQ(terminal ? pulled.out : pulled.err, tick + "Environment variables written to " + kShownName + ".env\n");
    auto again = run({"workers", "env", "pull", "--file", kName + ".env"});
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(terminal ? again.out : again.err, tick + kShownName + ".env is already up to date\n");
}

TEST(TypedWords, SuccessLinesShowTheControlsOfAFileNameInAPipe) { expect_success_lines(false); }

TEST(TypedWords, SuccessLinesShowTheControlsOfAFileNameOnATerminal) { expect_success_lines(true); }

// The plan before a question, on a real terminal: the file's name stays on
// its line, the question is answered, and the file is written.
TEST(TypedWords, ThePlanBeforeAQuestionShowsTheControlsOfAFileName) {
    if (!TmuxLmr::available()) GTEST_SKIP() << "tmux is not installed";
    Served s;
    s.sandbox.env()["NO_COLOR"] = "1";
    s.sandbox.write_file(s.sandbox.work() / (kName + ".env"), "A=0\n");
    TmuxLmr term(s.sandbox);
    term.start({"workers", "env", "pull", "--file", kName + ".env"});
    ASSERT_TRUE(term.wait_for_screen("Apply changes? [y/N]")) << term.screen();
    term.keys({"y"});
    ASSERT_EQ(term.wait_for_exit(), 0) << term.screen();
    std::string screen = term.screen();
    while (screen.ends_with("\n\n")) screen.pop_back();  // the pane's empty rows below
    EXPECT_EQ(screen, "The following changes will be made to " + kShownName + ".env:\n  ~ A\nApply changes? yes\n"
                             "\u2714 Environment variables written to " + kShownName + ".env\n");
    EXPECT_EQ(s.sandbox.read_file(s.sandbox.work() / (kName + ".env")), "A=1\n");
}

}  // namespace
}  // namespace lmr::e2e
