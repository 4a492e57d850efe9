// Text that the service sends cut inside its characters, as each command that
// shows it as it arrives prints it: on a terminal every character arrives
// whole (only controls are dropped), in a pipe every byte as it was sent.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_service.hpp"
#include "piece_reply.hpp"
#include "sandbox.hpp"
#include "terminal.hpp"

namespace lmr::e2e {
namespace {

constexpr char kWorker[] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
constexpr char kRun[] = "11111111-2222-3333-4444-555555555555";

// A text whose 2-, 3- and 4-byte characters and C1 control are each cut
// after every one of their inner bytes, the 4-byte one also into single
// bytes; `cuts` are offsets into `bytes`.
struct SplitText {
    std::string bytes;
    std::string shown;  // on a terminal
    std::vector<std::size_t> cuts;
};

SplitText split_text() {
    struct Char {
        std::string bytes, shown;
    };
    const Char chars[] = {{"\u00e9", "\u00e9"}, {"\u4e2d", "\u4e2d"}, {"\U0001F600", "\U0001F600"}, {"\xC2\x85", ""}};
    SplitText t;
    auto add = [&](const Char& c, std::vector<std::size_t> inner) {
        t.bytes += '<';
        t.shown += '<';
        for (std::size_t k : inner) t.cuts.push_back(t.bytes.size() + k);
        t.bytes += c.bytes;
        t.shown += c.shown + '>';
        t.bytes += '>';
    };
    for (const Char& c : chars) {
        for (std::size_t k = 1; k < c.bytes.size(); ++k) add(c, {k});
    }
    add(chars[2], {1, 2, 3});
    return t;
}

// The cuts of `text` moved to where it lies in `body`.
std::vector<std::size_t> cuts_within(const std::string& body, const SplitText& text) {
    const std::size_t at = body.find(text.bytes);
    EXPECT_NE(at, std::string::npos) << body;
    std::vector<std::size_t> cuts;
    for (std::size_t cut : text.cuts) cuts.push_back(at + cut);
    return cuts;
}

std::string log_line(const std::string& data) {
    return nlohmann::json{{"_tag", "log"}, {"event", {{"stream", "stdout"}, {"data", data}}}}.dump() + "\n";
}

std::string run_logs(const std::string& logs, const std::string& status) {
    return nlohmann::json{{"runId", kRun}, {"attemptRunId", "a1"}, {"attemptNumber", 1}, {"logs", logs}, {"logObjectStatus", status}}
        .dump();
}

class SplitCharacters : public ::testing::Test {
protected:
    SplitCharacters() {
        sandbox.serve_from(svc.base_url(), "2026-03-11");
        sandbox.env()["LUMORA_API_TOKEN"] = "tok";
        sandbox.env()["LUMORA_WORKSPACE_ID"] = "ws-1";
        sandbox.env()["LUMORA_CLI_EXPERIMENTS"] = "apps";
        const std::string project = std::string(R"({"version":"1","environment":"prod","workerId":")") + kWorker + "\"}";
        sandbox.write_file(sandbox.work() / "workers.json", project);
        sandbox.write_file(sandbox.work() / "app.json", project);
    }

    FakeService svc;
    Sandbox sandbox;
};

TEST_F(SplitCharacters, ArriveWholeOnATerminalAndByteForByteInAPipe) {
    const SplitText text = split_text();
    const std::string finished = std::string("Run ") + kRun + " finished with status success.\n";
    struct Place {
        const char* name;
        std::vector<std::string> args;
        std::function<void()> script;
        // What the text becomes on each stream (`shown`: the text as sent,
        // or as a terminal shows it); standard output before standard error.
        std::function<std::string(const std::string& shown)> out, err;
        // What only a terminal shows before the text.
        std::string terminal_lead{};
    };
    const std::string reply_text = text.bytes + "\n";
    const std::string cut_short = text.bytes + "\n\xF0\x9F\x98";
    const Place places[] = {
        {"a text reply of `api`",
         {"api", "v1/text"},
         [&] { svc.on("GET", "/v1/text", reply_cut_at(reply_text, text.cuts, "text/plain")); },
         [](const std::string& shown) { return shown + "\n"; },
         [](const std::string&) { return std::string(); }},
        {"the streamed log of `workers exec`",
         {"workers", "exec", "sync-orders", "--stream", "-d", "{}"},
         [&] {
             const std::string line = log_line(text.bytes);
             svc.on_operation("workersRunCapability", reply_cut_at(line, cuts_within(line, text), "application/x-ndjson"));
         },
         [](const std::string&) { return std::string(); },
         [](const std::string& shown) { return "[worker] " + shown + "\n"; }},
        {"a run's log with --follow",
         {"apps", "workflows", "runs", "logs", kRun, "--follow"},
         [&] {
             // The log grows between polls; each reply's body comes cut
             // inside the characters of the text.
             const std::string first = run_logs(text.bytes.substr(0, text.bytes.find('>') + 1), "streaming");
             const std::string second = run_logs(reply_text, "complete");
             std::vector<std::size_t> first_cuts;
             for (std::size_t cut : cuts_within(second, text)) {
                 if (cut < first.size()) first_cuts.push_back(cut);
             }
             svc.on_sequence("POST", "/api/v3/workersGetWorkflowRunLogs",
                             {reply_cut_at(first, first_cuts, "application/json"),
                              reply_cut_at(second, cuts_within(second, text), "application/json")});
             svc.on_operation("workersGetWorkflowRun",
                              Reply::json(std::string(R"({"run":{"runId":")") + kRun +
                                          R"(","latestAttemptRunId":"a1","workflowKey":"nightly","status":"success",)"
                                          R"("startedAt":"2026-01-01T00:00:00Z","attemptNumber":1}})"));
         },
         [](const std::string& shown) { return shown + "\n"; },
         [&](const std::string&) { return finished; },
         "== Attempt 1 (a1) ==\n"},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        place.script();
        auto piped = sandbox.run(place.args);
        EXPECT_EQ(piped.exit_code, 0) << piped.err;
        EXPECT_EQ(piped.out, place.out(text.bytes));
        EXPECT_EQ(piped.err, place.err(text.bytes));
        place.script();
        auto shown = run_in_terminal(sandbox, place.args);
        EXPECT_EQ(shown.exit_code, 0) << shown.out;
        EXPECT_EQ(shown.out, place.terminal_lead + place.out(text.shown) + place.err(text.shown));
    }

    // A character that the reply's end cuts short is one U+FFFD, and only on
    // a terminal.
    svc.on("GET", "/v1/cut", reply_cut_at(cut_short, text.cuts, "text/plain"));
    auto piped = sandbox.run({"api", "v1/cut"});
    EXPECT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_EQ(piped.out, cut_short);
    svc.on("GET", "/v1/cut", reply_cut_at(cut_short, text.cuts, "text/plain"));
    auto shown = run_in_terminal(sandbox, {"api", "v1/cut"});
    EXPECT_EQ(shown.exit_code, 0) << shown.out;
    EXPECT_EQ(shown.out, text.shown + "\n\uFFFD");
}

}  // namespace
}  // namespace lmr::e2e
