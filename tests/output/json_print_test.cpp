/*
 * Checks how values become output: the mode the flags select, the exact JSON text, how that text
 * is split into writes, and the error each kind of failure gives. json_value_text builds the whole
 * text in memory and serves as the reference for what write_json_value streams into a sink.
 * StringSink collects text, CountingSink keeps the writes apart and can refuse them, and FdSink on
 * a ClosedPipe meets a real system error. A value that cannot be serialised gives a Json error
 * with the caller's message, while a failed write gives an Io error with a fixed one.
 */
#include "output/json_print.hpp"

#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "output/console.hpp"
#include "output/mode.hpp"
#include "output/table.hpp"

namespace lmr::output {
namespace {

using nlohmann::json;

// The arguments are the JSON flag, the plain flag and whether output is a terminal. With neither
// flag set, a terminal gets Human and anything else Plain.
TEST(OutputModeChoice, JsonWinsThenPlainThenTheTerminal) {
    EXPECT_EQ(output_mode_from_flags(true, true, true), OutputMode::Json);
    EXPECT_EQ(output_mode_from_flags(false, true, true), OutputMode::Plain);
    EXPECT_EQ(output_mode_from_flags(false, false, true), OutputMode::Human);
    EXPECT_EQ(output_mode_from_flags(false, false, false), OutputMode::Plain);
}

TEST(JsonValueText, KeysInByteOrderTwoSpacesRawUtf8) {
    json value = json::parse(R"({"b": 1, "a": {"z": [], "\u00e9": {}, "B": [1, 2.5, null]}, "A": "tab\tquote\"back\\ctl\u0001\u001f"})");
    auto text = json_value_text(value);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "{\n"
              "  \"A\": \"tab\\tquote\\\"back\\\\ctl\\u0001\\u001f\",\n"
              "  \"a\": {\n"
              "    \"B\": [\n"
              "      1,\n"
              "      2.5,\n"
              "      null\n"
              "    ],\n"
              "    \"z\": [],\n"
              "    \"\u00e9\": {}\n"
              "  },\n"
              "  \"b\": 1\n"
              "}");
}

TEST(JsonPrinting, OneWriteWithALineFeed) {
    StringSink out, err;
    MapEnv env;
    Console console{out, err, false, env};
    ASSERT_TRUE(print_json_value(console, json::object(), "Failed to serialize whoami response"));
    ASSERT_TRUE(print_json_value(console, json::array(), "x"));
    EXPECT_EQ(out.text(), "{}\n[]\n");
}

// The byte 0xFF never occurs in UTF-8, so serialising fails. The value is small enough that
// nothing has left the buffer by then.
TEST(JsonPrinting, UnserialisableValueWritesNothing) {
    StringSink out;
    auto r = write_json_value(out, json("bad \xff byte"), "Failed to serialize auth token");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), CliError::Kind::Json);
    EXPECT_EQ(r.error().display(), "Failed to serialize auth token");
    EXPECT_FALSE(r.error().cause().empty());
    EXPECT_EQ(out.text(), "");
}

// Records every write it is given; fails from the `fail_from`-th on.
class CountingSink final : public Sink {
public:
    // Only accepted writes are counted: with `fail_from` 1 the first succeeds and later ones fail,
    // leaving one record. The text is copied because the view may point into a buffer the writer
    // reuses.
    Step<void> write(std::string_view text) override {
        if (writes.size() >= fail_from) return std::unexpected(Cause("Broken pipe (os error 32)"));
        writes.emplace_back(text);
        return {};
    }
    bool is_terminal() const override { return false; }
    std::vector<std::string> writes;
    std::size_t fail_from = SIZE_MAX;
};

TEST(JsonPrinting, LargeOutputLeavesInBlocksAsItIsProduced) {
    json many = json::array();
    for (int i = 0; i < 20000; ++i) many.push_back({{"name", "worker " + std::to_string(i)}, {"size", i}});
    auto whole = json_value_text(many);
    ASSERT_TRUE(whole);

    CountingSink out;
    ASSERT_TRUE(write_json_value(out, many, "x"));
    ASSERT_GT(out.writes.size(), 3u);
    std::string joined;
    for (std::size_t i = 0; i < out.writes.size(); ++i) {
        // The last write carries whatever is left and may be shorter, so the size limits apply
        // only to those before it.
        if (i + 1 < out.writes.size()) {
            EXPECT_GE(out.writes[i].size(), JsonWriter::kBlock);
            EXPECT_LT(out.writes[i].size(), JsonWriter::kBlock + 256);
        }
        joined += out.writes[i];
    }
    // No byte may be lost or repeated where two blocks meet.
    EXPECT_EQ(joined, *whole + "\n");

    // A write that fails stops the stream: nothing more is attempted.
    CountingSink broken;
    broken.fail_from = 1;
    auto r = write_json_value(broken, many, "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), CliError::Kind::Io);
    EXPECT_EQ(r.error().display(), "Failed to write JSON output");
    EXPECT_EQ(broken.writes.size(), 1u);

    // A string that cannot be written stops the output where it stands.
    many.push_back("bad \xff byte");
    // Stands behind the bad string, so finding it in the output would mean that writing went on.
    // Earlier blocks have already left, unlike with a small value.
    many.push_back("after");
    CountingSink cut;
    r = write_json_value(cut, many, "Failed to serialize");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), CliError::Kind::Json);
    ASSERT_FALSE(cut.writes.empty());
    EXPECT_EQ(cut.writes.back().find("after"), std::string::npos);
}

