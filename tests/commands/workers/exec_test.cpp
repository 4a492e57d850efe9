// `workers exec` in process: the run on the fake service, its streamed form
// read line by line as the pieces come, and the local run with a recorded
// child process.
#include "commands/workers/exec/command.hpp"

#include <gtest/gtest.h>

#include "api/reply_lines.hpp"
#include <unistd.h>

#include <mutex>
#include <sys/socket.h>

#include <nlohmann/json.hpp>

#include "commands/workers/exec/stream_line.hpp"
#include "commands/workers/exec/local_run.hpp"
#include "fake_service.hpp"
#include "piece_reply.hpp"
#include "api/http.hpp"
#include "api/transfer.hpp"
#include "output/style.hpp"
#include "support/gate.hpp"
#include "support/raw_http_server.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::workers {
namespace {

constexpr char kWorker[] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";

// A sink that the fake service's thread may read while the command writes.
class SharedSink final : public output::Sink {
public:
    // The lock covers the append because the service's thread may be searching the text at that
    // moment.
    Step<void> write(std::string_view text) override {
        std::lock_guard hold(mutex_);
        text_.append(text);
        return {};
    }
    bool is_terminal() const override { return false; }
    // Returns a copy made under the lock, so the caller never holds a reference to text that is
    // still growing.
    std::string text() const {
        std::lock_guard hold(mutex_);
        return text_;
    }
    // Takes no lock itself: text() does, and locking a std::mutex twice on one thread is undefined
    // behavior.
    bool contains(std::string_view part) const { return text().find(part) != std::string::npos; }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

// The console is set up as if standard input were a terminal, so runs without data do not wait for
// piped input. Nothing writes the named workers.json, which is why the remote runs pass the worker
// id in their options.
class Exec : public ::testing::Test {
protected:
    Exec() {
        env.set("LUMORA_HOME", home.path().string());
        env.set("LUMORA_BASE_URL", svc.base_url());
        env.set("LUMORA_API_TOKEN", "tok");
        env.set("LUMORA_WORKSPACE_ID", "ws-1");
        env.set("NO_COLOR", "1");
        context.project_file = home.path() / "workers.json";
    }

