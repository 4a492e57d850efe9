// The compact form of untyped values: what it keeps (key order, repeated
// keys, number forms, decoded strings) and that printing it streams the same
// text the in-memory writer gives.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "output/console.hpp"
#include "output/json_writer.hpp"
#include "records/print.hpp"
#include "records/value.hpp"

namespace lmr::records {
namespace {

// Reads JSON texts into compact values and checks what comes back: the text written out again, the
// kinds and numbers of elements, or the error message with its line and column. Short rows go
// through read_and_write, which ends in compact_text; larger texts are also parsed with
// nlohmann::json, whose sorted, keep-last objects give the expected output. The reader takes its
// text as an rvalue, so a test that needs the text afterwards hands over a copy. The last test
// compares output streamed through a console with text built whole in memory.
std::string compact_text(const Value& value) {
    output::JsonWriter w(output::JsonWriter::Style::Compact);
    write(w, value);
    return *std::move(w).finish();
}

// Folds both outcomes into one string, so a table row can expect either JSON or a failure: a
// refused read gives `error: ` and the reader's message, an accepted one gives the value written
// back.
std::string read_and_write(std::string text, RepeatedKeys repeated = RepeatedKeys::Refuse) {
    auto value = read_compact_value(std::move(text), repeated);
    if (!value) return "error: " + value.error().message;
    return compact_text(*value);
}

TEST(CompactValue, KeepsTheRulesOfUntypedValues) {
    struct Case {
        const char* input;
        RepeatedKeys repeated;
        const char* expected;
    };
    const Case cases[] = {
        {R"({"b":1,"a":{"z":[],"é":{},"B":[1,2.5,null]},"A":true})", RepeatedKeys::Refuse,
         R"({"A":true,"a":{"B":[1,2.5,null],"z":[],"é":{}},"b":1})"},
        {R"({"k":1,"j":2,"k":3})", RepeatedKeys::KeepLast, R"({"j":2,"k":3})"},
        {R"({"k":1,"j":2,"k":3})", RepeatedKeys::Refuse, "error: duplicate key `k` at line 1 column 16"},
        {R"({"k":1,"\u006b":2})", RepeatedKeys::Refuse, "error: duplicate key `k` at line 1 column 15"},
        {R"({"\u006b":1,"k":2,"\u006b":[3]})", RepeatedKeys::KeepLast, R"({"k":[3]})"},
        {"[18446744073709551615,-9223372036854775808,-0,0.0,1e2,-1.5e-7,1152921504606846976]", RepeatedKeys::Refuse,
         "[18446744073709551615,-9223372036854775808,-0,0.0,100.0,-1.5e-7,1152921504606846976]"},
        // Zero keeps its sign, as an integer and as a float.
        {R"({"a":-0,"b":[-0.0,-0e5,-0E-3,-0.000],"c":0,"d":0.0})", RepeatedKeys::Refuse,
         R"({"a":-0,"b":[-0.0,-0.0,-0.0,-0.0],"c":0,"d":0.0})"},
        {"[268435455,268435456,-268435455,-268435456]", RepeatedKeys::Refuse,
         "[268435455,268435456,-268435455,-268435456]"},
        {R"({"a":1,"a":2,"b":3})", RepeatedKeys::KeepLast, R"({"a":2,"b":3})"},
        {R"([{"b":1,"a":2},{"b":3,"\u0061":4,"a":5},{"a":6,"b":7}])", RepeatedKeys::KeepLast,
         R"([{"a":2,"b":1},{"a":5,"b":3},{"a":6,"b":7}])"},
        {"[18446744073709551616]", RepeatedKeys::Refuse, "error: number out of range at line 1 column 21"},
        {"[-9223372036854775809]", RepeatedKeys::Refuse, "error: number out of range at line 1 column 21"},
        {"1e400", RepeatedKeys::Refuse, "error: number out of range at line 1 column 5"},
        {R"(["a\nb\"c\u0001\ud83d\ude00", "plain", ""])", RepeatedKeys::Refuse, R"(["a\nb\"c\u0001😀","plain",""])"},
        {" \n{} ", RepeatedKeys::Refuse, "{}"},
        {"[1,]", RepeatedKeys::Refuse, "error: trailing comma at line 1 column 4"},
        {"{\"a\":1} x", RepeatedKeys::Refuse, "error: trailing characters at line 1 column 9"},
        {"", RepeatedKeys::Refuse, "error: EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(read_and_write(c.input, c.repeated), c.expected);
    }
}

TEST(CompactValue, LargeObjectsFindRepeatedKeysAndSortByBytes) {
    std::string text = "{";
    // Keys go in from k99 down to k0, so a reader that merely kept the order of the text would
    // fail the sorted check below.
    for (int i = 99; i >= 0; --i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    std::string refused = text + "\"k7\":0}";
    text += "\"k\\u0037\":\"last\"}";
    // The text ends in `"k7":0}`. Its last three bytes are the colon, the zero and the brace, so
    // size minus 3 is the column of the quote that closes the repeated key.
    EXPECT_EQ(read_and_write(refused), "error: duplicate key `k7` at line 1 column " + std::to_string(refused.size() - 3));
    auto value = read_compact_value(std::string(text), RepeatedKeys::KeepLast);
    ASSERT_TRUE(value);
    // 101 members were written, but the escaped `k7` at the end replaces the earlier one rather
    // than adding to the count.
    EXPECT_EQ(value->root().size(), 100u);
    std::vector<std::string> keys;
    value->root().for_each_member([&](std::string_view key, Value::Ref member) {
        keys.emplace_back(key);
        if (key == "k7") {
            EXPECT_EQ(member.string(), "last");
        }
    });
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(keys.front(), "k0");
    EXPECT_EQ(keys[1], "k1");
    // Order is by bytes and not by number: k10 comes before k2 because `1` sorts below `2`.
    EXPECT_EQ(keys[2], "k10");
}

// Records repeat their keys, which are kept once; a text of very many
// distinct keys keeps the rest as plain strings, read and sorted the same.
TEST(CompactValue, ManyDistinctKeysAcrossRecords) {
    std::string text = "[";
    for (int record = 0; record < 2; ++record) {
        text += record ? ",{" : "{";
        // Both records use the same 70,000 keys, but the second one's values are one higher, so a
        // value looked up in the wrong record shows in the comparison.
        for (int i = 70'000; i > 0; --i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i + record) + ",";
        text += "\"k5\":\"again\"}";
    }
    text += "]";
    auto tree = nlohmann::json::parse(text);  // keeps the last of repeated keys, sorted
    auto value = read_compact_value(std::string(text), RepeatedKeys::KeepLast);
    ASSERT_TRUE(value);
    EXPECT_EQ(compact_text(*value), tree.dump());
    // The same text must fail under the default rule, because `k5` stands twice within one record.
    // Keys shared between the two records are no repeat.
    EXPECT_FALSE(read_compact_value(std::move(text)));
}

// Texts denser than replies usually are take more tape than first set
// aside for them: it grows while reading, values unchanged.
TEST(CompactValue, DenseTextsGrowTheTape) {
    for (const char* element : {"1e1", "{}", "[[]]", "\"\"", "-1234567890", "{\"a\":{\"\\u0062\":1.5}}"}) {
        SCOPED_TRACE(element);
        std::string text = "[";
        for (int i = 0; i < 20'000; ++i) text += std::string(i ? "," : "") + element;
        text += "]";
        auto tree = nlohmann::json::parse(text);
        auto value = read_compact_value(std::move(text));
        ASSERT_TRUE(value);
        EXPECT_EQ(compact_text(*value), *output::compact_json_value_text(tree));
    }
}

TEST(CompactValue, KindsAndNumbersAsRead) {
    auto value = read_compact_value(std::string(R"([null,true,false,7,-7,1152921504606846975,-1152921504606846976,0.5,"s",[1],{"a":1}])"));
    ASSERT_TRUE(value);
    std::vector<Value::Ref> items;
    // The refs are kept past the callback and read below, while `value` is still alive.
    value->root().for_each_element([&](Value::Ref item) { items.push_back(item); });
    ASSERT_EQ(items.size(), 11u);
    using K = Value::Kind;
    // Integers without a minus are Unsigned and those with one are Signed, whatever their size.
    // The pair at items 5 and 6 is 2^60 - 1 and -2^60.
    const K kinds[] = {K::Null, K::Boolean, K::Boolean, K::Unsigned, K::Signed, K::Unsigned, K::Signed, K::Float, K::String, K::Array, K::Object};
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].kind(), kinds[i]) << i;
    EXPECT_TRUE(items[1].boolean());
    EXPECT_FALSE(items[2].boolean());
    EXPECT_EQ(items[3].unsigned_value(), 7u);
    EXPECT_EQ(items[4].signed_value(), -7);
    EXPECT_EQ(items[5].unsigned_value(), 1152921504606846975u);
    EXPECT_EQ(items[6].signed_value(), -1152921504606846976);
    EXPECT_EQ(items[7].float_value(), 0.5);
    EXPECT_EQ(items[9].size(), 1u);
}

TEST(CompactValue, FailedReadLeavesTheTextToTheCaller) {
    std::string text = "[1,";
    // The text is offered with std::move, yet a refused read must leave it as it was, so that a
    // caller can still show or reuse it.
    EXPECT_FALSE(read_compact_value(std::move(text)));
    EXPECT_EQ(text, "[1,");
}

// A byte the reader must stop at, at every place of keys and strings shorter
// and longer than its 16-byte scan and the writer's short copies: each is
// decoded or refused there, and written back whole.
TEST(CompactValue, StringsReadAndWrittenWhereverTheByteStands) {
    struct Case {
        std::string raw;      // as it stands in the text
        std::string decoded;  // the byte or bytes it reads as; empty when refused
        const char* failure;
    };
    const Case cases[] = {
        {"a", "a", nullptr},
        {"\\n", "\n", nullptr},
        {"\\\"", "\"", nullptr},
        {"\\u00e9", "\u00e9", nullptr},
        {"\u00e9", "\u00e9", nullptr},
        {"\x7f", "\x7f", nullptr},
        {"\x01", "", "control character (\\u0000-\\u001F) found while parsing a string"},
        {"\x1f", "", "control character (\\u0000-\\u001F) found while parsing a string"},
        {"\xff", "", "invalid unicode code point"},
    };
    for (std::size_t length : {1u, 7u, 8u, 15u, 16u, 17u, 31u, 32u, 33u}) {
        for (std::size_t at = 0; at < length; ++at) {
            for (const auto& c : cases) {
                // One position of `length` is replaced by the case's bytes. With length 17 and at
                // 16, sixteen letters `a` come first and the special byte lands just past a
                // 16-byte block.
                std::string raw = std::string(at, 'a') + c.raw + std::string(length - at - 1, 'b');
                std::string decoded = std::string(at, 'a') + c.decoded + std::string(length - at - 1, 'b');
                for (bool in_key : {true, false}) {
                    SCOPED_TRACE(testing::Message() << length << " " << at << " " << in_key << " " << c.raw);
                    std::string text = in_key ? "{\"" + raw + "\":\"v\"}" : "{\"k\":\"" + raw + "\"}";
                    auto value = read_compact_value(std::move(text));
                    if (c.failure) {
                        ASSERT_FALSE(value);
                        // Only the start is compared, since the message goes on with a position
                        // that changes with `length` and `at`.
                        EXPECT_TRUE(value.error().message.starts_with(c.failure)) << value.error().message;
                        continue;
                    }
                    ASSERT_TRUE(value);
                    std::string key, string;
                    value->root().for_each_member([&](std::string_view k, Value::Ref v) {
                        key = k;
                        string = v.string();
                    });
                    EXPECT_EQ(in_key ? key : string, decoded);
                    std::string expected = "{";
                    output::append_json_string(expected, in_key ? decoded : "k");
                    expected += ":";
                    output::append_json_string(expected, in_key ? "v" : decoded);
                    EXPECT_EQ(compact_text(*value), expected + "}");
                }
            }
        }
    }
}

// The text of a long string that must be escaped at its end, many times over:
// longer than several blocks, so the streamed output crosses block edges.
TEST(CompactValue, StreamedPrintingMatchesTheWholeText) {
    std::string text = "{\"items\":[";
    for (int i = 0; i < 5000; ++i) text += std::string(i ? "," : "") + R"({"z":"\u00e9\"x\t","a":[1,-2,3.25,null]})";
    text += "]}";
    auto tree = nlohmann::json::parse(text);
    auto value = read_compact_value(std::move(text));
    ASSERT_TRUE(value);
    for (auto layout : {output::JsonLayout::Pretty, output::JsonLayout::Compact}) {
        output::StringSink out, err;
        MapEnv env;
        output::Console console{out, err, false, env};
        ASSERT_TRUE(print_value(console, *value, "x", layout));
        auto whole = layout == output::JsonLayout::Pretty ? output::json_value_text(tree) : output::compact_json_value_text(tree);
        // Guards the test itself: a text within two blocks might not show a fault at a block edge,
        // and the comparison would prove little.
        EXPECT_GT(whole->size(), 2 * output::JsonWriter::kBlock);
        EXPECT_EQ(out.text(), *whole + "\n");
    }
}

}  // namespace
}  // namespace lmr::records
