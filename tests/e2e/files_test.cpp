// `lmr files` and `lmr datasources` through the real binary: the upload's
// name from what standard input really is (a redirected file, a pipe), the
// exit codes of each command's main failures, the progress bar on a real
// terminal, and what a signal from outside leaves of an upload.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "background_run.hpp"
#include "failure_table.hpp"
#include "fake_service.hpp"
#include "no_proc.hpp"
#include "platform/unique_fd.hpp"
#include "sandbox.hpp"
#include "terminal.hpp"
#include "tmux_run.hpp"

namespace lmr::e2e {
namespace {

using nlohmann::json;

const std::string kRedirectHint = "  hint: Redirect a file, for example: `lmr files create < file.png`.\n";

class FilesE2e : public ::testing::Test {
protected:
    FilesE2e() {
        sandbox.env()["LUMORA_API_BASE_URL"] = svc.base_url();
        sandbox.env()["LUMORA_API_TOKEN"] = "tok-e2e";
        sandbox.env()["LUMORA_API_VERSION"] = "2026-03-11";
        sandbox.env()["NO_COLOR"] = "1";
    }

    // The service side of a multipart upload: the created record echoes the
    // name and type it was given.
    void script_upload(std::chrono::milliseconds per_part = {}) {
        svc.on("POST", "/v1/file_uploads", [](const RecordedRequest& r) {
            json body = json::parse(r.body);
            return Reply::json(json{{"id", "up-1"}, {"filename", body["filename"]}, {"status", "pending"}}.dump());
        });
        svc.on("POST", "/v1/file_uploads/up-1/send", [per_part](const RecordedRequest&) {
            std::this_thread::sleep_for(per_part);
            return Reply::json("{}");
        });
        svc.on("POST", "/v1/file_uploads/up-1/complete", [this](const RecordedRequest&) {
            json created = json::parse(svc.requests_to("/v1/file_uploads").back().body);
            return Reply::json(json{{"id", "up-1"},
                                    {"filename", created["filename"]},
                                    {"status", "uploaded"},
                                    {"content_type", created["content_type"]}}
                                   .dump());
        });
    }

    // `lmr args < file`, through a real shell.
    RunResult from_file(const std::string& file, std::vector<std::string> args) {
        RunOptions options;
        options.program = "sh";
        args.insert(args.begin(), {"-c", "exec \"$0\" \"$@\" < " + shell_quote(file), lmr_binary()});
        return sandbox.run(args, options);
    }

    json create_body() const { return json::parse(svc.requests_to("/v1/file_uploads").at(0).body); }

