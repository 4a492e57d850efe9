// The questions of the destructive Tabrix commands on a real terminal: tmux
// runs lmr in a detached pane, the test answers with keys and reads what the
// fake service received. Enter takes the default, which is no.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../support/tmux_server.hpp"
#include "fake_service.hpp"
#include "sandbox.hpp"
#include "tabrix_sandbox.hpp"
#include "platform/process.hpp"
#include "terminal.hpp"

namespace lmr::e2e {
namespace {

namespace fs = std::filesystem;

// The fixture answers each operation by its type, so one handler serves every command under test.
// A test calls start(), waits for the question on the pane's screen, sends a key, then calls
// exit_code(), which waits for lmr to end; only after that does types() hold all that the run
// sent.
class TabrixQuestions : public ::testing::Test {
protected:
    TabrixQuestions() {
        prepare_tabrix_sandbox(sandbox, svc);
        sandbox.env()["TERM"] = "xterm-256color";
        svc.on("POST", "/api/v3/tabrixCli", [](const RecordedRequest& request) {
            std::string type = nlohmann::json::parse(request.body)["operation"]["type"];
            if (type == "planTable")
                return Reply::json(R"({"action":"update","currentFingerprint":"f0","planFingerprint":"f1","changes":[],)"
                                   R"("selectOptionChanges":[],"uniqueConstraintChanges":[],"destructive":true})");
            if (type == "applyTable") return Reply::json(R"({"tableId":"t1"})");
            if (type == "getView")
                return Reply::json(R"({"view":{"id":"v1","tableId":"t1","name":"n","role":"custom","generation":3,)"
                                   R"("queryAddressable":true,"sqlAddressable":true,"updatedAt":"u"},"columns":[]})");
            if (type == "removeViewColumn") return Reply::json(R"({"columnId":"p1","viewId":"v1","viewGeneration":4})");
            // The reply for every type not named above, among them `removeColumn`: a column
            // object.
            return Reply::json(R"({"id":"c1","name":"n","title":"T","physicalName":"p","type":"text","mutability":"read_only",)"
                               R"("status":"active","selectOptions":[]})");
        });
    }

    // Runs lmr with `args` in a fresh pane; its exit code lands in `rc`.
    void start(const std::vector<std::string>& args) {
        // A status left by the previous run would make exit_code() return at once, before the new
        // run has ended.
        fs::remove(sandbox.root() / "rc");
        // `env -i` empties the environment, so lmr sees only the sandbox's variables, with the
        // TERM set in the constructor.
        std::string command = "cd " + shell_quote(sandbox.work().string()) + " && env -i";
        for (const auto& [k, v] : sandbox.env()) command += " " + shell_quote(k + "=" + v);
        command += " " + shell_quote(lmr_binary());
        for (const auto& a : args) command += " " + shell_quote(a);
        // The sleep keeps the pane open after lmr ends; without it the session would close and the
        // final screen could not be read.
        command += "; echo $? > " + shell_quote((sandbox.root() / "rc").string()) + "; sleep 30";
        // A server of its own for each run.
        tmux.reset();
        tmux.emplace("lmr-tabrix-questions-" + std::to_string(runs++), sandbox.root());
        // `-f /dev/null` keeps the user's own tmux configuration out of the run.
        tmux->run({"-f", "/dev/null", "new-session", "-d", "-x", "160", "-y", "30", "sh", "-c", command});
    }

    // Returns the file as `echo` wrote it, newline included, or "none" when the wait runs out.
    std::string exit_code() {
        const fs::path rc = sandbox.root() / "rc";
        // The shell creates the file before `echo` writes to it, so its existence alone could
        // yield an empty status.
        if (!testing::TmuxServer::wait_for([&] { return fs::exists(rc) && fs::file_size(rc) > 0; })) return "none";
        return sandbox.read_file(rc);
    }

