/*
 * Checks the parsers that turn one argument into a value or a ValueError, whose kind tells a bad
 * value from bytes that are not UTF-8. Parsers that give text share one parameterised test, fed by
 * a table of inputs with their results or exact messages. The limit and sort parsers return other
 * types and so have tests of their own.
 */
#include "ids/value_parsers.hpp"

#include <functional>

#include <gtest/gtest.h>

namespace lmr::ids {
namespace {

// This and the next two spell the same ID: upper case, the normal form, and bare digits. Passing
// one in and seeing which comes out tells whether a parser keeps the input, converts it or refuses
// it.
constexpr const char* kUpper = "0123ABCD-4567-89EF-0123-456789ABCDEF";
constexpr const char* kId = "0123abcd-4567-89ef-0123-456789abcdef";
constexpr const char* kDigits = "0123abcd456789ef0123456789abcdef";

using TextParser = std::function<ValueResult<std::string>(std::string_view)>;

// The rows fill these fields by position, so their order matters. refused stands last with a
// default, which lets the accepted rows leave it out.
struct Case {
    const char* name;
    TextParser parser;
    std::string input;
    std::string expected;  // the result, or the message when `refused`
    bool refused = false;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Case. Without it a failing row would be described by the raw bytes of the struct instead of its
// name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TextParsers : public testing::TestWithParam<Case> {};

TEST_P(TextParsers, ResultOrMessage) {
    const auto& c = GetParam();
    auto r = c.parser(c.input);
    // The outcome is asserted first in both branches, because error() has meaning only after a
    // refusal and *r only after a success.
    if (c.refused) {
        ASSERT_FALSE(r) << *r;
        EXPECT_EQ(r.error().kind, ValueError::Kind::InvalidValue);
        EXPECT_EQ(r.error().message, c.expected);
    } else {
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(*r, c.expected);
    }
}

// A full link with a slug, a query and a fragment. The data source parser takes the ID out of it,
// while the collection parser must refuse the same text.
const std::string kSlugLink = std::string("https://www.lumora.so/acme/Tasks-") + kDigits + "?v=x#y";

// The rows show three degrees of strictness. Worker and run IDs must be hyphenated and come back
// as typed, and an attempt ID is lower-cased as well. Data source, database and join target accept
// looser forms and give back the normal one. A collection ID may be compact and have space around
// it, but a link or the nil ID, with or without hyphens, is refused. Refusals quote the input
// untrimmed, so the trailing space of the run ID row appears inside the backquotes.
INSTANTIATE_TEST_SUITE_P(
    All, TextParsers,
    testing::Values(
        Case{"worker id kept as typed", parse_worker_id_arg, kUpper, kUpper},
        Case{"worker id refused", parse_worker_id_arg, "api",
             "Invalid worker ID `api`. Expected a UUID. Hint: Pass the worker ID, not the worker name. Run `lmr workers "
             "list` to look up the correct ID.",
             true},
        Case{"run id untrimmed", parse_run_id_arg, std::string(kId) + " ",
             std::string("Invalid run ID `") + kId +
                 " `. Expected a UUID. Hint: Run `lmr workers runs list <worker-id>` to look up the correct run ID.",
             true},
        Case{"run id kept as typed", parse_run_id_arg, kUpper, kUpper},
        Case{"workflow run id", parse_workflow_run_id_arg, kDigits,
             std::string("Invalid workflow run ID `") + kDigits +
                 "`. Expected a UUID. Hint: Run `lmr apps workflows runs list` to look up the correct run ID.",
             true},
        Case{"attempt id lower-cased", parse_attempt_run_id_arg, kUpper, kId},
        Case{"attempt id refused", parse_attempt_run_id_arg, "1",
             "Invalid attempt run ID `1`. Expected a UUID. Hint: Copy the attempt run ID from `lmr apps workflows runs "
             "get` or `runs logs` output.",
             true},
        Case{"workspace id", parse_workspace_id_arg, "w",
             "Invalid workspace ID `w`. Expected a UUID. Hint: Copy the workspace ID from your Lumora workspace settings.",
             true},
        Case{"data source from link", parse_data_source_id_arg, kSlugLink, kId},
        Case{"data source from compact id", parse_data_source_id_arg, kDigits, kId},
        Case{"data source refused", parse_data_source_id_arg, "tasks",
             "Invalid database or data source `tasks`. Expected a UUID or a link to a Lumora database.", true},
        Case{"database from slug", parse_database_id_or_url_arg, std::string(" Tasks-") + kDigits, kId},
        Case{"database refused", parse_database_id_or_url_arg, "db",
             "Invalid database `db`. Expected a Lumora data source ID or a link to a Lumora database. Hint: Copy the "
             "database link from Lumora, or run `lmr datasources resolve <database-id>` to look up its data source ID.",
             true},
        Case{"join target from upper id", parse_join_target_id_arg, kUpper, kId},
        Case{"join target refused", parse_join_target_id_arg, "t",
             "Invalid join target `t`. Expected an TABRIX table ID, Lumora database ID, data source ID, or Lumora "
             "database link.",
             true},
        Case{"non-nil from compact", parse_non_nil_uuid_arg, std::string(" ") + kDigits, kId},
        Case{"nil refused", parse_non_nil_uuid_arg, "00000000000000000000000000000000",
             "Invalid collection ID `00000000000000000000000000000000`. Expected a non-nil UUID.", true},
        Case{"hyphenated nil refused", parse_non_nil_uuid_arg, "00000000-0000-0000-0000-000000000000",
             "Invalid collection ID `00000000-0000-0000-0000-000000000000`. Expected a non-nil UUID.", true},
        Case{"link refused for collection", parse_non_nil_uuid_arg, kSlugLink,
             "Invalid collection ID `" + kSlugLink + "`. Expected a non-nil UUID.", true},
        Case{"non-empty trimmed", parse_non_empty_arg, "  Due Date \t", "Due Date"},
        Case{"only spaces refused", parse_non_empty_arg, " \u3000 ", "value cannot be empty", true}));

TEST(ValueParsers, InvalidUtf8IsTheParsersOwnError) {
    const TextParser parsers[] = {parse_worker_id_arg, parse_data_source_id_arg, parse_non_empty_arg,
                                  parse_non_nil_uuid_arg};
    for (const auto& p : parsers) {
        // The byte 0xff occurs nowhere in valid UTF-8. Each parser must look at the encoding
        // before the format, or the worker ID parser, for one, would answer with its own "Invalid
        // worker ID" text. The shared message quotes nothing of the input.
        auto r = p("\xff");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, ValueError::Kind::InvalidUtf8);
        EXPECT_EQ(r.error().message, "invalid UTF-8 was detected in one or more arguments");
    }
    // These two do not return text, so they cannot stand in the array above.
    EXPECT_EQ(parse_min_one_limit_arg("\xff").error().kind, ValueError::Kind::InvalidUtf8);
    EXPECT_EQ(parse_sort_spec_arg("\xff").error().kind, ValueError::Kind::InvalidUtf8);
}

TEST(ValueParsers, Limit) {
    // A plus sign and leading zeros are accepted, and the largest 64-bit value still fits.
    EXPECT_EQ(parse_min_one_limit_arg("+5"), 5u);
    EXPECT_EQ(parse_min_one_limit_arg("007"), 7u);
    EXPECT_EQ(parse_min_one_limit_arg("18446744073709551615"), UINT64_MAX);
    // Digits are read from the left and the first problem decides the message. In the last row
    // nineteen nines still fit, the twentieth overflows, and the x behind it is never reached. The
    // minimum is checked only on a number that parsed, so "+0" gets the limit message, while "-1"
    // already fails at its sign. Nothing is trimmed, hence the refusal of " 5".
    const std::pair<const char*, const char*> refused[] = {
        {"0", "limit must be at least 1"},
        {"+0", "limit must be at least 1"},
        {" 5", "invalid digit found in string"},
        {"-1", "invalid digit found in string"},
        {"+", "invalid digit found in string"},
        {"1.5", "invalid digit found in string"},
        {"", "cannot parse integer from empty string"},
        {"18446744073709551616", "number too large to fit in target type"},
        {"99999999999999999999x", "number too large to fit in target type"},
    };
    for (const auto& [in, message] : refused) {
        auto r = parse_min_one_limit_arg(in);
        ASSERT_FALSE(r) << in;
        EXPECT_EQ(r.error().message, message) << in;
    }
}

TEST(ValueParsers, SortSpec) {
    EXPECT_EQ(parse_sort_spec_arg("Name"), (SortSpec{"Name", false}));
    EXPECT_EQ(parse_sort_spec_arg("Name DESC"), (SortSpec{"Name", true}));
    // Only the outer space and the space before the direction are dropped; the two spaces inside
    // the property name belong to it and stay.
    EXPECT_EQ(parse_sort_spec_arg("  Due  Date \t descending  "), (SortSpec{"Due  Date", true}));
    EXPECT_EQ(parse_sort_spec_arg("Due Date\u00a0Asc"), (SortSpec{"Due Date", false}));
    // As soon as there is more than one word, the last is taken as the direction. A property name
    // with spaces therefore needs an explicit asc or desc, and "Due Date" alone is refused rather
    // than guessed at.
    EXPECT_EQ(parse_sort_spec_arg("Due Date").error().message,
              "invalid sort `Due Date`: expected `<property>` or `<property> asc|desc`, got direction `Date`. Quote "
              "property names with spaces, for example: `\"Due Date desc\"`.");
    EXPECT_EQ(parse_sort_spec_arg("   ").error().message,
              "sort cannot be empty. Use `<property>` or `<property> asc|desc`.");
}

}  // namespace
}  // namespace lmr::ids
