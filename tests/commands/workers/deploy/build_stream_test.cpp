// The build log: what each line shows, what it keeps, and how a body that
// arrives in pieces is cut into lines.
#include <gtest/gtest.h>

#include "commands/workers/deploy/build_stream.hpp"
#include "output/console.hpp"

namespace lmr::commands::workers {
namespace {

struct Shown {
    output::StringSink sink;
    output::StyledStderr err{sink, true, false};
};

TEST(BuildStream, LinesShowTheirLogAndKeepTheLastResult) {
    struct Case {
        const char* line;
        const char* shown;
    };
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
        EXPECT_TRUE(handle_build_stream_line(c.line, shown.err, state)) << c.line;
        EXPECT_EQ(shown.sink.text(), c.shown) << c.line;
        EXPECT_FALSE(state.result) << c.line;
    }

    Shown shown;
    BuildStreamState state{"Worker", std::nullopt};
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
    auto failed = handle_build_stream_line(R"({"_tag":"error","error":"tsc exited with 2"})", shown.err, state);
    ASSERT_FALSE(failed);
    EXPECT_EQ(shown.sink.text(), "[build:error] tsc exited with 2\n");
    EXPECT_EQ(failed.error().message(), "App build failed: tsc exited with 2");
    EXPECT_EQ(failed.error().hint(),
              "Run `lmr workers runs list` to see recent runs, or `lmr workers runs logs <run-id>` to view logs.");
    EXPECT_EQ(failed.error().exit_code(), 5);
    EXPECT_FALSE(failed.error().status());

    BuildStreamState none{"Worker", std::nullopt};
    EXPECT_EQ(check_build_result(none).error().message(), "Worker build failed.");
}

TEST(BuildStream, StylesOnlyWithColour) {
    output::StringSink sink;
    output::StyledStderr coloured{sink, false, false};
    BuildStreamState state{"Worker", std::nullopt};
    ASSERT_TRUE(handle_build_stream_line(R"({"_tag":"log","event":{"stream":"stdout","data":"x"}})", coloured, state));
    EXPECT_EQ(sink.text(), "\x1b[2m[build:out]\x1b[0m x\n");
    sink.clear();
    (void)handle_build_stream_line(R"({"_tag":"error","error":"e"})", coloured, state);
    EXPECT_EQ(sink.text(), "\x1b[1m\x1b[31m[build:error]\x1b[0m e\n");
}

}  // namespace
}  // namespace lmr::commands::workers