    e2e::FakeService svc;
    testing::TempDir home;
    MapEnv env;
    SharedSink out, err;
    output::Console console{out, err, true, env};
    CommandContext context{console};
};

TEST_F(Exec, StreamLinesShowWhatTheyCarry) {
    struct Case {
        std::string line;
        std::string out, err;
        // The value the handler must return: true when the line reported an error, which is what
        // later makes the whole run fail.
        bool error;
    };
    // Logs and errors go to standard error and results to standard output, so a pipe receives
    // results alone. Unknown tags, an error without text, and lines that are no JSON object are
    // passed over in silence.
    const std::vector<Case> cases = {
        {R"({"_tag":"log","event":{"stream":"stdout","data":"hello"}})", "", "[worker] hello\n", false},
        {R"({"_tag":"log","event":{"stream":"stderr","data":"boom"}})", "", "[worker:err] boom\n", false},
        {R"({"_tag":"log","event":{"stream":"other","data":"x"}})", "", "[worker] x\n", false},
        {R"({"_tag":"result","result":{"b":1,"a":[true,null]}})", "{\n  \"a\": [\n    true,\n    null\n  ],\n  \"b\": 1\n}\n", "", false},
        {R"({"_tag":"result","result":"text"})", "\"text\"\n", "", false},
        {R"({"_tag":"error","error":"bad"})", "", "error: bad\n", true},
        {R"({"_tag":"error"})", "", "", false},
        {R"({"_tag":"unknown","error":"bad"})", "", "", false},
        {"not json", "", "", false},
        {R"([1,2])", "", "", false},
    };
    for (const auto& c : cases) {
        // Fresh sinks for each case keep one line's output from hiding or completing another's.
        SharedSink o, e;
        output::Console quiet{o, e, false, env};
        auto styled = output::open_styled_stderr(quiet);
        EXPECT_EQ(handle_exec_stream_line(quiet, c.line, styled, output::style::kDimmed), c.error) << c.line;
        EXPECT_EQ(o.text(), c.out) << c.line;
        EXPECT_EQ(e.text(), c.err) << c.line;
    }
    // A result's C1 controls (here U+009B, a one-byte CSI) reach a terminal
    // escaped, as C0 controls always are; a pipe gets the bytes.
    for (bool terminal : {false, true}) {
        output::StringSink o{terminal}, e;
        output::Console shown{o, e, false, env};
        auto styled = output::open_styled_stderr(shown);
        (void)handle_exec_stream_line(shown, R"({"_tag":"result","result":["\u009b2J\u001b"]})", styled, output::style::kDimmed);
        // The literal is split after \x9b because a hex escape takes as many hex digits as follow
        // and would swallow the 2. U+001B stays escaped even in a pipe, since JSON allows no raw
        // control characters in strings.
        EXPECT_EQ(o.text(), terminal ? "[\n  \"\\u009b2J\\u001b\"\n]\n" : "[\n  \"\xc2\x9b" "2J\\u001b\"\n]\n");
    }
}

TEST_F(Exec, EachLineIsShownBeforeTheNextPieceIsSent) {
    // Every piece waits until the line completed by the piece before it has
    // been printed: the run would stall (and the order break) if lines were
    // held back until more came.
    std::vector<e2e::Piece> pieces = {
        {0, R"({"_tag":"log","event":{"stream":"stdout","data":"one"}})" "\r\n"},
        {0, R"({"_tag":"log","event":{"str)", [&] { return err.contains("[worker] one\n"); }},
        {0, "eam\":\"stderr\",\"data\":\"t\xC3", {}},
        {0, "\xA9\"}}\n\n   \n", {}},
        {0, "garbage\n{\"_tag\":\"error\",\"error\":\"bad\"}\n", [&] { return err.contains("[worker:err] t\xC3\xA9\n"); }},
        {0, R"({"_tag":"result","result":{"ok":1}})", [&] { return err.contains("error: bad\n"); }},
    };
    // The cuts fall in awkward places: inside the key "stream" and between the two bytes of
    // U+00E9. Lines must therefore be joined as bytes before they are decoded, and blank lines and
    // the CRLF ending must do no harm.
    svc.on_operation("workersRunCapability", e2e::reply_in_pieces(pieces));
    auto result = run_workers_exec(context, {.key = "k", .data = R"({"n":1})", .stream = true, .worker_id = kWorker});
    // The error line fails the run, but reading goes on to the end: the result that arrives
    // afterwards is still printed.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Run failed.");
    EXPECT_EQ(result.error().hint(),
              "Run `lmr workers runs list` to see recent runs, or `lmr workers runs logs <run-id>` to view logs.");
    EXPECT_EQ(result.error().exit_code(), 5);
    EXPECT_EQ(err.text(), "[worker] one\n[worker:err] t\xC3\xA9\nerror: bad\n");
    // The last line has no line feed: it is handled when the body ends.
    EXPECT_EQ(out.text(), "{\n  \"ok\": 1\n}\n");
    // The data is sent as parsed JSON under "args", not as a string.
    EXPECT_EQ(svc.requests_to("/api/v3/workersRunCapability").at(0).body,
              std::string(R"({"workerId":")") + kWorker + R"(","capabilityKey":"k","args":{"n":1},"stream":true})");
}

// Each write of standard output ('o') and standard error ('e'), in order.
using Journal = std::vector<std::pair<char, std::string>>;

// Two of these share one journal, which keeps the order of writes across both streams; separate
// sinks would lose it. There is no lock, unlike SharedSink, and the journal must outlive the sink.
class JournalSink final : public output::Sink {
public:
    JournalSink(Journal& journal, char name) : journal_(journal), name_(name) {}
    Step<void> write(std::string_view text) override {
        journal_.emplace_back(name_, std::string(text));
        return {};
    }
    bool is_terminal() const override { return false; }

private:
    Journal& journal_;
    char name_;
};

TEST_F(Exec, APiecesLinesAreWrittenTogetherInOrderOnceThePieceArrives) {
    // The first piece ends four lines (standard error, a result, standard
    // error again) and begins a fifth; the second piece is held back until
    // the reader, having handled the four, waits for it. By then each run of
    // lines bound for one stream has been written in one piece, in order.
    const std::string first = R"({"_tag":"log","event":{"stream":"stdout","data":"a"}})" "\n"
                              R"({"_tag":"log","event":{"stream":"stderr","data":"b"}})" "\n"
                              R"({"_tag":"result","result":{"x":1}})" "\n"
                              R"({"_tag":"log","event":{"stream":"stdout","data":"c"}})" "\n"
                              R"({"_tag":"log","event":{"stream":"stdout",)";
    const std::string second = R"("data":"d"}})" "\n" R"({"_tag":"error","error":"bad"})";
    testing::Gate gate;
    testing::RawHttpServer server([&](int conn) {
        // The length announced covers both pieces, so after the first the reader knows that more
        // is due and waits instead of ending the body.
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nContent-Length: " +
                           std::to_string(first.size() + second.size()) + "\r\nConnection: close\r\n\r\n";
        std::string bytes = head + first;
        // If the gate does not let the server pass, the connection ends without the second piece.
        if (::send(conn, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()) || !gate.pass()) return;
        (void)::send(conn, second.data(), second.size(), MSG_NOSIGNAL);
    });

    Journal journal;
    JournalSink o(journal, 'o'), e(journal, 'e');
    output::Console console{o, e, false, env};
    auto styled = output::open_styled_stderr(console);
    ExecStreamShower shower(console, styled, output::style::kDimmed);
    // Counts the lines given to the shower, so the hook below can tell the wait after the first
    // piece from earlier waits.
    std::size_t handed = 0;
    std::optional<Journal> when_waiting;
    // The hook may run more than once. It acts on the first wait with four lines handled; before
    // that, and after the snapshot exists, it does nothing.
    api::on_reader_waits = [&] {
        if (handed != 4 || when_waiting) return;
        // The copy is taken before the gate opens, so nothing from the second piece can be in it.
        when_waiting = journal;
        gate.open_one();
    };
    // A reader that is never woken ends at this limit instead of hanging the run.
    auto http = api::HttpClient::build(MapEnv{}, std::chrono::seconds(60));
    auto reply = http.send(api::Request("POST", server.base_url() + "/run"));
    ASSERT_TRUE(reply);
    // Each complete line goes to the shower, which may hold its output back. The last callback
    // marks the end of a piece, and that is when held lines must be written.
    auto read = api::read_stream_lines(
        *reply,
        [&](std::string_view line) -> Result<void> {
            ++handed;
            shower.line(line);
            return {};
        },
        "Failed to read exec stream", api::kStreamLineLimit, [&] { shower.piece_done(); });
    // The hook captures locals by reference and is reachable from outside this test, so it is
    // cleared before an assertion can return.
    api::on_reader_waits = nullptr;
    // If the hook never opened the gate, the server's thread could still be waiting there, so the
    // gate is closed before the checks.
    gate.close_for_good();
    ASSERT_TRUE(read);
    EXPECT_TRUE(shower.failed());
    // Lines a and b share a stream and become one write. The result is bound for the other stream,
    // so they are written ahead of it, and c starts a new write afterwards.
    const Journal after_first = {
        {'e', "[worker] a\n[worker:err] b\n"},
        {'o', "{\n  \"x\": 1\n}\n"},
        {'e', "[worker] c\n"},
    };
    ASSERT_TRUE(when_waiting) << "the reader never waited with the first piece's lines handled";
    EXPECT_EQ(*when_waiting, after_first);
    Journal all = after_first;
    // Both remaining lines come from the second piece but make two writes: d ends with a line feed
    // and is shown with the piece, while the error is complete only once the body ends.
    all.emplace_back('e', "[worker] d\n");
    // The last line has no line feed: it is shown when the body ends.
    all.emplace_back('e', "error: bad\n");
    EXPECT_EQ(journal, all);
}

TEST_F(Exec, StreamOutcomes) {
    struct Case {
        const char* name;
        e2e::Reply reply;
        std::string error;  // empty: success
        std::string out, err;
    };
    // Has no line feed of its own, so a case can use it as a finished line or as one cut short.
    const std::string log = R"({"_tag":"log","event":{"stream":"stdout","data":"x"}})";
    // In the cut stream the second log line is whole but lacks its line feed, and it is not shown;
    // at a normal end such a line is. In the repair case 0xFF and the lone 0xC3 each become one
    // U+FFFD.
    const std::vector<Case> cases = {
        {"no result and no error", e2e::reply_in_pieces({{0, log + "\n"}}), "", "", "[worker] x\n"},
        {"two errors, one failure",
         e2e::reply_in_pieces({{0, R"({"_tag":"error","error":"a"})" "\n" R"({"_tag":"error","error":"b"})"}}),
         "Run failed.", "", "error: a\nerror: b\n"},
        {"a cut stream keeps what was shown", e2e::reply_in_pieces({{0, log + "\n" + log}}, true), "Failed to read exec stream",
         "", "[worker] x\n"},
        {"an empty body", e2e::reply_in_pieces({}), "", "", ""},
        {"a line that is not UTF-8 is shown repaired",
         e2e::reply_in_pieces({{0, "{\"_tag\":\"log\",\"event\":{\"stream\":\"stdout\",\"data\":\"a\xFF\xC3\"}}\n"}}), "", "",
         "[worker] a\xEF\xBF\xBD\xEF\xBF\xBD\n"},
        {"a refused run", e2e::Reply::json(R"({"name":"Boom","message":"nope"})", 500), "Failed to execute capability", "", ""},
    };
    for (const auto& c : cases) {
        SharedSink o, e;
        output::Console quiet{o, e, true, env};
        CommandContext run{quiet};
        run.project_file = context.project_file;
        svc.on_operation("workersRunCapability", c.reply);
        auto result = run_workers_exec(run, {.key = "k", .stream = true, .worker_id = kWorker});
        if (c.error.empty()) {
            // The text after << is evaluated only when the check fails, so error() is not called
            // on a successful result.
            EXPECT_TRUE(result) << c.name << ": " << result.error().message();
        } else {
            ASSERT_FALSE(result) << c.name;
            // Only the beginning is compared, as the message for a refused run may go on with what
            // the service said.
            EXPECT_EQ(result.error().message().substr(0, c.error.size()), c.error) << c.name;
            EXPECT_EQ(result.error().exit_code(), 5) << c.name;
        }
        EXPECT_EQ(o.text(), c.out) << c.name;
        EXPECT_EQ(e.text(), c.err) << c.name;
    }
}

// A line that never ends within the limit stops the run with the stream's
// read failure, and the hint says why.
TEST_F(Exec, AStreamLineLongerThanTheLimitSaysSo) {
    // The line is one byte over the limit. Its content is no JSON and would otherwise be skipped
    // in silence, so the failure comes from the length alone.
    svc.on_operation("workersRunCapability", e2e::Reply::text(std::string(api::kStreamLineLimit + 1, 'x') + "\n"));
    SharedSink o, e;
    output::Console quiet{o, e, true, env};
    CommandContext run{quiet};
    run.project_file = context.project_file;
    auto result = run_workers_exec(run, {.key = "k", .stream = true, .worker_id = kWorker});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Failed to read exec stream");
    EXPECT_EQ(result.error().hint(), "A line of the stream is larger than the 64 MiB limit.");
    EXPECT_EQ(result.error().exit_code(), 5);
}

TEST_F(Exec, TheReturnedValueIsPrintedAsJson) {
    // A string result keeps its quotes, so the output is valid JSON in each case. Null counts as a
    // real result, object keys are sorted, and empty containers stay on one line.
    for (auto [reply, printed] : std::vector<std::pair<std::string, std::string>>{
             {R"({"result":"text"})", "\"text\"\n"},
             {R"({"result":null})", "null\n"},
             {R"({"result":{"z":[],"a":{}}})", "{\n  \"a\": {},\n  \"z\": []\n}\n"},
         }) {
        SharedSink o, e;
        output::Console quiet{o, e, true, env};
        CommandContext run{quiet};
        run.project_file = context.project_file;
        svc.on_operation("workersRunCapability", e2e::Reply::json(reply));
        ASSERT_TRUE(run_workers_exec(run, {.key = "k", .worker_id = kWorker}));
        EXPECT_EQ(o.text(), printed);
    }
    // No --data on a terminal sends the empty object.
    EXPECT_EQ(nlohmann::json::parse(svc.requests().back().body)["args"], nlohmann::json::object());
    // Without `stream` the flag is sent as false, not left out.
    EXPECT_EQ(nlohmann::json::parse(svc.requests().back().body)["stream"], false);

    // A reply without "result" is a parse failure, which tells it apart from the null result
    // accepted above.
    svc.on_operation("workersRunCapability", e2e::Reply::json(R"({"nope":1})"));
    auto broken = run_workers_exec(context, {.key = "k", .worker_id = kWorker});
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message(), "Failed to parse execute capability response");
}

TEST_F(Exec, InputComesFromDataOrPipedStdin) {
    svc.on_operation("workersRunCapability", e2e::Reply::json(R"({"result":1})"));
    struct Case {
        std::optional<std::string> data;
        std::optional<std::string> piped;
        // Either the compact JSON expected in "args" or, with the prefix "error: ", the message
        // expected.
        std::string args_or_error;
    };
    // Piped input of nothing but whitespace counts as no input and sends the empty object. The
    // message for bad JSON says whether it came from the option or the pipe.
    const std::vector<Case> cases = {
        {R"([1, "a"])", std::nullopt, R"([1,"a"])"},
        {std::nullopt, " \n\t", "{}"},
        {std::nullopt, R"( {"p":true} )", R"({"p":true})"},
        {"{", std::nullopt, "error: Invalid JSON in --data"},
        {std::nullopt, "nope", "error: Invalid JSON from stdin"},
    };
    for (const auto& c : cases) {
        SharedSink o, e;
        // Standard input counts as a terminal unless the case pipes something, so cases with data
        // alone never try to read it.
        output::Console piped{o, e, !c.piped, env};
        // The text is copied into the callback, and the test process's real standard input is left
        // untouched.
        if (c.piped) piped.read_stdin = [text = *c.piped] { return Step<std::string>(text); };
        CommandContext run{piped};
        run.project_file = context.project_file;
        auto before = svc.requests().size();
        auto result = run_workers_exec(run, {.key = "k", .data = c.data, .worker_id = kWorker});
        if (c.args_or_error.starts_with("error: ")) {
            ASSERT_FALSE(result);
            // The prefix "error: " is 7 characters long. The request count below shows that bad
            // input is caught before anything is sent.
            EXPECT_EQ(result.error().message(), c.args_or_error.substr(7));
            EXPECT_EQ(svc.requests().size(), before);
        } else {
            ASSERT_TRUE(result) << result.error().message();
            EXPECT_EQ(nlohmann::json::parse(svc.requests().back().body)["args"].dump(), c.args_or_error);
        }
    }
}

// The local run: a project directory with the runner and the entry module,
// and the child recorded instead of started.
class LocalExec : public Exec {
protected:
    // The old directory is saved before the body changes it. The working directory belongs to the
    // whole process, so tests built on this can't share a process with others running at the same
    // time.
    LocalExec() : previous(std::filesystem::current_path()) {
        std::filesystem::current_path(project.path());
        // Stands in for starting a process: it keeps the spec for inspection and returns whatever
        // `child` holds at that moment, so set `child` before the run.
        context.run_process = [this](const platform::ProcessSpec& spec) -> Step<platform::ProcessResult> {
            started.push_back(spec);
            return child;
        };
    }
    // Runs before the members are destroyed, so the process has left the project directory by the
    // time its TempDir goes away.
    ~LocalExec() override { std::filesystem::current_path(previous); }

