// The build log: what each line shows, what it keeps, and how a body that
// arrives in pieces is cut into lines.
#include <gtest/gtest.h>

#include "api/http.hpp"
#include "commands/workers/deploy/build_stream.hpp"
#include "output/console.hpp"
#include "support/raw_http_server.hpp"

namespace lmr::commands::workers {
namespace {

// Feeds build log lines, and whole bodies from a local raw HTTP server, to the build stream reader
// and compares the exact text it shows. The line handler prints log text and stores a result in a
// BuildStreamState, a separate check turns that state into a run ID or a failure, and an error
// line fails at once. The state lives across lines, so their order decides the outcome. The struct
// pairs a text sink with a stderr writer that leaves out colours, and the sink comes first because
// the writer is built on it.
struct Shown {
    output::StringSink sink;
    output::StyledStderr err{sink, true, false};
};

TEST(BuildStream, LinesShowTheirLogAndKeepTheLastResult) {
    struct Case {
        const char* line;
        const char* shown;
    };
    // Data is cut at line feeds, each piece is trimmed and empty pieces are dropped, so
    // "compiling\n\n  done  \r\n" gives two lines. The label is err for the exact value stderr;
    // STDERR and an empty stream give out. Trimming also takes U+00A0 and U+3000.
    const Case cases[] = {
        {"", ""},
        {" \t\r\f ", ""},
        {"not json", ""},
        {R"({"_tag":"progress","event":{}})", ""},
        {R"({"_tag":"log","event":{"stream":"stdout"}})", ""},
        {R"({"_tag":"log","event":{"stream":"stdout","data":"compiling\n\n  done  \r\n"}})",
         "[build:out] compiling\n[build:out] done\n"},
        {R"({"_tag":"log","event":{"stream":"stderr","data":"one\r\n   \nlast"}})", "[build:err] one\n[build:err] last\n"},
        {R"({"event":{"data":"x","stream":"STDERR"},"_tag":"log"})", "[build:out] x\n"},
        {R"({"_tag":"log","event":{"stream":"","data":"\u00a0wide\u3000"}})", "[build:out] wide\n"},
        // The service's text cannot drive the terminal.
        {R"({"_tag":"log","event":{"stream":"stdout","data":"a\u001b[2Jb"}})", "[build:out] a[2Jb\n"},
    };
    for (const auto& c : cases) {
        Shown shown;
        BuildStreamState state{"Worker", std::nullopt};
        // A line that is blank, not JSON or without data is skipped, not treated as a failure, so
        // noise in the stream does not end a deploy.
        EXPECT_TRUE(handle_build_stream_line(c.line, shown.err, state)) << c.line;
        EXPECT_EQ(shown.sink.text(), c.shown) << c.line;
        EXPECT_FALSE(state.result) << c.line;
    }

    Shown shown;
    BuildStreamState state{"Worker", std::nullopt};
    // This failure must be forgotten when the next result arrives. A null runId is still a
    // success, just without an ID, while ok false fails even with a runId beside it.
    ASSERT_TRUE(handle_build_stream_line(R"({"_tag":"result","result":{"ok":false}})", shown.err, state));
    ASSERT_TRUE(handle_build_stream_line(R"({"_tag":"result","result":{"ok":true,"runId":"run-9"}})", shown.err, state));
    EXPECT_EQ(check_build_result(state).value(), "run-9");
    ASSERT_TRUE(handle_build_stream_line(R"({"_tag":"result","result":{"ok":true,"runId":null}})", shown.err, state));
    EXPECT_EQ(check_build_result(state).value(), std::nullopt);
    ASSERT_TRUE(handle_build_stream_line(R"({"_tag":"result","result":{"ok":false,"runId":"r"}})", shown.err, state));
    auto failed = check_build_result(state);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "Worker build failed.");
    EXPECT_EQ(shown.sink.text(), "");
}

TEST(BuildStream, AnErrorLineFailsEvenAfterSuccess) {
    Shown shown;
    BuildStreamState state{"App", std::nullopt};
    ASSERT_TRUE(handle_build_stream_line(R"({"_tag":"result","result":{"ok":true}})", shown.err, state));
    // The handler itself returns the failure here, without waiting for check_build_result, so the
    // success stored just before does not count.
    auto failed = handle_build_stream_line(R"({"_tag":"error","error":"tsc exited with 2"})", shown.err, state);
    ASSERT_FALSE(failed);
    EXPECT_EQ(shown.sink.text(), "[build:error] tsc exited with 2\n");
    EXPECT_EQ(failed.error().message(), "App build failed: tsc exited with 2");
    EXPECT_EQ(failed.error().hint(),
              "Run `lmr workers runs list` to see recent runs, or `lmr workers runs logs <run-id>` to view logs.");
    EXPECT_EQ(failed.error().exit_code(), 5);
    EXPECT_FALSE(failed.error().status());

    // A stream that ended without a result counts as a failed build.
    BuildStreamState none{"Worker", std::nullopt};
    EXPECT_EQ(check_build_result(none).error().message(), "Worker build failed.");
}

TEST(BuildStream, StylesOnlyWithColour) {
    output::StringSink sink;
    output::StyledStderr coloured{sink, false, false};
    BuildStreamState state{"Worker", std::nullopt};
    ASSERT_TRUE(handle_build_stream_line(R"({"_tag":"log","event":{"stream":"stdout","data":"x"}})", coloured, state));
    // The dim style (2) covers the label and is reset (0) before the text.
    EXPECT_EQ(sink.text(), "\x1b[2m[build:out]\x1b[0m x\n");
    sink.clear();
    (void)handle_build_stream_line(R"({"_tag":"error","error":"e"})", coloured, state);
    // An error label is bold (1) and red (31), with one reset ending both.
    EXPECT_EQ(sink.text(), "\x1b[1m\x1b[31m[build:error]\x1b[0m e\n");
}

// Counts the writes that reach it.
class CountingSink final : public output::Sink {
public:
    Step<void> write(std::string_view bytes) override {
        text.append(bytes);
        ++writes;
        return {};
    }
    bool is_terminal() const override { return false; }
    std::string text;
    int writes = 0;
};

TEST(BuildStream, TheLinesOfAPieceAreWrittenTogetherUpToAnErrorThatEndsIt) {
    // The \n inside the raw string is a JSON escape within one record, so the first record shows
    // two lines. The "\n" outside ends the record itself.
    const std::string body = R"({"_tag":"log","event":{"stream":"stdout","data":"a\nb"}})" "\n"
                             R"({"_tag":"log","event":{"stream":"stderr","data":"c"}})" "\n"
                             R"({"_tag":"error","error":"tsc exited with 2"})" "\n"
                             R"({"_tag":"log","event":{"stream":"stdout","data":"after"}})" "\n";
    struct Case {
        const char* name;
        std::string body;
        std::string shown;
        std::string error;
    };
    const Case cases[] = {
        {"an error line stops the stream, what came before it is shown", body,
         "[build:out] a\n[build:out] b\n[build:err] c\n[build:error] tsc exited with 2\n", "Worker build failed: tsc exited with 2"},
        {"the last line without its line feed is shown at the end",
         R"({"_tag":"log","event":{"stream":"stdout","data":"x"}})" "\n" R"({"_tag":"log","event":{"stream":"stdout","data":"y"}})",
         "[build:out] x\n[build:out] y\n", ""},
    };
    for (const auto& c : cases) {
        // Content-Length is taken from the body, so the reader meets a proper end of the reply
        // even where the last record has no line feed.
        testing::RawHttpServer server("HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nContent-Length: " +
                                      std::to_string(c.body.size()) + "\r\nConnection: close\r\n\r\n" + c.body);
        auto reply = api::HttpClient::build(MapEnv{}).send(api::Request("POST", server.base_url() + "/build"));
        ASSERT_TRUE(reply) << c.name;
        CountingSink sink;
        output::StyledStderr err{sink, true, false};
        BuildStreamState state{"Worker", std::nullopt};
        auto read = read_build_stream(*reply, err, state);
        EXPECT_EQ(sink.text, c.shown) << c.name;
        // The second body holds no result line and still reads without error: a missing result is
        // left to check_build_result.
        if (c.error.empty()) {
            EXPECT_TRUE(read) << c.name;
        } else {
            ASSERT_FALSE(read) << c.name;
            EXPECT_EQ(read.error().message(), c.error) << c.name;
        }
        // The body came in one piece (small enough for one read), save what
        // waited for its end.
        EXPECT_LE(sink.writes, c.error.empty() ? 2 : 1) << c.name;
    }
}

}  // namespace
}  // namespace lmr::commands::workers