// Streamed in blocks or written whole, JSON reaches a terminal with its C1
// controls escaped and reads back the same; a pipe gets the bytes as they are.
TEST(JsonPrinting, C1ControlsEscapedOnATerminalOnly) {
    json many = json::array();
    // One control sits in the key and one in the value, since both must be escaped.
    for (int i = 0; i < 20000; ++i) many.push_back({{"name\u0085", "worker \u009b" + std::to_string(i)}});
    auto whole = json_value_text(many);
    ASSERT_TRUE(whole);
    // Takes its argument by value because escape_c1_controls edits in place and `whole` is needed
    // again.
    const auto escaped = [](std::string text) {
        escape_c1_controls(text);
        return text;
    };
    for (bool terminal : {false, true}) {
        StringSink streamed{terminal}, written{terminal};
        ASSERT_TRUE(write_json_value(streamed, many, "x"));
        ASSERT_TRUE(write_json_text(written, json_value_text(many), "x"));
        for (const StringSink* sink : {&streamed, &written}) {
            EXPECT_EQ(sink->text(), terminal ? escaped(*whole + "\n") : *whole + "\n");
            EXPECT_EQ(json::parse(sink->text()), many);
        }
    }
    EXPECT_NE(escaped(*whole).find(R"("name\u0085": "worker \u009b19999")"), std::string::npos);
}

// A pipe whose reader has gone, as when `lmr … | head -0` ends early.
struct ClosedPipe {
    ClosedPipe() {
        // By default SIGPIPE would end the test process at the first write. Ignored, it lets the
        // write fail with EPIPE. The setting is process-wide and stays after the pipe is gone.
        std::signal(SIGPIPE, SIG_IGN);
        int fds[2];
        if (::pipe(fds) == 0) {
            ::close(fds[0]);
            write_end = fds[1];
        }
    }
    ~ClosedPipe() { ::close(write_end); }
    // Stays -1 when the pipe could not be made, which a test can check before writing.
    int write_end = -1;
};

TEST(JsonPrinting, ClosedStdoutIsAnIoErrorWithExitCodeOne) {
    ClosedPipe pipe;
    ASSERT_GE(pipe.write_end, 0);
    FdSink out(pipe.write_end);
    auto r = write_json_value(out, json{{"ok", true}}, "unused");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), CliError::Kind::Io);
    EXPECT_EQ(r.error().display(), "Failed to write JSON output");
    EXPECT_NE(r.error().cause().text().find("Broken pipe"), std::string::npos);
    EXPECT_EQ(r.error().exit_code(), 1);

    // The same broken pipe through a plain table: the status is again 1, but the message does not
    // mention JSON.
    Table table({"ID"});
    table.add_row({"x"});
    auto t = table.print(out, OutputMode::Plain);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().display(), "Failed to write output");
    EXPECT_EQ(t.error().exit_code(), 1);
}

TEST(TabrixStatus, EachMode) {
    const std::pair<OutputMode, std::string> cases[] = {
        {OutputMode::Human, "Status  ready\n"},
        {OutputMode::Plain, "ready\n"},
        {OutputMode::Json, "{\n  \"status\": \"ready\"\n}\n"},
    };
    for (const auto& [mode, expected] : cases) {
        StringSink out;
        ASSERT_TRUE(print_tabrix_status(out, "ready", mode));
        EXPECT_EQ(out.text(), expected);
    }
    // The mode decides the message of a failed write as well as the format.
    ClosedPipe pipe;
    FdSink closed(pipe.write_end);
    EXPECT_EQ(print_tabrix_status(closed, "failed", OutputMode::Human).error().display(), "Failed to write output");
    EXPECT_EQ(print_tabrix_status(closed, "failed", OutputMode::Json).error().display(), "Failed to write JSON output");
}

}  // namespace
}  // namespace lmr::output