    FakeService svc;
    Sandbox sandbox;
};

TEST_F(FilesE2e, NamesFromARedirectedFileAndFromAPipe) {
    script_upload();
    sandbox.write_file("report.pdf", "%PDF-1.7 tiny");
    auto redirected = from_file("report.pdf", {"files", "create"});
    EXPECT_EQ(redirected.exit_code, 0) << redirected.err;
    EXPECT_EQ(redirected.out, "up-1\treport.pdf\tuploaded\tapplication/pdf\t\t\t\n");
    EXPECT_EQ(redirected.err, "");
    auto send = svc.requests_to("/v1/file_uploads/up-1/send").at(0);
    EXPECT_EQ(send.parts.at(0).filename, "report.pdf");
    EXPECT_EQ(send.parts.at(0).content_type, "application/pdf");
    EXPECT_EQ(send.parts.at(0).content, "%PDF-1.7 tiny");

    struct Piped {
        std::string bytes;
        std::string name;
        std::string type;
    };
    const Piped piped[] = {
        {"plain words\n", "upload.txt", "text/plain"},
        {"\x89PNG\r\n\x1a\n", "upload.png", "image/png"},
        {std::string("\xff\xfe\x00\x01", 4), "upload.bin", "application/octet-stream"},
    };
    for (const auto& p : piped) {
        RunOptions options;
        options.stdin_data = p.bytes;
        auto r = sandbox.run({"files", "create", "--json"}, options);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        auto body = json::parse(svc.requests_to("/v1/file_uploads").back().body);
        EXPECT_EQ(body["filename"], p.name) << p.name;
        EXPECT_EQ(body["content_type"], p.type) << p.name;
        EXPECT_EQ(json::parse(r.out)["filename"], p.name);
    }

    // Given names beat both; a redirected file's own name beats the content.
    sandbox.write_file("notes.md", "# Notes\n");
    auto named = from_file("notes.md", {"files", "create", "--filename", "other.csv"});
    EXPECT_EQ(named.out, "up-1\tother.csv\tuploaded\ttext/csv\t\t\t\n");
    auto markdown = from_file("notes.md", {"files", "create"});
    EXPECT_EQ(markdown.out, "up-1\tnotes.md\tuploaded\ttext/markdown\t\t\t\n");

    // A control in a given name goes into the part's head as an escape, never raw.
    auto control = from_file("notes.md", {"files", "create", "--json", "--filename", "a\x01" "b.md"});
    EXPECT_EQ(control.exit_code, 0) << control.err;
    EXPECT_EQ(json::parse(svc.requests_to("/v1/file_uploads").back().body)["filename"], "a\x01" "b.md");
    EXPECT_EQ(svc.requests_to("/v1/file_uploads/up-1/send").back().parts.at(0).filename, "a%01b.md");
}

// A content type that cannot go into a part's head is refused before the
// first request, naming the upload as the user gave it.
TEST_F(FilesE2e, RefusesAPartTypeBeforeAnyRequest) {
    script_upload();
    const std::string refused = "error: Failed to infer a multipart content type for standard input: invalid media type: ";
    const FailureCase failures[] = {
        {"a head smuggled in", {"files", "create", "--content-type", "text/plain\r\nX-Evil: 1"}, "x", 5, refused + "control character\n"},
        {"a control", {"files", "create", "--content-type", "text/pl\x01" "ain"}, "x", 5, refused + "control character\n"},
        {"no slash", {"files", "create", "--content-type", "nonsense"}, "x", 5, refused + "no slash\n"},
        {"not a token", {"files", "create", "--content-type", "text/pl ain"}, "x", 5, refused + "invalid token\n"},
    };
    expect_failures(sandbox, failures);
    EXPECT_TRUE(svc.requests().empty());
}

// Linux tells the name of the file open as standard input only through
// /proc: where it is not mounted, a redirected file is named from its
// content, as a pipe is.
TEST_F(FilesE2e, WithoutProcARedirectedFileIsNamedFromItsContent) {
    if (auto refused = without_proc_refused(sandbox)) GTEST_SKIP() << *refused;
    script_upload();
    sandbox.write_file("report.pdf", "%PDF-1.7 tiny");
    RunOptions options;
    options.program = "sh";
    auto r = run_without_proc(sandbox, {"-c", "exec \"$0\" \"$@\" < report.pdf", lmr_binary(), "files", "create"},
                              options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "up-1\tupload.pdf\tuploaded\tapplication/pdf\t\t\t\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(svc.requests_to("/v1/file_uploads/up-1/send").at(0).parts.at(0).content, "%PDF-1.7 tiny");
}

TEST_F(FilesE2e, ExitCodesOfTheMainFailures) {
    auto script = [this](std::string method, std::string path, Reply reply) {
        return [=, this] { svc.on(method, path, reply); };
    };
    const FailureCase failures[] = {
        {"empty stdin", {"files", "create"}, "", 5, "error: No file bytes were received on stdin.\n" + kRedirectHint},
        {"refused token", {"files", "create"}, "x", 4, "",
         script("POST", "/v1/file_uploads", Reply::json(R"({"message":"no"})", 401))},
        {"part fails", {"files", "create"}, "x", 5, "",
         [&] {
             svc.on("POST", "/v1/file_uploads", Reply::json(R"({"id":"up-1"})"));
             svc.on("POST", "/v1/file_uploads/up-1/send", Reply::json(R"({"message":"boom"})", 500));
         }},
        {"no id", {"files", "create"}, "x", 5, "error: Create file upload response did not include an `id`.\n",
         script("POST", "/v1/file_uploads", Reply::json(R"({"status":"pending"})"))},
        {"empty upload id", {"files", "get", ""}, "", 2, ""},
        {"list without results", {"files", "list"}, "", 5, "error: File uploads list response did not include `results`.\n",
         script("GET", "/v1/file_uploads", Reply::json(R"({"results":{}})"))},
        {"reply not JSON", {"files", "get", "up-9"}, "", 1, "", script("GET", "/v1/file_uploads/up-9", Reply::text("<html>"))},
        {"data source not found", {"datasources", "query", "11111111222233334444555555555555"}, "", 5, ""},
        {"empty resolve id", {"datasources", "resolve", ""}, "", 2, ""},
        {"not an ID", {"datasources", "query", "ds-1"}, "", 2, ""},
        {"filter not JSON", {"datasources", "query", "11111111222233334444555555555555", "--filter", "{"}, "", 1,
         "error: Failed to parse --filter JSON\n"},
    };
    expect_failures(sandbox, failures);
    // The failed part left the upload unfinished: nothing completed it.
    EXPECT_TRUE(svc.requests_to("/v1/file_uploads/up-1/complete").empty());

    // A terminal on standard input is refused before anything is read or sent.
    std::size_t before = svc.requests().size();
    auto on_terminal = run_in_terminal(sandbox, {"files", "create"});
    EXPECT_EQ(on_terminal.exit_code, 5);
    EXPECT_EQ(on_terminal.out,
              "error: `lmr files create` reads file bytes from stdin unless `--external-url` is set.\n" + kRedirectHint);
    EXPECT_EQ(svc.requests().size(), before);
}

TEST_F(FilesE2e, ProgressBarOnATerminalIsShownThenCleared) {
    if (!TmuxLmr::available()) GTEST_SKIP() << "tmux is not installed";
    // Three parts (5 MiB, 5 MiB, 1 MiB), each answered slowly.
    script_upload(std::chrono::milliseconds(900));
    sandbox.write_file("big.bin", std::string(11 * 1024 * 1024, 'z'));
    TmuxLmr term(sandbox);
    term.start({"files", "create"}, {}, sandbox.work() / "big.bin");

    ASSERT_TRUE(term.wait_for_screen("Uploading big.bin [")) << term.screen();
    ASSERT_TRUE(term.wait_for_screen("5.00 MiB/11.00 MiB")) << term.screen();
    std::string during = term.screen();
    EXPECT_NE(during.find("] 5.00 MiB/11.00 MiB ("), std::string::npos) << during;
    EXPECT_NE(during.find("=>"), std::string::npos) << during;

    ASSERT_EQ(term.wait_for_exit(), 0) << term.screen();
    std::string after = term.screen();
    EXPECT_EQ(after.find("Uploading"), std::string::npos) << after;
    EXPECT_TRUE(after.starts_with("ID             up-1\nFilename       big.bin\nStatus         uploaded\n")) << after;
    EXPECT_EQ(svc.requests_to("/v1/file_uploads/up-1/send").size(), 3u);
}

// Ended from outside while standard input is still coming (a FIFO whose
// writer stays open): the spool, which already holds what came, is removed
// and the process ends by that very signal.
TEST_F(FilesE2e, ASignalMidReadRemovesTheSpool) {
    namespace fs = std::filesystem;
    const fs::path tmp = sandbox.root() / "tmp";
    fs::create_directories(tmp);
    RunOptions options;
    options.env["TMPDIR"] = tmp.string();
    const std::string payload = "confidential payload";
    auto spool_holds_payload = [&] {
        for (const auto& entry : fs::directory_iterator(tmp)) {
            std::error_code ec;
            if (entry.is_regular_file(ec) && fs::file_size(entry.path(), ec) == payload.size()) return true;
        }
        return false;
    };
    for (const EndSignal& end : kEndSignals) {
        SCOPED_TRACE(end.name);
        const fs::path fifo = sandbox.root() / (std::string("input-") + end.name);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        platform::UniqueFd writer(::open(fifo.c_str(), O_RDWR | O_CLOEXEC));
        platform::UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(writer.valid() && reader.valid());
        ASSERT_EQ(::write(writer.get(), payload.data(), payload.size()), static_cast<ssize_t>(payload.size()));

        BackgroundRun run(sandbox, {"files", "create"}, options, reader.get());
        ASSERT_TRUE(poll_until(spool_holds_payload)) << "the spool never held the payload";
        ASSERT_TRUE(run.send(end.number));
        EXPECT_EQ(how_it_ended(run.wait()), std::string("ended by ") + end.name);
        EXPECT_TRUE(fs::is_empty(tmp)) << "nothing is left in TMPDIR";
        EXPECT_EQ(run.out(), "");
        EXPECT_EQ(run.err(), "");
    }
    EXPECT_TRUE(svc.requests().empty());
}

// Started with hangups ignored (nohup), the program keeps ignoring them: the
// upload goes on to its end when the input does.
TEST_F(FilesE2e, AHangupUnderNohupIsStillIgnored) {
    namespace fs = std::filesystem;
    script_upload();
    const fs::path tmp = sandbox.root() / "tmp";
    fs::create_directories(tmp);
    const fs::path fifo = sandbox.root() / "input";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    platform::UniqueFd writer(::open(fifo.c_str(), O_RDWR | O_CLOEXEC));
    platform::UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(writer.valid() && reader.valid());
    ASSERT_EQ(::write(writer.get(), "first ", 6), 6);

    RunOptions options;
    options.env["TMPDIR"] = tmp.string();
    options.program = "nohup";
    BackgroundRun run(sandbox, {lmr_binary(), "files", "create", "--plain", "--filename", "notes.txt"}, options,
                      reader.get());
    ASSERT_TRUE(poll_until([&] { return !fs::is_empty(tmp); })) << "the spool never appeared";
    ASSERT_TRUE(run.send(SIGHUP));
    ASSERT_EQ(::write(writer.get(), "second", 6), 6);
    writer.reset();
    EXPECT_EQ(how_it_ended(run.wait()), "exited with 0") << run.err();
    EXPECT_EQ(run.out(), "up-1\tnotes.txt\tuploaded\ttext/plain\t\t\t\n");
    EXPECT_EQ(svc.requests_to("/v1/file_uploads/up-1/send").at(0).parts.at(0).content, "first second");
    EXPECT_TRUE(fs::is_empty(tmp));
}

}  // namespace
}  // namespace lmr::e2e
