// `workers databases`, `workers webhooks` and `workers download` through the
// real binary: exit codes and streams as a table, and the databases
// questions answered on a real terminal under tmux.
#include <gtest/gtest.h>

#include <filesystem>

#include "fake_service.hpp"
#include "platform/process.hpp"
#include "sandbox.hpp"
#include "tmux_run.hpp"

namespace lmr::e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kWs[] = "11111111-2222-3333-4444-555555555555";
constexpr char kWorker[] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
// Used both as the attach argument and as the collection in the listing reply, so the list output
// must repeat it.
constexpr char kDataSource[] = "22222222-3333-4444-5555-666666666666";

// Signs a sandbox in against a fake service with a fixed reply for each endpoint. The service
// keeps its requests for the whole test, so counts add up over the rows of a table.
class WorkersBindings : public ::testing::Test {
protected:
    WorkersBindings() {
        sandbox.serve_from(svc.base_url(), "2025-09-03");
        sandbox.sign_in(kWs);
        // The id is not found as a database, yet the attach rows still reach a warning or a
        // question, where it is called a data source.
        svc.on("GET", std::string("/v1/databases/") + kDataSource, Reply::json(R"({"object":"error"})", 404));
        svc.on("POST", "/api/v3/workersListDatabases",
               Reply::json(std::string(R"({"databases":[{"key":"tasks","type":"attached","collectionId":")") + kDataSource +
                           R"("}]})"));
        svc.on("POST", "/api/v3/workersAttachDatabase", Reply::json(R"({"collectionId":"c-1"})"));
        svc.on("POST", "/api/v3/workersDetachDatabase", Reply::json(R"({"collectionId":"c-1","released":true})"));
        svc.on("POST", "/api/v3/workersListCapabilities",
               Reply::json(R"({"capabilities":[{"_tag":"webhook","key":"hook","webhookUrls":["https://h/1"]}]})"));
        // The worker itself cannot be looked up, and no expected output mentions that, so a
        // command that tries has to carry on without it.
        svc.on("POST", "/api/v3/workersGetWorker", Reply::json(R"({"message":"nope"})", 404));
        svc.on("POST", "/api/v3/workersUpdateWebhookSyncVerificationEnabled",
               Reply::json(R"({"capability":{"_tag":"webhook","key":"hook"}})"));
        // The download address points back to this service. Its archive is registered only in the
        // test that downloads it.
        svc.on("POST", "/api/v3/workersDownloadSource",
               Reply::json(std::string(R"({"workerId":")") + kWorker + R"(","spaceId":")" + kWs + R"(","downloadUrl":")" +
                           svc.base_url() + R"(/src.tar.gz"})"));
    }

    // A gzip tar of one package.json, written by GNU tar.
    std::string source_archive() {
        const fs::path src = sandbox.root() / "src";
        sandbox.write_file(src / "package.json", R"({"name":"w"})");
        platform::ProcessSpec spec;
        // With -C the entry is stored as plain package.json at the top of the archive, so it lands
        // directly in the download directory.
        spec.argv = {"tar", "-czf", (sandbox.root() / "src.tar.gz").string(), "-C", src.string(), "package.json"};
        auto made = platform::run_process(spec);
        EXPECT_TRUE(made && made->exit_code == 0);
        return sandbox.read_file(sandbox.root() / "src.tar.gz");
    }

    FakeService svc;
    Sandbox sandbox;
};

