// The two writing styles: layout, escaping, numbers, absent members, and the
// round trip back through the reader.
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "records/print.hpp"
#include "records/record.hpp"
#include "records/workers.hpp"

namespace lmr::records {
namespace {

// Checks the JSON writer against exact expected text, in both the indented and the compact style.
// The worker built here sets six members and leaves `updated_by_name` unset, so the expected texts
// also show that an absent member is left out rather than written as null. Later tests cover
// escaping, doubles at the edges of their range, key order, reading written text back, and
// `print_json` on success and on failure.
Worker sample_worker() {
    Worker w;
    w.worker_id = "w1";
    w.name = "Name \"quoted\"";
    w.space_id = "s";
    w.created_at = "2024-01-01";
    w.updated_at = "2024-01-02";
    w.app_id = "app";
    return w;
}

TEST(RecordWriting, IndentedAndCompactStyles) {
    EXPECT_EQ(*write_pretty(sample_worker()),
              "{\n"
              "  \"workerId\": \"w1\",\n"
              "  \"name\": \"Name \\\"quoted\\\"\",\n"
              "  \"spaceId\": \"s\",\n"
              "  \"createdAt\": \"2024-01-01\",\n"
              "  \"updatedAt\": \"2024-01-02\",\n"
              "  \"appId\": \"app\"\n"
              "}");
    ListWorkersResponse list{{sample_worker()}};
    EXPECT_EQ(*write_compact(list),
              R"({"workers":[{"workerId":"w1","name":"Name \"quoted\"","spaceId":"s","createdAt":"2024-01-01","updatedAt":"2024-01-02","appId":"app"}]})");
    // An empty list stays `[]` on one line even in the indented style, while the object around it
    // is still broken over lines.
    EXPECT_EQ(*write_pretty(ListWorkersResponse{}), "{\n  \"workers\": []\n}");
    EXPECT_EQ(*write_pretty(std::vector<Worker>{}), "[]");
    EXPECT_EQ(*write_pretty(std::vector<std::string>{"a", "b"}), "[\n  \"a\",\n  \"b\"\n]");
    EXPECT_EQ(*write_pretty(nlohmann::json::object()), "{}");
}

TEST(RecordWriting, StringsAreEscapedOnlyWhereJsonNeedsIt) {
    // DEL (0x7f), the slash and the two bytes of é pass through unchanged; only the quote, the
    // backslash and control characters below 0x20 are escaped.
    EXPECT_EQ(*write_compact(std::string("tab\t lf\n u1\x01 cr\r ff\f bs\b q\" b\\ /é\x7f")),
              "\"tab\\t lf\\n u1\\u0001 cr\\r ff\\f bs\\b q\\\" b\\\\ /é\x7f\"");
    EXPECT_EQ(*write_compact(std::string("\x1f", 1)), "\"\\u001f\"");
    // The byte 0xff occurs nowhere in valid UTF-8, so the write fails as a whole instead of
    // substituting a character.
    auto bad = write_compact(std::string("\xff"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "a string to write is not valid UTF-8");
}

TEST(RecordWriting, NumbersWithAFraction) {
    struct Row {
        double value;
        std::string text;
    };
    // A whole double keeps a fraction or an exponent: 1e15 is written out with `.0`, while 1e16
    // takes the exponent form.
    const Row rows[] = {
        {1.0, "1.0"},          {0.1, "0.1"},      {-2.5, "-2.5"},     {1.5e-7, "1.5e-7"},       {0.001234, "0.001234"},
        {1e16, "1e16"},        {1e15, "1000000000000000.0"},          {123456.789, "123456.789"}, {-0.0, "-0.0"},
        {1.7976931348623157e308, "1.7976931348623157e308"},           {5e-324, "5e-324"},
        {std::numeric_limits<double>::infinity(), "null"},            {std::nan(""), "null"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(*write_compact(row.value), row.text);
        // Infinity and NaN are written as null, which holds no number to compare. Since -0.0 ==
        // 0.0, the sign of zero is checked by the text alone.
        if (std::isfinite(row.value)) {
            EXPECT_EQ(read<double>(row.text).value(), row.value) << row.text;
        }
    }
    EXPECT_EQ(*write_compact(std::uint64_t{18446744073709551615u}), "18446744073709551615");
    // The lowest value is spelled as a subtraction because 9223372036854775808 does not fit a
    // signed 64-bit literal.
    EXPECT_EQ(*write_compact(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
}

TEST(RecordWriting, FreeValuesComeOutInKeyOrder) {
    auto v = read_value(R"({"b":{"z":1,"a":[1.0,-1,"x"]},"a":null,"B":true})");
    ASSERT_TRUE(v);
    EXPECT_EQ(*write_compact(*v), R"({"B":true,"a":null,"b":{"a":[1.0,-1,"x"],"z":1}})");
    EXPECT_EQ(*write_pretty(*v),
              "{\n  \"B\": true,\n  \"a\": null,\n  \"b\": {\n    \"a\": [\n      1.0,\n      -1,\n      \"x\"\n    ],\n    \"z\": 1\n  }\n}");
}

TEST(RecordWriting, WrittenRecordsReadBack) {
    Worker w = sample_worker();
    w.updated_by_name = "Ünïcode \t";
    auto text = write_pretty(w);
    ASSERT_TRUE(text);
    auto back = read<Worker>(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*write_compact(*back), *write_compact(w));
}

TEST(RecordWriting, PrintJsonWritesTheTextAndALineFeedOrNothing) {
    output::StringSink out;
    ASSERT_TRUE(print_json(out, std::vector<Worker>{}, "Failed to serialize workers"));
    EXPECT_EQ(out.text(), "[]\n");
    Worker bad = sample_worker();
    // `name` comes after `workerId`, so the empty output below shows that not even the valid start
    // of the record was printed.
    bad.name = "\xff";
    out.clear();
    auto failed = print_json(out, bad, "Failed to serialize worker");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), CliError::Kind::Json);
    EXPECT_EQ(failed.error().message(), "Failed to serialize worker");
    EXPECT_EQ(out.text(), "");
}

}  // namespace
}  // namespace lmr::records
