/*
 * Checks how inline request items such as `path=value` are sorted into body, headers and query,
 * and which words are refused. Most body cases sit in a table of items and expected text; a helper
 * folds the parser's result into one string, so that bodies and errors compare the same way.
 * Separate tests cover the limits on array index and key depth, where the input is built in code
 * or the size matters. The last two tests read headers and query pairs directly from the result.
 */
#include <gtest/gtest.h>

#include "commands/api/items.hpp"
#include "output/json_print.hpp"

namespace lmr::commands::api_command {
namespace {

// Items in order → the body sent (compact JSON), or the error message.
struct BodyCase {
    std::vector<std::string> items;
    std::string expected;
};

// GoogleTest finds this overload through the type's namespace and prints the items, instead of raw
// bytes, when it describes a case.
void PrintTo(const BodyCase& c, std::ostream* os) {
    for (const auto& item : c.items) *os << item << " ";
}

// Neither `no body` nor an `error: ` text is valid JSON, so they cannot be mistaken for a body.
// The compact text also fixes the key order: `b=2 a=1` comes out with `a` first.
std::string outcome(const std::vector<std::string>& items) {
    auto inputs = parse_inline_inputs(items);
    if (!inputs) return "error: " + inputs.error().message();
    if (!inputs->body) return "no body";
    return output::compact_json_value_text(*inputs->body).value();
}

class BodyItems : public ::testing::TestWithParam<BodyCase> {};

// Items apply from left to right. A later write to the same path replaces the earlier value, even
// an object, but stepping into a value of the wrong type fails: after `a=1`, `a[b]=2` finds a
// string. The first bad item decides the message, so `bad` is reported and `worse=x:=y` is not.
TEST_P(BodyItems, BuildTheBodyOrFailWithTheFirstItemError) { EXPECT_EQ(outcome(GetParam().items), GetParam().expected); }

// `outcome` adds the `error: ` part; the rest is how the parser's own message begins.
const std::string kPrefix = "error: Failed to parse inline request input: ";

// Dots and brackets both step into a value, and a number selects an array index, with gaps filled
// by null: `items[2]=x` gives two nulls and then x. Empty brackets append. Digits end a dotted
// segment, so `a.0b=1` is index 0 of `a`, then key `b`. Inside brackets a dot is literal, and a
// backslash escapes nothing: `a\.b` is key `a\`, then `b`. The plain `=` form refuses
// `time=12:30`, while the JSON form takes the same text in quotes.
INSTANTIATE_TEST_SUITE_P(
    Table, BodyItems,
    ::testing::Values(
        BodyCase{{}, "no body"}, BodyCase{{"title=Hello"}, R"({"title":"Hello"})"},
        BodyCase{{"count:=3", "done:=true"}, R"({"count":3,"done":true})"}, BodyCase{{"count:=3 "}, R"({"count":3})"},
        BodyCase{{"parent[page_id]=abc"}, R"({"parent":{"page_id":"abc"}})"},
        BodyCase{{"parent.page_id=abc"}, R"({"parent":{"page_id":"abc"}})"},
        BodyCase{{"tags[]=a", "tags[]=b"}, R"({"tags":["a","b"]})"}, BodyCase{{"items[2]=x"}, R"({"items":[null,null,"x"]})"},
        BodyCase{{"items[1]=x", "items[]=y"}, R"({"items":[null,"x","y"]})"}, BodyCase{{"items.0=x"}, R"({"items":["x"]})"},
        BodyCase{{"a.0b=1"}, R"({"a":[{"b":"1"}]})"}, BodyCase{{"0=x"}, R"(["x"])"}, BodyCase{{"[]=x"}, R"(["x"])"},
        BodyCase{{"[x.y]=1"}, R"({"x.y":"1"})"}, BodyCase{{"a\\.b=1"}, R"({"a\\":{"b":"1"}})"},
        BodyCase{{"a=1", "a=2"}, R"({"a":"2"})"}, BodyCase{{"a[b]=1", "a:=5"}, R"({"a":5})"},
        BodyCase{{"b=2", "a=1"}, R"({"a":"1","b":"2"})"}, BodyCase{{"empty="}, R"({"empty":""})"},
        BodyCase{{"caf\xc3\xa9[\xe2\x9c\x94]=x"}, "{\"caf\xc3\xa9\":{\"\xe2\x9c\x94\":\"x\"}}"},
        BodyCase{{"children[][paragraph][rich_text][0][text][content]=Hello"},
                 R"({"children":[{"paragraph":{"rich_text":[{"text":{"content":"Hello"}}]}}]})"},
        BodyCase{{"time=12:30"}, kPrefix + "unexpected input: time=12:30"},
        BodyCase{{"time:=\"12:30\""}, R"({"time":"12:30"})"},
        BodyCase{{"a=x:=y"}, kPrefix + "unexpected input: a=x:=y"}, BodyCase{{"a.=1"}, kPrefix + "unexpected input: a.=1"},
        BodyCase{{"a..b=1"}, kPrefix + "unexpected input: a..b=1"}, BodyCase{{"a[b=1"}, kPrefix + "unexpected input: a[b=1"},
        BodyCase{{"=v"}, kPrefix + "unexpected input: =v"}, BodyCase{{":=1"}, kPrefix + "unexpected input: :=1"},
        BodyCase{{""}, kPrefix + "unexpected input: "}, BodyCase{{"plain"}, kPrefix + "unexpected input: plain"},
        BodyCase{{"a=1", "a[b]=2"}, kPrefix + "attempted to access key of non-object (string): \"1\""},
        BodyCase{{"a:=[1]", "a[x]=2"}, kPrefix + "attempted to access key of non-object (array): [1]"},
        BodyCase{{"a:={}", "a[0]=1"}, kPrefix + "attempted to access index of non-array (object): {}"},
        BodyCase{{"a:=1", "a[]=2"}, kPrefix + "attempted to access end of non-array (number): 1"},
        BodyCase{{"ok=1", "bad", "worse=x:=y"}, kPrefix + "unexpected input: bad"},
        BodyCase{{"items[10001]=x"}, kPrefix + "array index too large in items[10001]=x (at most 10000)"},
        BodyCase{{"items[99999999999999999999999]=x"},
                 kPrefix + "array index too large in items[99999999999999999999999]=x (at most 10000)"}));

TEST(BodyItems, RefuseAnInvalidJsonValueWithTheReadersReason) {
    // Trailing text and an empty value both fail, though the table accepts `3` with a trailing
    // space. Just the start is compared, because the reason after the colon is the JSON reader's
    // wording.
    for (std::string item : {"count:=3 4", "count:="}) {
        std::string got = outcome({item});
        EXPECT_TRUE(got.starts_with(kPrefix + "invalid JSON value in " + item + ": ")) << got;
    }
}

TEST(BodyItems, GrowArraysUpToTheIndexLimit) {
    auto inputs = parse_inline_inputs(std::vector<std::string>{"items[10000]:=1"});
    ASSERT_TRUE(inputs);
    // Index 10000 is the last one accepted, and it needs 10001 elements, counted from zero; the
    // table shows 10001 refused.
    EXPECT_EQ((*inputs->body)["items"].size(), 10001u);
}

TEST(BodyItems, RefuseAKeyPathDeeperThanTheLimit) {
    std::string deep;
    // Each pair of brackets is one segment, so this path sits exactly at the limit and is
    // accepted; one more pair is refused.
    for (std::size_t i = 0; i < kMaxKeyPathSegments; ++i) deep += "[]";
    EXPECT_TRUE(parse_inline_inputs(std::vector<std::string>{deep + "=x"}).has_value());
    std::string too_deep = deep + "[]=x";
    EXPECT_EQ(outcome({too_deep}), kPrefix + "key path too deep in " + too_deep + " (at most 128 segments)");
    // One word of many thousand segments ends quickly with the same error.
    std::string huge(60000, '[');
    // Turns every second character into a closing bracket: 60000 characters make 30000 segments.
    for (std::size_t i = 1; i < huge.size(); i += 2) huge[i] = ']';
    EXPECT_TRUE(outcome({huge + "=x"}).starts_with(kPrefix + "key path too deep in "));
}

TEST(RequestItems, SplitHeadersAndQueryPairsInOrder) {
    std::vector<std::string> items = {"X-Trace:on", "X-Empty:", "X-Space: v", "Authorization:Basic=abc", "page_size==10",
                                      "filter==a==b", "X-A:b==c", "X-Trace:again"};
    auto inputs = parse_inline_inputs(items);
    ASSERT_TRUE(inputs) << inputs.error().message();
    // The first colon splits a header, so `Authorization:Basic=abc` keeps its equals sign, and the
    // space after a colon stays in the value. The repeated X-Trace remains as two entries.
    NameValues headers = {{"X-Trace", "on"}, {"X-Empty", ""}, {"X-Space", " v"}, {"Authorization", "Basic=abc"}, {"X-Trace", "again"}};
    // A double equals sign outranks an earlier colon: `X-A:b==c` is a query pair named `X-A:b`.
    // The split is at the first one, so `filter` gets `a==b`.
    NameValues query = {{"page_size", "10"}, {"filter", "a==b"}, {"X-A:b", "c"}};
    EXPECT_EQ(inputs->headers, headers);
    EXPECT_EQ(inputs->query, query);
    EXPECT_FALSE(inputs->body);

    // A single equals sign before the double one, an empty name and a space in a header name are
    // all refused.
    for (std::string bad : {"a=b==c", "==x", "X Y:z", ":v"}) {
        auto refused = parse_inline_inputs(std::vector<std::string>{bad});
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().message(), "Failed to parse inline request input: unexpected input: " + bad);
        EXPECT_EQ(refused.error().hint(), "Use `Header:Value`, `name==value`, `path=value`, or `path:=json`.");
        EXPECT_EQ(refused.error().exit_code(), 5);
        // There is no HTTP status because the items fail before any request is sent.
        EXPECT_FALSE(refused.error().status());
    }
}

TEST(RequestItems, RefuseTheHeadersThatFrameTheRequest) {
    // These headers tell the receiver where the request ends or which host it is for, so a user's
    // value could contradict the request itself. The mixed spellings show that case does not
    // matter.
    for (std::string framing : {"Content-Length:0", "content-length:12", "Transfer-Encoding:chunked", "HOST:elsewhere"}) {
        auto refused = parse_inline_inputs(std::vector<std::string>{"a=1", framing});
        ASSERT_FALSE(refused) << framing;
        // The message repeats the name as typed, so `HOST:elsewhere` is reported as HOST.
        std::string name = framing.substr(0, framing.find(':'));
        EXPECT_EQ(refused.error().message(), "Failed to parse inline request input: the header " + name +
                                                 " is set by the client from the request itself: " + framing);
        EXPECT_EQ(refused.error().exit_code(), 5);
    }
    // A look-alike name is an ordinary header.
    EXPECT_TRUE(parse_inline_inputs(std::vector<std::string>{"X-Content-Length:0", "Hosts:1"}));
}

}  // namespace
}  // namespace lmr::commands::api_command