// Runs each command in a pipe, with no terminal to ask on, and compares the exit code and both
// streams in full.
TEST_F(WorkersBindings, MainPathsAndRefusals) {
    svc.on("GET", "/src.tar.gz", Reply{200, source_archive(), "application/gzip", {}});
    const std::string w = kWorker;
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string out;
        std::string err;
    };
    // The order of the rows matters at the end: the two download rows are identical, the first
    // fills `out`, and the second is refused because that directory is no longer empty. Attach
    // comes without --yes, so it prints its warning and fails with 1; detach passes --yes and goes
    // through.
    const Case cases[] = {
        {{"workers", "databases", "list", w}, 0, std::string("tasks\tattached\t") + kDataSource + "\n", ""},
        {{"workers", "databases", "attach", "tasks", kDataSource, "--worker-id", w},
         1,
         "",
         "warning: This overwrites data in an existing Lumora database.\n  Worker " + w +
             " takes control of it as 'tasks'.\n  Every column the manifest declares is added and locked read-only in "
             "Lumora.\n  The sync then owns the rows: rows whose primary key the worker also produces\n  are "
             "overwritten, and in replace mode, the default, rows it does not produce\n  are deleted.\n  `lmr workers "
             "databases detach tasks` releases the database, but\n  overwritten and deleted rows are not restored.\n"
             "error: Attaching database 'tasks' requires confirmation.\n"
             "  hint: Use --yes to attach without confirmation in a non-interactive environment.\n"},
        {{"workers", "databases", "detach", "tasks", "--worker-id", w, "--yes", "--plain"}, 0, "tasks\tc-1\ttrue\n", ""},
        {{"workers", "webhooks", "list", w}, 0, w + "\thook\thttps://h/1\n", ""},
        {{"workers", "webhooks", "verification", "disable", "hook", "--worker-id", w}, 0, "hook\n", ""},
        {{"workers", "download", w, "--dir", "out"}, 0, w + "\t" + kWs + "\tout\n", ""},
        {{"workers", "download", w, "--dir", "out"},
         1,
         "",
         "error: Download destination must be a new or empty directory, not a symlink.\n"
         "  hint: Choose an empty directory with --dir.\n"},
    };
    for (const auto& c : cases) {
        // The trace takes the second and third words, so a row needs at least three arguments.
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        auto run = sandbox.run(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
    // The relative --dir is resolved against the sandbox's working directory, and the refused
    // second download must have left the file intact.
    EXPECT_EQ(sandbox.read_file(sandbox.work() / "out/package.json"), R"({"name":"w"})");
    // The refusal has to come before the service is asked to attach anything.
    EXPECT_EQ(svc.requests_to("/api/v3/workersAttachDatabase").size(), 0u);
}

// Answers each question by a key press and checks that only a yes sends the request.
TEST_F(WorkersBindings, DatabaseQuestionsOnATerminal) {
    if (!TmuxLmr::available()) GTEST_SKIP() << "tmux is not installed";
    struct Case {
        std::vector<std::string> args;
        std::string question;
        // A tmux key name. "Enter" alone takes the default, which the capital N in [y/N] marks as
        // no.
        std::string key;
        std::string path;
        // How many requests to `path` the answer should add: 1 after a yes, 0 otherwise.
        std::size_t sent;
    };
    const std::string w = kWorker;
    const Case cases[] = {
        {{"workers", "databases", "attach", "tasks", kDataSource, "--worker-id", w},
         std::string("Attach data source ") + kDataSource + " to worker " + w + " as 'tasks'? [y/N]",
         "Enter",
         "/api/v3/workersAttachDatabase",
         0},
        {{"workers", "databases", "attach", "tasks", kDataSource, "--worker-id", w},
         std::string("Attach data source ") + kDataSource + " to worker " + w + " as 'tasks'? [y/N]",
         "y",
         "/api/v3/workersAttachDatabase",
         1},
        {{"workers", "databases", "detach", "tasks", "--worker-id", w},
         "Detach database 'tasks' from worker " + w + "? The database and its data stay in place. [y/N]",
         "n",
         "/api/v3/workersDetachDatabase",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " " + c.path);
        // Both attach rows use the same path and service, so each row counts from what was there
        // before it; the yes row expects `seen` + 1.
        const std::size_t seen = svc.requests_to(c.path).size();
        // A new terminal for each row keeps an earlier question on the screen from satisfying the
        // wait below.
        TmuxLmr term(sandbox);
        term.start(c.args);
        // Stops the test here if no question shows up, since a key sent too early would answer
        // nothing.
        ASSERT_TRUE(term.wait_for_screen("[y/N]")) << term.screen();
        // The pane is 100 columns wide: the question wraps, and a space at the
        // wrap is lost, so the texts are compared without blanks.
        auto squeezed = [](std::string text) {
            std::erase_if(text, [](char ch) { return ch == '\n' || ch == ' '; });
            return text;
        };
        EXPECT_NE(squeezed(term.screen()).find(squeezed(c.question)), std::string::npos) << term.screen();
        term.keys({c.key});
        // Declining is a normal outcome, so a no exits with 0 just as a yes does.
        EXPECT_EQ(term.wait_for_exit(), 0) << term.screen();
        EXPECT_EQ(svc.requests_to(c.path).size(), seen + c.sent);
        const std::string screen = term.screen();
        // Holds in both directions: the success line must appear after the accepted attach and
        // must be absent in the other rows, the detach included.
        EXPECT_EQ(screen.find("Database 'tasks' attached") != std::string::npos, c.sent == 1) << screen;
    }
}

}  // namespace
}  // namespace lmr::e2e
