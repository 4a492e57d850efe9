// The workers commands through the real binary, for what only a process
// shows: exit codes, the name prompt on a real terminal, the browser opener
// that `oauth start` starts, and webhook-key completion in bash.
#include <gtest/gtest.h>

#include <filesystem>

#include "fake_service.hpp"
#include "platform/process.hpp"
#include "sandbox.hpp"
#include "../support/tmux_server.hpp"
#include "terminal.hpp"

namespace lmr::e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kWs[] = "11111111-2222-3333-4444-555555555555";
constexpr char kWorker[] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";

// Both members are built before the constructor body runs, so the service's address is known when
// it is put into the environment that every run inherits. Each test gets a service and a sandbox
// of its own, signed in to one workspace.
class WorkersCommands : public ::testing::Test {
protected:
    WorkersCommands() {
        sandbox.env()["LUMORA_BASE_URL"] = svc.base_url();
        sandbox.env()["NO_COLOR"] = "1";
        sandbox.sign_in(kWs);
    }

    // Declared ahead of the sandbox, so it is destroyed after it.
    FakeService svc;
    Sandbox sandbox;
};

TEST_F(WorkersCommands, ExitCodes) {
    svc.on("POST", "/api/v3/workersListWorkers", Reply::json(R"({"workers":[]})"));
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string err;
    };
    // An empty `err` means that standard error is not compared, not that it must be empty. The
    // first two arguments must exist in every case, since a failure message prints args[1].
    std::vector<Case> cases = {
        {{"workers", "list"}, 0, ""},
        {{"workers", "get"}, 5,
         "error: No worker ID found. Provide a worker ID or run from a directory with workers.json.\n"
         "  hint: Run `lmr workers deploy` first, or pass a worker ID explicitly.\n"},
        {{"workers", "runs", "logs", kWorker, "--worker-id", kWorker}, 5, ""},
        {{"workers", "sync", "status", "--no-watch"}, 5,
         "error: No worker ID found. Provide a worker ID or run from a directory with workers.json.\n"
         "  hint: Run `lmr workers deploy` first, or pass a worker ID explicitly.\n"},
        {{"workers", "sync", "trigger", "k"}, 5,
         "error: No worker ID found. Provide a worker ID or run from a directory with workers.json.\n"
         "  hint: Run `lmr workers deploy` first, or pass a worker ID explicitly.\n"},
    };
    // Makes the `runs logs` case fail at the server. That case has a worker ID, so its exit code 5
    // comes from the 500 answer and not from a missing ID.
    svc.on("POST", "/api/v3/workersGetRunLogs", Reply::json(R"({"error":"gone"})", 500));
    for (const auto& c : cases) {
        auto r = sandbox.run(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args[1] << "\n" << r.err;
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
    }

    // A project file of another environment stops every command before any request.
    sandbox.write_file(sandbox.work() / "workers.json", std::string(R"({"version":"1","environment":"dev","workerId":")") + kWorker + "\"}");
    // The project file is written only after the loop, because the cases there expect a directory
    // without workers.json.
    auto refused = sandbox.run({"--env", "prod", "workers", "list"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err,
              "error: workers.json was created for the \"dev\" environment, but you are using \"prod\".\n"
              "  hint: Use `--env dev` to target this config's environment. To redeploy in the selected environment, "
              "delete the worker and workers.json, then run `lmr workers deploy`.\n");
    // The one request is the first case's `workers list`; the refused run added none.
    EXPECT_EQ(svc.requests_to("/api/v3/workersListWorkers").size(), 1u);
}

TEST_F(WorkersCommands, OauthStartOpensTheBrowserOnlyForWebAddresses) {
    fs::path bin = sandbox.root() / "bin";
    fs::path log = sandbox.root() / "opened.log";
    // The stub appends its arguments to the log, so a second opening would show as a second line.
    sandbox.write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + log.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    RunOptions options;
    // The stub's directory comes first, so it is found before a real xdg-open.
    options.env["PATH"] = bin.string() + ":" + sandbox.env()["PATH"];
    // Both addresses must end with exit code 0 and print the address to visit by hand; they differ
    // only in whether the opener runs.
    for (std::string url : {"https://auth.example/start?x=1", "file:///etc/passwd"}) {
        svc.on("POST", "/api/v3/workersStartOauth",
               Reply::json(R"({"authorizationUrl":")" + url + R"(","redirectUri":"r","state":"s"})"));
        auto r = run_in_terminal(sandbox, {"workers", "oauth", "start", "github", "--worker-id", kWorker}, options);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_NE(r.out.find("If the browser did not open, visit:"), std::string::npos) << r.out;
    }
    // Read after both runs: the https address was opened once and the file: address left no line.
    EXPECT_EQ(sandbox.read_file(log), "https://auth.example/start?x=1\n");
}

TEST_F(WorkersCommands, CreateAsksForTheNameOnATerminal) {
    if (!platform::find_on_path("tmux")) GTEST_SKIP() << "tmux is not installed";
    svc.on("POST", "/api/v3/workersCreateWorker",
           Reply::json(std::string(R"({"worker":{"workerId":")") + kWorker +
                       R"(","name":"n","spaceId":"s","createdAt":"c","updatedAt":"u"},"url":"x","fields":{}})"));
    fs::path dir = sandbox.work() / "my-worker";
    fs::create_directories(dir);
    testing::TmuxServer tmux("lmr-create", sandbox.root());
    std::string command = "cd '" + dir.string() + "' && ";
    // The environment goes in front of the command as quoted assignments, which holds as long as
    // no value contains a single quote.
    for (const auto& [name, value] : sandbox.env()) command += name + "='" + value + "' ";
    // Standard output goes to a file, so the prompt has to reach the screen some other way. The rc
    // file signals that the command has ended, and the sleep keeps the pane open so that its
    // screen can still be read.
    command += "'" + lmr_binary() + "' workers create > out; echo $? > rc; sleep 30";
    tmux.run({"new-session", "-d", "-x", "100", "-y", "20", "sh", "-c", command});
    ASSERT_TRUE(tmux.wait_for_screen("Worker name (my-worker):"))
        << tmux.screen();
    // Typing x and deleting it leaves the input empty again, so Enter takes the default, which is
    // the name of the current directory.
    tmux.run({"send-keys", "x", "BSpace", "Enter"});
    ASSERT_TRUE(testing::TmuxServer::wait_for([&] { return fs::exists(dir / "rc"); })) << tmux.screen();
    EXPECT_EQ(sandbox.read_file(dir / "rc"), "0\n") << tmux.screen();
    EXPECT_NE(tmux.screen().find("Worker name (my-worker): my-worker"), std::string::npos) << tmux.screen();
    ASSERT_EQ(svc.requests_to("/api/v3/workersCreateWorker").size(), 1u);
    EXPECT_EQ(svc.requests_to("/api/v3/workersCreateWorker")[0].body, R"({"name":"my-worker","uploadType":"source"})");
    EXPECT_NE(sandbox.read_file(dir / "workers.json").find(kWorker), std::string::npos);
}

