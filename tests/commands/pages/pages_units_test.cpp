// The pieces of `lmr pages` that need no service: the --parent parser, the
// editor-command splitter, the front-matter reader and writer.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/shell_words.hpp"
#include "commands/pages/front_matter.hpp"
#include "support/compact_values.hpp"
#include "commands/pages/grammar.hpp"
#include "commands/pages/markdown_input.hpp"
#include "platform/limits.hpp"

namespace lmr::commands::pages {
namespace {

using nlohmann::json;
using Kind = PageParent::Kind;

// Runs tables of inputs through parse_parent_arg, split_shell_words, split_front_matter,
// front_matter_value and render_page_front_matter. A row holds an input and the expected result,
// with nullopt for a refusal or an absent title, and a failing row prints its input. The reader
// and the writer of front matter are first tested apart and then joined: the last test renders a
// title and splits it off again. A change to what the reader takes for a number, a boolean or a
// null therefore needs a matching change in what the writer quotes.
TEST(PagesParentArg, KindsIdsAndRefusals) {
    struct Case {
        std::string value;
        std::optional<PageParent> parent;
        std::string message_start;
    };
    // Kinds ignore case and surrounding blanks, and a dash equals an underscore. Only the first
    // colon separates, so `page:abc:def` has the ID abc:def. The order of the checks shows in
    // `db:`, which is reported as an empty ID although db is no known kind either; text without a
    // colon fails before both.
    const Case cases[] = {
        {"page:abc", PageParent{Kind::Page, "abc"}, ""},
        {"  PAGE :  abc ", PageParent{Kind::Page, "abc"}, ""},
        {"data_source:x", PageParent{Kind::DataSource, "x"}, ""},
        {"Data-Source:x", PageParent{Kind::DataSource, "x"}, ""},
        {"DATA_SOURCE:x", PageParent{Kind::DataSource, "x"}, ""},
        {"DataBase:x", PageParent{Kind::Database, "x"}, ""},
        {"page:abc:def", PageParent{Kind::Page, "abc:def"}, ""},
        {"datasource:x", std::nullopt, "Unsupported parent kind."},
        {"db:x", std::nullopt, "Unsupported parent kind."},
        {":x", std::nullopt, "Unsupported parent kind."},
        {"abc", std::nullopt, "Invalid parent."},
        {"db:", std::nullopt, "Parent id cannot be empty."},
        {"page: \t", std::nullopt, "Parent id cannot be empty."},
    };
    for (const auto& c : cases) {
        auto parsed = parse_parent_arg(c.value);
        if (c.parent) {
            ASSERT_TRUE(parsed) << c.value;
            EXPECT_EQ(*parsed, *c.parent) << c.value;
        } else {
            ASSERT_FALSE(parsed) << c.value;
            // Whatever the cause, a refusal ends with the same list of accepted forms, so a new
            // kind has to be added to this text too.
            EXPECT_EQ(parsed.error(),
                      c.message_start + " Use one of: `page:<id>`, `database:<id>`, `data-source:<id>`.");
        }
    }
}

TEST(ShellWords, SplitsLikeAShellWithoutExpanding) {
    using Words = std::vector<std::string>;
    struct Case {
        std::string text;
        // An empty list and nullopt mean different things: blank text splits into no words, while
        // an open quote or a backslash at the end cannot be split at all. The editor code gives
        // each its own message.
        std::optional<Words> words;
    };
    // Inside double quotes a backslash disappears before a quote or a dollar sign but stays before
    // x; inside single quotes it always stays. A backslash before a newline joins the two lines,
    // so the result is ab. An empty pair of quotes adds nothing to x''y but makes a word of its
    // own when it stands alone.
    const Case cases[] = {
        {"vi", Words{"vi"}},
        {"code --wait", Words{"code", "--wait"}},
        {"  emacs  -nw\t", Words{"emacs", "-nw"}},
        {"'my editor' \"a b\" c\\ d", Words{"my editor", "a b", "c d"}},
        {"\"a\\\"b\\$c\\x\"", Words{"a\"b$c\\x"}},
        {"'a\\b' $HOME * ~", Words{"a\\b", "$HOME", "*", "~"}},
        {"x''y \"\"", Words{"xy", ""}},
        {"a\\\nb", Words{"ab"}},
        {"", Words{}},
        {"   ", Words{}},
        {"vi \"x", std::nullopt},
        {"vi 'x", std::nullopt},
        {"vi \\", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(split_shell_words(c.text), c.words) << c.text;
}

TEST(SplitFrontMatter, OnlyAStringTitleCountsAndBadBlocksStay) {
    struct Case {
        std::string text;
        std::string body;
        std::optional<std::string> title;
    };
    // Three outcomes are covered. A valid block is removed and a string title returned; a valid
    // block whose title is no string is removed without a title; and a block that is unclosed,
    // broken or not a mapping stays in the body untouched. Fences are exact, so a space before or
    // after the dashes spoils them. One blank line after the closing fence goes with the block: of
    // the two after the comment-only block, one is left.
    const Case cases[] = {
        {"---\ntitle: Hello\ntags:\n  - a\n---\n\nBody\n", "Body\n", "Hello"},
        {"---\r\ntitle: Hello\r\ntags: [a]\r\n---\r\n\r\nBody\r\n", "Body\r\n", "Hello"},
        {"---\ntitle: 123\n---\nBody", "Body", std::nullopt},
        {"---\ntitle: \"123\"\n---\nBody", "Body", "123"},
        {"---\ntitle: true\n---\nBody", "Body", std::nullopt},
        {"---\ntitle: null\n---\nBody", "Body", std::nullopt},
        {"---\ntitle: !!str 12\n---\nBody", "Body", "12"},
        {"---\ntitle: 'a: b'\n---\nBody", "Body", "a: b"},
        {"---\n---\nBody", "Body", std::nullopt},
        {"---\n# only a comment\n---\n\n\nBody", "\nBody", std::nullopt},
        {"---\ntitle: x\n", "---\ntitle: x\n", std::nullopt},
        {"---\ntitle: [unclosed\n---\nBody", "---\ntitle: [unclosed\n---\nBody", std::nullopt},
        {"---\n- a\n- b\n---\nBody", "---\n- a\n- b\n---\nBody", std::nullopt},
        {"---\ntitle: x\n--- \nBody", "---\ntitle: x\n--- \nBody", std::nullopt},
        {" ---\ntitle: x\n---\nBody", " ---\ntitle: x\n---\nBody", std::nullopt},
        {"---", "---", std::nullopt},
    };
    for (const auto& c : cases) {
        auto split = split_front_matter(c.text);
        EXPECT_EQ(split.body, c.body) << c.text;
        EXPECT_EQ(split.title, c.title) << c.text;
    }
}

// A plain title is a string unless the YAML 1.2 core schema reads it as a
// null, a boolean or a number; tagged or quoted, see above.
TEST(SplitFrontMatter, PlainTitleIsAStringUnlessTheCoreSchemaReadsAnotherType) {
    // The value is put into the block unquoted, so the reader has to settle its type from the
    // spelling alone.
    auto split = [](const std::string& value) { return split_front_matter("---\ntitle: " + value + "\n---\nBody"); };
    // Null, true and false count in three spellings each: lower case, capitalised and upper case.
    // Leading zeros as in 007 still make a number.
    for (std::string other : {"", "~", "null", "Null", "NULL", "true", "True", "TRUE", "false", "False", "FALSE",
                              "0", "-0", "+12", "007", "0o17", "0o0", "0x1F", "0xdeadBEEF", "1.", "1.5", ".5", "-.5",
                              "1e5", "1E-5", "+1e+5", "1.e5", ".5e-3", "-12.5E+10", ".inf", "+.inf", "-.Inf", "+.INF",
                              ".nan", ".NaN", ".NAN"}) {
        auto got = split(other);
        EXPECT_EQ(got.title, std::nullopt) << other;
        // The body shows that the block was read and removed. Without this check, a block rejected
        // as a whole would also give no title and pass.
        EXPECT_EQ(got.body, "Body") << other;
    }
    // Near misses of the forms above: 0o8 has a digit that is not octal, -0x1F puts a sign before
    // a hexadecimal number, +.NaN puts one before a NaN, and tRUE is none of the three spellings.
    // Each must come back unchanged.
    for (std::string text : {"0o8", "0o", "0o1.5", "+0o7", "0O17", "0x", "0xg", "0x1F.5", "-0x1F", "0X1F", "1e", "1e+",
                             "1e5.5", "e5", ".e5", ".", "+.", "+", "--1", "+-1", "1-", "1.2.3", "1_000", "1,5", "12a",
                             "1 2", "inf", "+.Infinity", ".iNF", ".Nan", "-.nan", "+.NaN", "nan", "tRUE", "yes", "nulL",
                             "~x", "x~", "Title 1", "caf\u00e9 1.5"}) {
        auto got = split(text);
        EXPECT_EQ(got.title, text) << text;
        EXPECT_EQ(got.body, "Body") << text;
    }
    // A lone "-" after a key in block style opens a sequence; in flow style
    // it is a plain scalar.
    EXPECT_EQ(split_front_matter("---\n{title: -}\n---\nBody").title, "-");
    // A tag other than !!str is looked through: the text decides.
    EXPECT_EQ(split("!!int 0x").title, "0x");
}

// Titles far longer than any real one: the block is read all the same,
// whether its title is a number or a string.
TEST(SplitFrontMatter, LongTitlesAreNumbersOrStringsLikeShortOnes) {
    // No built-in integer or floating-point type can hold 200,000 digits, so the title has to be
    // recognised as a number by its text and not by converting it.
    const std::string digits(200'000, '7');
    auto number = split_front_matter("---\ntitle: " + digits + "\n---\n\nBody\n");
    EXPECT_EQ(number.title, std::nullopt);
    EXPECT_EQ(number.body, "Body\n");
    // Only its last character keeps it from being a number.
    const std::string text = std::string(199'999, '7') + "x";
    auto string = split_front_matter("---\ntitle: " + text + "\n---\n\nBody\n");
    // A plain comparison, because EXPECT_EQ would print both strings of 200,000 characters on a
    // failure.
    EXPECT_TRUE(string.title == text);
    EXPECT_EQ(string.body, "Body\n");
    // Standard input is read up to platform::kInputLimit (64 MiB); a title
    // that long takes the YAML reader some four seconds, a quarter of it
    // about one.
    const std::string huge = std::string(platform::kInputLimit / 4 - 1, '7') + "x";
    auto kept = split_front_matter("---\ntitle: " + huge + "\n---\n\nBody\n");
    EXPECT_TRUE(kept.title == huge);
    EXPECT_EQ(kept.body, "Body\n");
}

TEST(FrontMatterValue, EachPropertyTypeReduced) {
    struct Case {
        std::string property;
        std::string yaml;
    };
    // Entries without a usable name are handled by type: multi_select drops them, while people
    // falls back to the ID and then to null, and files gives null. A relation is a plain list
    // unless has_more is true, when it becomes a mapping that says so. A known type without its
    // payload gives null, an unknown type gives its payload as it is, and an object without a type
    // is written whole. Mapping keys come out sorted, so end precedes start.
    const Case cases[] = {
        {R"({"type":"title","title":[{"plain_text":"Hel"},{"plain_text":"lo"}]})", "P: Hello"},
        {R"({"type":"rich_text","rich_text":null})", "P: \"\""},
        {R"({"type":"select","select":null})", "P: null"},
        {R"({"type":"status","status":{"name":"Done"}})", "P: Done"},
        {R"({"type":"multi_select","multi_select":[{"name":"a"},{"x":1},{"name":"b"}]})", "P:\n  - a\n  - b"},
        {R"({"type":"multi_select","multi_select":[]})", "P: []"},
        {R"({"type":"people","people":[{"id":"u1"},{"name":"Ann","id":"u2"},{}]})", "P:\n  - u1\n  - Ann\n  - null"},
        {R"({"type":"files","files":[{"type":"external","external":{"url":"https://h/x"}},{"type":"file"}]})",
         "P:\n  - \"https://h/x\"\n  - null"},
        {R"({"type":"relation","relation":[{"id":"r1"}],"has_more":true})", "P:\n  items:\n    - r1\n  has_more: true"},
        {R"({"type":"relation","relation":[{"id":"r1"}],"has_more":false})", "P:\n  - r1"},
        {R"({"type":"created_by","created_by":{"id":"u9"}})", "P: u9"},
        {R"({"type":"formula","formula":{"type":"number","number":4.5}})", "P: 4.5"},
        {R"({"type":"rollup","rollup":{"type":"array","array":[{"type":"number","number":1},{"type":"checkbox","checkbox":true}]}})",
         "P:\n  - 1\n  - true"},
        {R"({"type":"date","date":{"start":"2024-01-02","end":null}})", "P:\n  end: null\n  start: \"2024-01-02\""},
        {R"({"type":"checkbox","checkbox":false})", "P: false"},
        {R"({"type":"number","number":-3})", "P: -3"},
        // Numbers keep the spelling they always had in this block.
        {R"({"type":"number","number":18446744073709551615})", "P: 18446744073709551615"},
        {R"({"type":"number","number":1.0})", "P: 1.0"},
        {R"({"type":"number","number":1e300})", "P: 1e+300"},
        {R"({"type":"number","number":-0.0})", "P: -0.0"},
        {R"({"type":"url"})", "P: null"},
        {R"({"type":"mystery","mystery":{"k":[{"a":1,"b":2}]}})", "P:\n  k:\n    - a: 1\n      b: 2"},
        {R"({"id":"x"})", "P:\n  id: x"},
    };
    for (const auto& c : cases) {
        // The single key P gives the value a place in a mapping, so that nested lists show their
        // indentation. The parsed text is a temporary, so its root may be used only within this
        // one expression.
        FrontMatterMapping top{{"P", front_matter_value(records::value_from_text(c.property).root())}};
        EXPECT_EQ(write_front_matter_yaml(top), c.yaml) << c.property;
    }
}

TEST(FrontMatterValue, TitlesThatLookLikeOtherTypesAreQuotedAndReadBack) {
    // Written without quotes, these would come back as something else: 123 as a number, an empty
    // title as null, #tag as a comment, and leading spaces would be lost. The last row holds
    // characters that are hard to see, such as U+2028 and U+0085, which YAML 1.1 counts as line
    // breaks, and a byte order mark.
    for (std::string title : {"123", "true", "null", "a: b", "-x", "yes", "~", "1.5", "#tag", "  pad", "2024-01-01",
                              "multi\nline", "Plain Title", "café", "[x]", "x #y", "",
                              "x\u2028y", "del\x7f", "nel\u0085x", "\ufeffbom"}) {
        json page{{"properties", {{"title", {{"type", "title"}, {"title", {{{"plain_text", title}}}}}}}}};
        auto block = render_page_front_matter(records::value_from_text(page.dump()).root());
        ASSERT_TRUE(block);
        // The block already ends with its blank line, so the body is appended directly and must
        // come back without that line.
        auto split = split_front_matter(*block + "Body");
        EXPECT_EQ(split.title, title) << *block;
        EXPECT_EQ(split.body, "Body");
    }
    // A page without properties is still valid and gives an empty mapping. The error below is for
    // properties that are not an object, here an array.
    EXPECT_EQ(*render_page_front_matter(records::value_from_text(R"({"properties":{}})").root()), "---\n{}\n---\n\n");
    auto missing = render_page_front_matter(records::value_from_text(R"({"properties":[]})").root());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Page response did not include `properties`.");
}

}  // namespace
}  // namespace lmr::commands::pages