    // The contents don't matter, since the child is never started; the command just has to find
    // both files.
    void make_project() {
        project.write("node_modules/.bin/tsx", "#!/bin/sh\n");
        project.write("src/index.ts", "export default {}\n");
    }

    std::filesystem::path previous;
    testing::TempDir project;
    std::vector<platform::ProcessSpec> started;
    platform::ProcessResult child{};
};

TEST_F(LocalExec, RunsTheProjectsTsxWithTheEnvFile) {
    make_project();
    // A is set twice, and the later value must reach the child.
    project.write(".env", "# comment\nA=1\nexport B=\"two words\"\nA=3\n");
    // Blank lines at both ends and the indent before the brace are trimmed, and a single line feed
    // ends the output. The indent inside stays.
    child.out = "\n\n  {\n  \"ok\": true\n}\n\n";
    child.err = "warn\xff\n";
    ASSERT_TRUE(run_workers_exec(context, {.key = "k\"\\", .data = R"({"b":1,"a":2})", .local = true, .worker_id = "ignored"}));
    ASSERT_EQ(started.size(), 1u);
    const auto& spec = started[0];
    // Asks the system for the directory instead of using project.path(), because the two differ
    // when the temporary directory is reached through a symlink.
    std::filesystem::path root = std::filesystem::current_path();
    EXPECT_EQ(spec.argv, (std::vector<std::string>{
                             (root / "node_modules/.bin/tsx").string(), "-e",
                             // The test's directory needs no escape in a URL.
                             "import(\"file://" + (root / "src/index.ts").string() +
                                 "\").then(mod => (mod.default?.default ?? mod.default).run(\"k\\\"\\\\\", {\"a\":2,\"b\":1}, "
                                 "{ concreteOutput: true })).then(r => console.log(JSON.stringify(r, null, 2)))"}));
    EXPECT_EQ(spec.cwd, root.string());
    // The child gets no standard input, so it can't wait on the user's terminal.
    EXPECT_EQ(spec.in, platform::Stdio::Null);
    // The export prefix stays part of the key here as well. Being a map, the overrides hold one
    // value for each name.
    EXPECT_EQ(spec.env_overrides, (std::map<std::string, std::string>{{"A", "3"}, {"export B", "two words"}}));
    EXPECT_EQ(err.text(), "warn\xEF\xBF\xBD\n");
    // Printed from the child's captured output; the invalid byte in its standard error was
    // repaired in the same way as a streamed line.
    EXPECT_EQ(out.text(), "{\n  \"ok\": true\n}\n");
    EXPECT_TRUE(svc.requests().empty());
}

TEST_F(LocalExec, Failures) {
    // Without the runner the runner is named, even without an entry module.
    auto no_runner = run_workers_exec(context, {.key = "k", .local = true});
    ASSERT_FALSE(no_runner);
    EXPECT_EQ(no_runner.error().message(), "Could not find tsx.");
    EXPECT_EQ(no_runner.error().hint(), "Make sure tsx is installed in your project (npm install tsx).");
    EXPECT_EQ(no_runner.error().exit_code(), 5);

    // Adds the runner alone, so the check moves on to the entry module. Each step of this test
    // removes one cause of failure and meets the next.
    project.write("node_modules/.bin/tsx", "#!/bin/sh\n");
    auto no_entry = run_workers_exec(context, {.key = "k", .local = true});
    ASSERT_FALSE(no_entry);
    EXPECT_EQ(no_entry.error().message(), "Could not find " + (std::filesystem::current_path() / "src/index.ts").string());
    EXPECT_EQ(no_entry.error().hint(), "Make sure you are in a worker project directory.");

    make_project();
    auto missing_env = run_workers_exec(context, {.key = "k", .local = true, .dotenv = "other.env"});
    // A file named by the user must exist, whereas a missing default .env is accepted, as
    // LocalRunEnv.FileChoice shows.
    ASSERT_FALSE(missing_env);
    EXPECT_EQ(missing_env.error().message(), "Failed to read other.env");
    EXPECT_EQ(missing_env.error().exit_code(), 1);
    // The three failures so far were found before any child was started.
    EXPECT_TRUE(started.empty());

    // After a failing exit the child's standard error is still shown, but its standard output is
    // withheld so that partial output is not taken for a result.
    child = {.exit_code = 1, .signal = std::nullopt, .out = "dropped", .err = "stack\n"};
    auto failed = run_workers_exec(context, {.key = "k", .local = true, .no_dotenv = true});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "Local execution failed.");
    EXPECT_EQ(failed.error().exit_code(), 5);
    EXPECT_EQ(err.text(), "stack\n");
    EXPECT_EQ(out.text(), "");
}

TEST(LocalRunEnv, FileChoice) {
    testing::TempDir dir;
    dir.write(".env", "A=1\n");
    dir.write("x.env", "B=2\nB=3\n");
    // With no file named, .env is looked up in the directory passed in, not in the process's own.
    EXPECT_EQ(*load_local_run_env(std::nullopt, false, dir.path()), (LocalRunEnv{{"A", "1"}}));
    // Duplicates are kept in file order at this stage. They collapse to the last value later, when
    // they go into the override map of the process.
    EXPECT_EQ(*load_local_run_env(dir / "x.env", false, dir.path()), (LocalRunEnv{{"B", "2"}, {"B", "3"}}));
    // --no-dotenv reads nothing, not even a named file that is missing.
    EXPECT_EQ(*load_local_run_env(dir / "missing", true, dir.path()), LocalRunEnv{});
    testing::TempDir empty;
    // A directory without .env gives an empty set, not an error.
    EXPECT_EQ(*load_local_run_env(std::nullopt, false, empty.path()), LocalRunEnv{});
}

TEST(LocalRunScript, ThePathCannotEndItsLiteral) {
    // The path is escaped by the function, here a quote, a backslash and a line feed. The key and
    // the arguments go in as given, so the caller must pass finished JavaScript literals.
    EXPECT_EQ(build_local_run_script("/p/a\"b\\c\n/index.ts", "\"k\"", "{}"),
              "import(\"/p/a\\\"b\\\\c\\n/index.ts\").then(mod => (mod.default?.default ?? mod.default).run(\"k\", {}, "
              "{ concreteOutput: true })).then(r => console.log(JSON.stringify(r, null, 2)))");
}

}  // namespace
}  // namespace lmr::commands::workers
