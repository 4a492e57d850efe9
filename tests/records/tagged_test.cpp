// Tagged replies: the tag anywhere, the array form, and which failures carry
// a position (first pass) and which do not (second pass).
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "records/login.hpp"
#include "records/stream_lines.hpp"
#include "records/value_access.hpp"

namespace lmr::records {
namespace {

// `expected` holds either "ok" or the complete error message, position included, so a row also
// pins whether a failure names a line and column.
struct Case {
    std::string json;
    std::string expected;
};

// T is named at the call and is not deduced, since the table holds only text. Rows are
// independent: a mismatch is recorded with its input and the loop goes on, so one run shows each
// row that fails.
template <class T>
void expect_all(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        auto r = read<T>(c.json);
        // Only success is compared here, not the values read; tests that care about members read a
        // line again and look inside the variant.
        EXPECT_EQ(r ? "ok" : r.error().message, c.expected) << "input: " << c.json;
    }
}

// Object members may come in any order and unknown ones are skipped, but skipped text must still
// be valid JSON: in `{"status":"pending","x":[}` the stray brace is byte 26, and the error names
// it. Tag names and tag values match exactly, so `Status` counts as missing and ` pending` as
// unknown.
TEST(TaggedReplies, LoginRedemption) {
    // Columns count from 1 and point at the byte where reading stopped. `{"status":"pending"}` is
    // 20 bytes long, so after the space the second object starts at column 22. A repeated tag is
    // reported at the closing quote of its second key: 19 bytes up to the first value, a comma,
    // then 8 bytes of key give column 28. In the array form the tag is not counted in the lengths,
    // so `["confirmed","t"]` has length 1 out of 3.
    expect_all<LoginRedeemResponse>({
        {"", "EOF while parsing a value at line 1 column 0"},
        {"null", "invalid type: null, expected internally tagged enum LoginRedeemResponse at line 1 column 4"},
        {R"("pending")", "invalid type: string \"pending\", expected internally tagged enum LoginRedeemResponse at line 1 column 9"},
        {R"({"status":"pending","token":"t","x":{},"n":1})", "ok"},
        {R"({"status":"expired"})", "ok"},
        {"{\"status\":\"pending\"}\n", "ok"},
        {R"({"status":"pending"} {})", "trailing characters at line 1 column 22"},
        {R"({"Status":"pending"})", "missing field `status` at line 1 column 20"},
        {R"({"status":"pending","status":"pending"})", "duplicate field `status` at line 1 column 28"},
        {R"({"status":1})", "invalid type: integer `1`, expected variant identifier at line 1 column 11"},
        {R"({"status":"Pending"})", "unknown variant `Pending`, expected one of `pending`, `confirmed`, `expired` at line 1 column 19"},
        {R"({"status":" pending"})", "unknown variant ` pending`, expected one of `pending`, `confirmed`, `expired` at line 1 column 20"},
        {R"({"token":"t","spaceId":"s","spaceName":"n","status":"confirmed"})", "ok"},
        {R"({"status":"confirmed","token":"t","spaceId":"s","spaceName":"n","extra":[1]})", "ok"},
        {R"({"status":"confirmed","token":"t","spaceName":"n"})", "missing field `spaceId`"},
        {R"({"status":"confirmed","token":"t","spaceId":"s","spaceName":null})", "invalid type: null, expected a string"},
        {R"({"status":"confirmed","token":"t","token":"u","spaceId":"s","spaceName":""})", "duplicate field `token`"},
        {R"(["confirmed","t","s","n"])", "ok"},
        {R"(["pending"])", "ok"},
        {R"([])", "missing field `status` at line 1 column 2"},
        {R"(["pending",1])", "invalid length 1, expected 0 elements in sequence"},
        {R"(["confirmed","t"])", "invalid length 1, expected struct variant LoginRedeemResponse::Confirmed with 3 elements"},
        {R"(["confirmed","t","s","n","x"])", "invalid length 4, expected 3 elements in sequence"},
        {R"({"status":"pending","x":[})", "expected value at line 1 column 26"},
    });
    // The rows above prove only that the array form is accepted. This one shows that the elements
    // after the tag fill token, space ID and space name in that order, which swapped fields of the
    // same string type would otherwise hide.
    auto confirmed = read<LoginRedeemResponse>(R"(["confirmed","tok","space","Name"])");
    ASSERT_TRUE(confirmed);
    // `std::get` throws when another alternative is held, so a wrong variant ends the test here.
    // The reference points into `confirmed`, which has to stay alive for the checks below.
    const auto& c = std::get<LoginRedeemResponse::Confirmed>(confirmed->value);
    EXPECT_EQ(c.token, "tok");
    EXPECT_EQ(c.space_id, "space");
    EXPECT_EQ(c.space_name, "Name");
}

// The payload of these lines is itself a record, so it has both an object and an array form, and
// its failures carry no position, like other failures past the tag. Object and array forms differ
// on absent members: `{"ok": true}` is accepted without `runId`, but `[true]` is refused with
// length 1 because the array needs both elements.
TEST(TaggedReplies, BuildAndExecLines) {
    expect_all<BuildStreamLine>({
        {R"({"_tag": "log", "event": {"stream": "stderr", "data": "x\n"}})", "ok"},
        {R"({"event": {"data": "d", "stream": "s"}, "_tag": "log"})", "ok"},
        {R"({"_tag": "result", "result": {"ok": true}})", "ok"},
        {R"({"_tag": "result", "result": {"ok": true, "runId": null}})", "ok"},
        {R"({"_tag": "result", "result": {"ok": 1}})", "invalid type: integer `1`, expected a boolean"},
        {R"({"_tag": "result", "result": null})", "invalid type: null, expected struct BuildResult"},
        {R"({"_tag": "result", "result": 5})", "invalid type: integer `5`, expected struct BuildResult"},
        {R"({"_tag": "result"})", "missing field `result`"},
        {R"({"_tag": "cancelled"})", "unknown variant `cancelled`, expected one of `log`, `result`, `error` at line 1 column 20"},
        {R"({"_tag": "Log"})", "unknown variant `Log`, expected one of `log`, `result`, `error` at line 1 column 14"},
        {R"({"_tag": "error", "error": "boom", "code": 7})", "ok"},
        {R"(["log", ["stdout", "hi"]])", "ok"},
        {R"(["log"])", "invalid length 0, expected struct variant BuildStreamLine::Log with 1 element"},
        {R"(["log", ["a", "b"], 1])", "invalid length 2, expected 1 element in sequence"},
        {R"(["result", [true]])", "invalid length 1, expected struct BuildResult with 2 elements"},
        {R"(["result", [true, null, 3]])", "invalid length 3, expected 2 elements in sequence"},
        {R"({"_tag": "log", "event": {"stream": "s", "stream": "s", "data": ""}})", "duplicate field `stream`"},
        {R"({"_tag": "log", "event": {"stream": "s"}})", "missing field `data`"},
        {R"({"_tag": "log", "_tag": "log"})", "duplicate field `_tag` at line 1 column 22"},
        {R"(5)", "invalid type: integer `5`, expected internally tagged enum BuildStreamLine at line 1 column 1"},
    });
    // Unlike a build result, the result of an exec line is a free value: null is accepted as a
    // value, while a missing `result` member is still an error. The two must not be merged into
    // one "absent" case.
    expect_all<ExecStreamLine>({
        {R"({"_tag": "result", "result": null})", "ok"},
        {R"({"_tag": "result"})", "missing field `result`"},
        {R"(["log", {"stream": "s", "data": 1}])", "invalid type: integer `1`, expected a string"},
        {R"(5)", "invalid type: integer `5`, expected internally tagged enum ExecStreamLine at line 1 column 1"},
    });

    // With the tag last, the event is met before the variant is known, so its content has to be
    // kept until the tag turns up. The members inside the event are also swapped, to show that
    // they are matched by key.
    auto log = read<BuildStreamLine>(R"({"event": {"data": "x\n", "stream": "stderr"}, "_tag": "log"})");
    ASSERT_TRUE(log);
    const auto& event = std::get<BuildStreamLine::Log>(log->value).event;
    EXPECT_EQ(event.stream, "stderr");
    EXPECT_EQ(event.data, "x\n");
    // A repeated key inside a free value is no error, unlike one in a record: the last `b` wins,
    // so 3 replaces 1, and the keys are written in sorted order.
    auto result = read<ExecStreamLine>(R"({"result": {"b": 1, "a": 2, "b": 3}, "_tag": "result"})");
    ASSERT_TRUE(result);
    EXPECT_EQ(*compact_value_text(std::get<ExecStreamLine::Result>(result->value).result.root()), R"({"a":2,"b":3})");
}

TEST(TaggedReplies, LogLinesReadInPlaceReadAsWhole) {
    // The usual form of a log line is read in place; every other line is
    // left to the whole reading. What is read in place is what that gives.
    struct InPlace {
        std::string line;
        // False covers two kinds of line: valid ones of another shape, such as swapped or extra
        // members, and broken ones, such as a cut string or a raw escape byte. The in-place
        // reading does not tell them apart; it gives no value for either.
        bool in_place;
    };
    const std::vector<InPlace> cases = {
        {R"({"_tag":"log","event":{"stream":"stdout","data":"hello"}})", true},
        {R"({"_tag":"log","event":{"stream":"stderr","data":""}})", true},
        {" { \"_tag\" : \"log\" ,\t\"event\" : { \"stream\" : \"stderr\" , \"data\" : \"x\" } } \r\n", true},
        {R"({"_tag":"log","event":{"stream":"std\u0065rr","data":"a\tb\"\u00e9\ud83d\ude00\\"}})", true},
        {"{\"_tag\":\"log\",\"event\":{\"stream\":\"x\",\"data\":\"caf\xC3\xA9 \x7F\"}}", true},
        {R"({"_tag":"l\u006fg","event":{"stream":"stdout","data":"x"}})", true},
        {R"({"event":{"stream":"stdout","data":"x"},"_tag":"log"})", false},
        {R"({"_tag":"log","event":{"data":"x","stream":"stderr"}})", false},
        {R"({"_tag":"log","event":{"stream":"stdout","data":"x","more":1}})", false},
        {R"({"_tag":"log","event":{"stream":"stdout","data":"x"},"more":1})", false},
        {R"({"_tag":"log","event":{"stream":"stdout","data":"x","data":"y"}})", false},
        {R"({"_tag":"log","event":{"stream":"stdout","data":1}})", false},
        {R"({"_tag":"log","event":{"stream":null,"data":"x"}})", false},
        {R"({"_tag":"log","event":{"stream":"stdout","data":"x"}}})", false},
        {R"({"_tag":"log","event":{"stream":"stdout","data":"x"}} x)", false},
        {R"({"_tag":"log","event":{"stream":"stdout","data":"x)", false},
        {"{\"_tag\":\"log\",\"event\":{\"stream\":\"stdout\",\"data\":\"\xFF\"}}", false},
        {"{\"_tag\":\"log\",\"event\":{\"stream\":\"stdout\",\"data\":\"a\x1B[2J\"}}", false},
        {R"({"_tag":"result","result":{"ok":true}})", false},
        {R"(["log",["stdout","x"]])", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // Each row gets its own reader, so the attempt starts at the first byte of its line.
        JsonReader reader(c.line, Source::Text);
        auto in_place = read_log_line_view(reader);
        EXPECT_EQ(in_place.has_value(), c.in_place) << c.line;
        // A refused line has nothing to compare, and some of these lines are not valid JSON at
        // all, so the whole reading is not asked about them.
        if (!in_place) continue;
        auto whole = read<BuildStreamLine>(c.line);
        ASSERT_TRUE(whole) << c.line;
        const auto* log = std::get_if<BuildStreamLine::Log>(&whole->value);
        ASSERT_TRUE(log) << c.line;
        EXPECT_EQ(in_place->from_stderr, log->event.stream == "stderr") << c.line;
        EXPECT_EQ(in_place->data, log->event.data) << c.line;
    }
}

}  // namespace
}  // namespace lmr::records