    // Covers the whole test, not just the last run: the service keeps its requests from one
    // start() to the next.
    std::vector<std::string> types() {
        std::vector<std::string> out;
        for (const auto& r : svc.requests_to("/api/v3/tabrixCli")) {
            out.push_back(nlohmann::json::parse(r.body)["operation"]["type"]);
        }
        return out;
    }

    FakeService svc;
    Sandbox sandbox;
    // Declared after the sandbox, so it is destroyed before the directory it was given.
    std::optional<testing::TmuxServer> tmux;
    int runs = 0;
};

TEST_F(TabrixQuestions, EnterMeansNoAndYMeansYes) {
    if (!platform::find_on_path("tmux")) GTEST_SKIP() << "tmux is not installed";
    sandbox.write_file(sandbox.work() / "table.json",
                       R"({"table":{"name":"tasks","title":"Tasks","schema":{"columns":[{"name":"a","title":"A","type":"text"}]}}})");
    struct Case {
        std::vector<std::string> args;
        std::string question;
        std::vector<std::string> before;  // sent before the question
        std::string change;               // sent after a yes
    };
    const Case cases[] = {
        {{"tabrix", "columns", "delete", "t1", "c1"}, "Delete column c1 from table t1?", {}, "removeColumn"},
        {{"tabrix", "tables", "apply", "--file", "table.json", "--json"}, "Apply destructive TABRIX table changes?", {"planTable"},
         "applyTable"},
        {{"tabrix", "views", "properties", "delete", "v1", "p1", "--plain"}, "Delete property p1 from view v1?", {}, "getView"},
    };
    for (const auto& c : cases) {
        // `Enter` is tmux's name for the key, while `y` is typed as a letter with no Enter after
        // it, so one keystroke must answer.
        for (const std::string answer : {"Enter", "y"}) {
            // Marks where this run's requests begin; the earlier runs' types are cut off below.
            const std::size_t seen = types().size();
            start(c.args);
            ASSERT_TRUE(tmux->wait_for_screen(c.question)) << tmux->screen();
            tmux->run({"send-keys", answer});
            // Declining is no failure: both answers end with status 0.
            EXPECT_EQ(exit_code(), "0\n") << c.question << " " << answer << "\n" << tmux->screen();
            auto sent = types();
            std::vector<std::string> now(sent.begin() + static_cast<std::ptrdiff_t>(seen), sent.end());
            auto expected = c.before;
            if (answer == "y") expected.push_back(c.change);
            // Deleting a property takes two requests after the yes, so `y` expects getView,
            // removeViewColumn, and Enter expects nothing. For the table, Enter expects planTable
            // alone and `y` planTable, applyTable.
            if (answer == "y" && c.change == "getView") expected.push_back("removeViewColumn");
            EXPECT_EQ(now, expected) << c.question << " " << answer;
            EXPECT_NE(tmux->screen().find(answer == "y" ? " yes" : " no"), std::string::npos) << tmux->screen();
        }
    }
}

TEST_F(TabrixQuestions, WithoutATerminalTheQuestionIsRefused) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"tabrix", "columns", "delete", "t1", "c1", "--json"},
         "error: Cannot confirm column deletion in a non-interactive environment.\n"
         "  hint: Use --yes to skip the confirmation prompt.\n"},
        {{"tabrix", "columns", "unoptimize", "t1", "c1", "--plain"},
         "error: Cannot confirm index removal in a non-interactive environment.\n"
         "  hint: Use --yes to remove the optimization indexes without a prompt.\n"},
    };
    for (const auto& c : cases) {
        auto piped = sandbox.run(c.args);
        EXPECT_EQ(piped.exit_code, 1);
        EXPECT_EQ(piped.out, "");
        EXPECT_EQ(piped.err, c.err);
    }
    // Checked once after both cases: the fixture is new for this test, so an empty list means that
    // neither command sent an operation before refusing.
    EXPECT_TRUE(types().empty());
}

}  // namespace
}  // namespace lmr::e2e