TEST_F(WorkersCommands, WebhookKeysCompleteInBashFromTheCache) {
    // The cache file's name carries the environment and the worker ID, and the completed line has
    // to name that same worker to find these keys.
    sandbox.write_file(sandbox.cache_dir() / "workers" / (std::string("webhook-keys-prod-") + kWorker + ".json"),
                       R"(["hook-a","hook-b","other"])");
    auto script = sandbox.run({"completions", "bash"});
    ASSERT_EQ(script.exit_code, 0);
    fs::path file = sandbox.root() / "lmr.bash";
    sandbox.write_file(file, script.out);
    // The unfinished last word `hoo` fits hook-a and hook-b but not other.
    std::string line = std::string("lmr workers webhooks verification enable --worker-id ") + kWorker + " hoo";
    // Sets by hand the variables that bash fills in before it calls a completion function. The
    // cursor is at the end of the line, and its 8 words make COMP_CWORD 7, the index of `hoo`.
    // With IFS set to |, the candidates are printed joined on one line.
    std::string program = "source '" + file.string() + "'\nCOMP_LINE='" + line +
                          "'; COMP_POINT=${#COMP_LINE}; COMP_WORDS=(" + line +
                          "); COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n_lmr_complete lmr; IFS='|'; echo \"${COMPREPLY[*]}\"\n";
    platform::ProcessSpec spec;
    spec.argv = {"bash", "--norc", "--noprofile", "-c", program};
    spec.env = std::map<std::string, std::string>(sandbox.env().begin(), sandbox.env().end());
    spec.cwd = sandbox.work().string();
    spec.in = platform::Stdio::Null;
    auto r = platform::run_process(spec);
    // Stops here if bash could not be run, since the result is dereferenced next.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out, "hook-a|hook-b\n") << r->err;
}

}  // namespace
}  // namespace lmr::e2e
