/*
 * Checks how a request body is found among piped standard input, the `--data` option and inline
 * inputs, and what a user is told when that fails. Standard input is a fake that holds its text in
 * memory and counts reads, so a test can show that a source was left untouched. Results are
 * compared as an optional JSON value: an empty optional means no body was given, which is neither
 * an error nor a JSON null. The reader tests come first; the last test picks among bodies that are
 * already parsed.
 */
#include <gtest/gtest.h>

#include "commands/api/body_sources.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::api_command {
namespace {

using Body = std::optional<nlohmann::json>;

// Standard input holding `text`; counts how often it is read.
struct FakeStdin {
    std::string text;
    bool terminal = false;
    int reads = 0;

    // The closure keeps a pointer to this object, so the fake must outlive the source made from
    // it. Unlike a real pipe, a second read returns the whole text again.
    StdinSource source() {
        return StdinSource{terminal, [this]() -> Step<std::string> {
                               ++reads;
                               return text;
                           }};
    }
};

// Not marked as a terminal, so the reader goes on to the read and meets the error.
StdinSource broken_stdin() {
    return StdinSource{false, []() -> Step<std::string> { return std::unexpected(Cause("Bad file descriptor (os error 9)")); }};
}

TEST(StdinRequestJson, ReadsPipedJsonAndIgnoresTerminalsAndBlankInput) {
    // The text ends in U+3000, which JSON does not count as whitespace, so the reader has to trim
    // Unicode spaces before it parses.
    FakeStdin piped{" \n{\"a\":1}\n\u3000"};
    EXPECT_EQ(read_stdin_request_json(piped.source()).value(), Body(nlohmann::json{{"a", 1}}));

    // The text is valid JSON, so an empty result with zero reads must come from the terminal flag
    // and not from the content.
    FakeStdin terminal{"{\"a\":1}", true};
    EXPECT_EQ(read_stdin_request_json(terminal.source()).value(), Body());
    EXPECT_EQ(terminal.reads, 0);

    // The last three bytes are U+2003, an em space: input made up of Unicode blanks also counts as
    // no body rather than bad JSON.
    FakeStdin blank{" \t\r\n\xe2\x80\x83"};
    EXPECT_EQ(read_stdin_request_json(blank.source()).value(), Body());

    FakeStdin junk{"x"};
    auto bad = read_stdin_request_json(junk.source());
    EXPECT_EQ(bad.error().message(), "Invalid JSON from stdin");
    EXPECT_EQ(bad.error().kind(), CliError::Kind::Json);

    // A lone 0xE9 byte is not valid UTF-8, and it is reported as a failed read, not as invalid
    // JSON.
    FakeStdin latin1{"\"caf\xe9\""};
    EXPECT_EQ(read_stdin_request_json(latin1.source()).error().message(), "Failed to read request JSON from stdin");
    EXPECT_EQ(read_stdin_request_json(broken_stdin()).error().kind(), CliError::Kind::Io);
}

TEST(JsonInput, PrefersTheOptionTextAndFallsBackToPipedInput) {
    FakeStdin piped{"[1]"};
    EXPECT_EQ(read_json_input(std::string("  {}  "), piped.source()).value(), Body(nlohmann::json::object()));
    EXPECT_EQ(piped.reads, 0);
    // An empty option text still counts as given: it fails as JSON instead of falling back to the
    // pipe, which holds a valid array.
    EXPECT_EQ(read_json_input(std::string(""), piped.source()).error().message(), "Invalid JSON in --data");
    EXPECT_EQ(read_json_input(std::nullopt, piped.source()).value(), Body(nlohmann::json::array({1})));

    FakeStdin blank{"  "};
    EXPECT_EQ(read_json_input(std::nullopt, blank.source()).value(), Body());
    FakeStdin terminal{"[1]", true};
    EXPECT_EQ(read_json_input(std::nullopt, terminal.source()).value(), Body());
    FakeStdin junk{"nope"};
    EXPECT_EQ(read_json_input(std::nullopt, junk.source()).error().message(), "Invalid JSON from stdin");
    EXPECT_EQ(read_json_input(std::nullopt, broken_stdin()).error().message(), "Failed to read from stdin");
}

TEST(DataOption, ReadsTextFilesAndStandardInputWithTheirLabels) {
    testing::TempDir dir;
    const std::string body = dir.write("body.json", "{\"from\":\"file\"}").string();
    const std::string empty = dir.write("empty.json", " \n").string();
    FakeStdin piped{"{\"from\":\"stdin\"}"};

    // Without the option this reader gives no body, although the pipe holds JSON; the read count
    // below covers this call and the next two.
    EXPECT_EQ(read_data_option(std::nullopt, piped.source()).value(), Body());
    EXPECT_EQ(read_data_option(std::string("1"), piped.source()).value(), Body(1));
    EXPECT_EQ(read_data_option("@" + body, piped.source()).value(), Body(nlohmann::json{{"from", "file"}}));
    EXPECT_EQ(piped.reads, 0);
    // "@-" reads standard input even on a terminal.
    FakeStdin terminal{"{\"from\":\"stdin\"}", true};
    EXPECT_EQ(read_data_option(std::string("@-"), terminal.source()).value(), Body(nlohmann::json{{"from", "stdin"}}));

    struct Refusal {
        std::string data;
        std::string stdin_text;
        CliError::Kind kind;
        std::string message;
    };
    // The kind follows the stage that failed: Api for a blank value or a missing path, Json for
    // text that does not parse, Io for a source that cannot be read. The last row names a
    // directory, which exists but cannot be read as a file.
    const Refusal refusals[] = {
        {"", "", CliError::Kind::Api, "--data requires a valid JSON value."},
        {"@-", " ", CliError::Kind::Api, "--data @- requires a valid JSON value."},
        {"@" + empty, "", CliError::Kind::Api, "--data @" + empty + " requires a valid JSON value."},
        {"@", "", CliError::Kind::Api, "`--data @` is missing a file path."},
        {"x", "", CliError::Kind::Json, "Invalid JSON from --data"},
        {"@-", "{", CliError::Kind::Json, "Invalid JSON from --data @-"},
        {"@missing.json", "", CliError::Kind::Io, "Failed to read request JSON from missing.json"},
        {"@" + dir.path().string(), "", CliError::Kind::Io, "Failed to read request JSON from " + dir.path().string()},
    };
    for (const auto& r : refusals) {
        FakeStdin in{r.stdin_text};
        auto got = read_data_option(r.data, in.source());
        // Stops the test here on an unexpected success, since there would be no error to inspect
        // below.
        ASSERT_FALSE(got) << r.data;
        EXPECT_EQ(got.error().kind(), r.kind) << r.data;
        EXPECT_EQ(got.error().message(), r.message);
    }
    EXPECT_EQ(read_data_option(std::string(""), piped.source()).error().hint(),
              "Pass a JSON string such as `--data '{\"foo\":\"bar\"}'`, a file such as `--data @body.json`, or stdin with "
              "`--data @-`.");
    EXPECT_EQ(read_data_option(std::string("@-"), broken_stdin()).error().message(),
              "Failed to read request JSON from stdin for --data @-");

    // An endless input stops at the limit instead of exhausting memory.
    auto endless = read_data_option(std::string("@/dev/zero"), piped.source());
    ASSERT_FALSE(endless);
    EXPECT_EQ(endless.error().message(), "Failed to read request JSON from /dev/zero");
    // The message above has the same form as for a missing file, so the cause is what proves that
    // the limit ended the read.
    EXPECT_EQ(endless.error().cause().text(), "larger than the 64 MiB limit");
}

TEST(ChooseRequestBody, TakesTheOnlySourceAndRefusesTwo) {
    const nlohmann::json a = {{"a", 1}};
    EXPECT_EQ(choose_request_body({}, {}, {}).value(), Body());
    EXPECT_EQ(choose_request_body(a, {}, {}).value(), Body(a));
    EXPECT_EQ(choose_request_body({}, {}, a).value(), Body(a));
    // The arguments stand for stdin JSON, `--data` and inline inputs, in that order, and the
    // message names the filled ones in the same order. Equal values still conflict: the count of
    // sources matters, not their content.
    auto two = choose_request_body({}, a, a);
    EXPECT_EQ(two.error().message(), "Request body can come from only one source, but got: --data, inline body inputs.");
    EXPECT_EQ(two.error().hint(), "Use either `--data` or `path=value` / `path:=json` inputs, not both; implicit stdin is "
                                  "ignored when either is provided.");
    EXPECT_EQ(choose_request_body(a, a, a).error().message(),
              "Request body can come from only one source, but got: stdin JSON, --data, inline body inputs.");
}

}  // namespace
}  // namespace lmr::commands::api_command
