// What SKILL.md's front matter reads as, over every kind of YAML node a
// block can hold: the record, or the part of the reader's fault that the
// program words itself.
#include <gtest/gtest.h>

#include "commands/skills/frontmatter.hpp"

namespace lmr::commands::skills {
namespace {

using Text = std::optional<std::string>;

// Runs small YAML blocks through read_frontmatter_yaml and compares the outcome with a table. A
// row pairs a block with either the record it must give or a piece of the error it must cause, and
// the alternative held by the variant decides which is checked. The tests differ only in their
// rows, which expect_verdicts walks in order.
struct Verdict {
    // The text between the fences of SKILL.md, without the fences; rows that contain "---" are
    // testing YAML's own document marker.
    std::string yaml;
    // The record read, or, where the block is refused, a part of the fault
    // ("" where any fault will do: the reader's own words).
    std::variant<FrontmatterIn, std::string> read;
};

// An omitted argument or {} means the field is absent, while "" means it is present and empty. The
// comparison keeps the two apart.
FrontmatterIn record(Text name, Text description = {}, Text page = {}) {
    return {std::move(name), std::move(description), std::move(page)};
}

// Default-constructed, so the substring search matches whatever the error says. The row still
// demands that the read fails.
const std::string kAnyFault;

// Problems are reported without leaving the loop, so one bad row does not hide those after it, and
// the YAML is added to the message to tell which row it was.
void expect_verdicts(const std::vector<Verdict>& verdicts) {
    for (const auto& v : verdicts) {
        auto read = read_frontmatter_yaml(v.yaml);
        if (const auto* in = std::get_if<FrontmatterIn>(&v.read)) {
            // The result has to be tested before its fields are read, since a failed read holds an
            // error instead of a record.
            if (!read) {
                ADD_FAILURE() << v.yaml << " failed: " << read.error();
                continue;
            }
            EXPECT_EQ(read->name, in->name) << v.yaml;
            EXPECT_EQ(read->description, in->description) << v.yaml;
            EXPECT_EQ(read->lumora_page_id, in->lumora_page_id) << v.yaml;
        } else {
            if (read) {
                ADD_FAILURE() << v.yaml << " read";
                continue;
            }
            // Matching a part of the text leaves room for what surrounds it, such as a position.
            EXPECT_NE(read.error().find(std::get<std::string>(v.read)), std::string::npos)
                << v.yaml << " gave " << read.error();
        }
    }
}

TEST(FrontmatterVerdicts, ScalarValuesAreTheirText) {
    // Scalars keep their spelling and are not converted: 017 stays "017", not 15. Absent values
    // are the bare null forms (nothing, ~, Null, NULL); nULL is not one of them, and quotes turn ~
    // into text. In multi-line values a single break folds to a space and a blank line leaves one
    // newline, so one, two, blank, three gives "one two\nthree". The | style keeps its breaks, and
    // >- folds them and drops the last.
    expect_verdicts({
        {"name: a\n", record("a")},
        {"name:\n", record({})},
        {"name: ~\n", record({})},
        {"name: Null\n", record({})},
        {"name: NULL\n", record({})},
        {"name: nULL\n", record("nULL")},
        {"name: false\n", record("false")},
        {"name: yes\n", record("yes")},
        {"name: 017\n", record("017")},
        {"name: 0o17\n", record("0o17")},
        {"name: 0x1F\n", record("0x1F")},
        {"name: -2.5e3\n", record("-2.5e3")},
        {"name: .inf\n", record(".inf")},
        {"name: .NaN\n", record(".NaN")},
        {"name: '~'\n", record("~")},
        {"name: \"\"\n", record("")},
        {"name: 'it''s'\n", record("it's")},
        {"name: \"\\t\\u00e9\"\n", record("\t\u00e9")},
        {"name: a # note\n", record("a")},
        {"description: |\n  one\n  two\n", record({}, "one\ntwo\n")},
        {"description: >-\n  one\n  two\n", record({}, "one two")},
        {"description: one\n  two\n\n  three\n", record({}, "one two\nthree")},
        {"description: \"one\n  two\"\n", record({}, "one two")},
    });
}

TEST(FrontmatterVerdicts, TagsNullsAndTheirFaults) {
    // A tag can change whether a value is null, but not its text: !!str and the lone ! make ~ the
    // string "~", and !!bool leaves yes alone. !!null accepts an empty or null spelling and
    // refuses x. The last row declares !e! as a prefix for the standard tags, so !e!null must act
    // as !!null: the resolved tag counts, not how it is written.
    expect_verdicts({
        {"name: !!str 5\n", record("5")},
        {"name: !!int 7\n", record("7")},
        {"name: !!bool yes\n", record("yes")},
        {"name: !local x\n", record("x")},
        {"name: ! ~\n", record("~")},
        {"name: !!null\n", record({})},
        {"name: !!null ~\n", record({})},
        {"name: !!null null\n", record({})},
        {"name: !!null ''\n", record({})},
        {"name: !!null x\n", "`name`: invalid value for the !!null tag: \"x\""},
        {"name: !!str ~\n", record("~")},
        {"name: !!str\n", record("")},
        {"description: !!str\n", record({}, "")},
        {"x: &e\nname: *e\n", record({})},
        {"%TAG !e! tag:yaml.org,2002:\n--- \nname: !e!null x\n", "invalid value for the !!null tag"},
    });
}

TEST(FrontmatterVerdicts, CollectionsAsValues) {
    // A collection is a fault only as the value of one of the three known fields, even when it is
    // empty or tagged !!str. Under other keys it is passed over, and a name nested inside one does
    // not count as the record's name.
    expect_verdicts({
        {"name: [a, b]\n", "`name`: invalid type: sequence, expected a string"},
        {"name:\n  - a\n", "`name`: invalid type: sequence, expected a string"},
        {"description: {a: 1}\n", "`description`: invalid type: map, expected a string"},
        {"lumora_page_id:\n  a: 1\n", "`lumora_page_id`: invalid type: map, expected a string"},
        {"name: []\n", "invalid type: sequence"},
        {"name: !!str [a]\n", "invalid type: sequence"},
        {"name: a\nmetadata:\n  owner: me\n  list: [1, {x: y}]\nlicense: MIT\n", record("a")},
        {"nested:\n  name: inner\n", record({})},
    });
}

TEST(FrontmatterVerdicts, AnchorsAndAliases) {
    // An alias takes the latest anchor before it: with &n one and then &n two, *n is "two", while
    // a later &n has no effect on an earlier *n. It keeps the quoting of its source, so an alias
    // to "~" is text and one to a bare ~ is absent. An alias used as a key can name a field and so
    // collide with it. The space in `*k :` is needed, because a colon may be part of an anchor's
    // name.
    expect_verdicts({
        {"anchor: &n my-name\nname: *n\n", record("my-name")},
        {"name: &n a\ndescription: *n\n", record("a", "a")},
        {"x: &n ~\nname: *n\n", record({})},
        {"x: &n \"~\"\nname: *n\n", record("~")},
        {"x: &n [1]\nname: *n\n", "`name`: invalid type: sequence, expected a string"},
        {"x: &n {a: b}\ndescription: *n\n", "`description`: invalid type: map, expected a string"},
        {"x: &n one\ny: &n two\nname: *n\n", record("two")},
        {"x: &n one\nname: *n\ny: &n two\n", record("one")},
        {"x:\n  - &n deep\nname: *n\n", record("deep")},
        {"x: &k name\n*k : keyed\n", record("keyed")},
        {"x: &k name\n*k : a\nname: b\n", "duplicate field `name`"},
        {"x: &k [name]\n*k : a\nname: b\n", record("b")},
        {"name: *nowhere\n", kAnyFault},
        {"other: *nowhere\nname: a\n", kAnyFault},
        {"&r {name: a}\n", record("a")},
    });
}

TEST(FrontmatterVerdicts, KeysDuplicatesAndRoots) {
    // Keys are compared by the text they resolve to, so quotes or a !!str tag do not hide a
    // duplicate, but case matters. Repeats of unknown keys are ignored. A block with no content,
    // even after "---" or with just an anchor, reads as an empty record, while a root null that is
    // written out as ~ or !!null is refused.
    expect_verdicts({
        {"name: a\nname: b\n", "duplicate field `name`"},
        {"name: a\ndescription: x\ndescription: y\n", "duplicate field `description`"},
        {"lumora_page_id: a\n'lumora_page_id': b\n", "duplicate field `lumora_page_id`"},
        {"name: a\n!!str name: b\n", "duplicate field `name`"},
        {"name: a\nx: 1\nx: 2\n", record("a")},
        {"Name: a\n", record({})},
        {"? name\n: explicit\n", record("explicit")},
        {"? [a]\n: b\nname: c\n", record("c")},
        {"{name: a, description: d, lumora_page_id: p}\n", record("a", "d", "p")},
        {"{}\n", record({})},
        {"", record({})},
        {"# only a comment\n\n", record({})},
        {"~\n", "invalid type: unit value, expected struct FrontmatterIn"},
        {"&a\n", record({})},
        {"--- \n", record({})},
        {"--- # nothing\n", record({})},
        {"!!null\n", "invalid type: unit value, expected struct FrontmatterIn"},
        {"! \n", "invalid type: string \"\", expected struct FrontmatterIn"},
        {"''\n", "invalid type: string \"\", expected struct FrontmatterIn"},
        {"- a\n- b\n", "invalid type: sequence, expected struct FrontmatterIn"},
        {"just text\n", "invalid type: string \"just text\", expected struct FrontmatterIn"},
        {"'quoted'\n", "expected struct FrontmatterIn"},
        // A bare document after "..." is refused by the reader itself.
        {"name: a\n...\nname: b\n", kAnyFault},
        {"name: a\n--- b\n", "the frontmatter holds more than one YAML document"},
    });
}

TEST(FrontmatterVerdicts, CrLfDirectivesAndInvalidBlocks) {
    expect_verdicts({
        {"name: a\r\ndescription: |\r\n  x\r\n  y\r\n", record("a", "x\ny\n")},
        {"%YAML 1.2\n--- \nname: a\n", record("a")},
        {"%TAG !e! tag:example.com,2000:\n--- \nname: !e!x a\n", record("a")},
        {"%YAML 2.0\n--- \nname: a\n", kAnyFault},
        {"name: a\n  b: c\n", "at line"},
        {"name: [a\n", "at line 2"},
        {"\tname: a\n", kAnyFault},
        {"name: a: b\n", kAnyFault},
        {"name: @a\n", kAnyFault},
        {"name: a\n...\n[unclosed\n", kAnyFault},
    });
}

// Faults of the text itself, however a reader might make sense of them: a
// handle no directive declares, a quoted scalar the block's end cuts off,
// a verbatim tag with nothing in it, a line that is no key after a mapping.
TEST(FrontmatterVerdicts, UndeclaredHandlesUnclosedQuotesAndEmptyTagsAreFaults) {
    // `!e!x` fails here, though `!local x` is accepted elsewhere, because a named handle needs a
    // %TAG directive and the single ! does not. In the last row b starts at the margin, so it
    // cannot continue the value a as an indented line would.
    expect_verdicts({
        {"name: !e!x a\n", kAnyFault},
        {"name: \"a\n", kAnyFault},
        {"name: 'a\n", kAnyFault},
        {"name: !<> a\n", kAnyFault},
        {"name: a\nb\n", kAnyFault},
    });
}

// Collections nest as deep as the reader lets a text nest them at its
// size's cost, the root mapping counting as one.
TEST(FrontmatterVerdicts, NestingPastTheBoundIsAFault) {
    // Puts depth empty lists inside one another under an unknown key on the second line. For depth
    // 2 that line is `k: [[]]`.
    const auto nested = [](int depth) {
        return "name: x\nk: " + std::string(depth, '[') + std::string(depth, ']') + "\n";
    };
    // With the root mapping counted, 63 lists make 64 levels and pass, and 64 lists make 65 and
    // fail. The bound holds even though the value of k is otherwise ignored.
    expect_verdicts({{nested(63), record("x")}, {nested(64), "nesting deeper than 64 levels at line 2"}});
}

}  // namespace
}  // namespace lmr::commands::skills
