// The Tabrix command-line value sets and parsers on their own.
#include <gtest/gtest.h>

#include "commands/tabrix/value_sets.hpp"

namespace lmr::commands::tabrix {
namespace {

// Each command-line word stands for the member whose wire value is the word
// with underscores for hyphens.
TEST(TabrixValueSets, WordsMapToTheMemberOfTheSamePosition) {
    auto types = column_type_values();
    // Pins the number of types, so adding one means updating this test as well.
    ASSERT_EQ(types.size(), 17u);
    for (const auto& value : types) {
        std::string wire(value.name.view());
        for (char& c : wire) c = c == '-' ? '_' : c;
        // Parsing the word and taking the wire name back must agree: "multi-select" has to give
        // "multi_select". A list shifted by one entry would fail here.
        auto member = parse_column_type_cli_value(value.name.view());
        ASSERT_TRUE(member) << value.name.view();
        EXPECT_EQ(records::wire_name(*member), wire);
    }
    for (const auto& value : column_mutability_values()) {
        auto member = parse_column_mutability_cli_value(value.name.view());
        ASSERT_TRUE(member);
        // Labels keep the hyphen, so they are compared with the word unchanged.
        EXPECT_EQ(records::label(*member), value.name.view());
    }
    EXPECT_EQ(types[6].name.view(), "multi-select");
    // The wire spelling is not accepted on the command line.
    EXPECT_FALSE(parse_column_type_cli_value("multi_select"));
    EXPECT_EQ(row_import_format_values().size(), 1u);
}

TEST(TabrixValueSets, SelectOptionsAndRanges) {
    const std::string no_equals = "select options must use the stable-name=Display title format";
    const std::string empty_side = "select option names and titles cannot be empty";
    struct Row {
        std::string text;
        std::string expected;  // "name|title" or the refusal
    };
    // The split is at the first equals sign, so "a=b=c" gives the title "b=c". Both sides are
    // trimmed, the wide space U+3000 included, before the check for emptiness, which is why " = "
    // is refused as empty. Text with no equals sign gets the format message, even when it is
    // empty.
    const Row rows[] = {
        {"low=Low", "low|Low"},
        {"\tlow = Low priority\u3000", "low|Low priority"},
        {"a=b=c", "a|b=c"},
        {"=Low", empty_side},
        {"low=", empty_side},
        {" = ", empty_side},
        {"low", no_equals},
        {"", no_equals},
    };
    for (const auto& row : rows) {
        auto parsed = parse_select_option(row.text);
        EXPECT_EQ(parsed ? parsed->name + "|" + parsed->title : parsed.error(), row.expected) << row.text;
    }
    // A leading plus is accepted. A refusal would turn into 0 here and fail the comparison.
    EXPECT_EQ(parse_query_limit_arg("+10000").value_or(0), 10000u);
    EXPECT_EQ(parse_query_limit_arg("10001").error(), "10001 is not in 1..=10000");
    EXPECT_EQ(parse_query_limit_arg("-1").error(), "invalid digit found in string");
    // The largest 64-bit value fits; one more is reported as too large, not wrapped round to 0.
    EXPECT_EQ(parse_query_offset_arg("18446744073709551615").value_or(0), UINT64_MAX);
    EXPECT_EQ(parse_query_offset_arg("18446744073709551616").error(), "number too large to fit in target type");
    EXPECT_EQ(parse_wait_timeout_arg("0").error(), "0 is not in 1..=18446744073709551615");
    EXPECT_EQ(parse_wait_timeout_arg("").error(), "cannot parse integer from empty string");
}

}  // namespace
}  // namespace lmr::commands::tabrix
