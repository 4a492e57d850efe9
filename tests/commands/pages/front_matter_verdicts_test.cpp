// What a page's front matter gives, over every kind of YAML node a block
// can hold: the title, and whether the block leaves the body.
#include <gtest/gtest.h>

#include "commands/pages/markdown_input.hpp"

namespace lmr::commands::pages {
namespace {

// No title and an empty title are different results: "title:" gives nullopt, "title: ''" gives "".
// A kept block yields no title in any case listed here.
struct Verdict {
    std::string yaml;  // the block between the two "---" lines
    std::optional<std::string> title;
    bool removed;  // false: the whole text stays the body
};

// Names for the last field, so that a row of a table reads without a bare true or false.
constexpr bool kRemoved = true;
constexpr bool kKept = false;

// A kept block has to come back with the whole input as its body, both "---" lines included; a
// removed one leaves exactly "Body", without the line break that follows the closing line.
void expect_verdicts(const std::vector<Verdict>& verdicts) {
    for (const auto& v : verdicts) {
        // The closing "---" is attached directly, so each yaml text must end with its own newline
        // or be empty.
        const std::string text = "---\n" + v.yaml + "---\nBody";
        auto split = split_front_matter(text);
        EXPECT_EQ(split.title, v.title) << v.yaml;
        EXPECT_EQ(split.body, v.removed ? "Body" : text) << v.yaml;
    }
}

TEST(FrontMatterVerdicts, ScalarTitles) {
    // Only text can be a title. Plain values resolve as in the YAML 1.2 core schema: null,
    // booleans, integers and floats give no title, while "yes", "off", 0b101, 1_000 and dates are
    // ordinary text there. Quotes make any value text. A "#" begins a comment only after a space,
    // so "a#b" stays whole. A value that is no title is not a fault, so the block is still
    // removed.
    expect_verdicts({
        {"title:\n", std::nullopt, kRemoved},
        {"title: ~\n", std::nullopt, kRemoved},
        {"title: Null\n", std::nullopt, kRemoved},
        {"title: FALSE\n", std::nullopt, kRemoved},
        {"title: yes\n", "yes", kRemoved},
        {"title: off\n", "off", kRemoved},
        {"title: -3\n", std::nullopt, kRemoved},
        {"title: 017\n", std::nullopt, kRemoved},
        {"title: 0o17\n", std::nullopt, kRemoved},
        {"title: 0x1F\n", std::nullopt, kRemoved},
        {"title: 0b101\n", "0b101", kRemoved},
        {"title: 1_000\n", "1_000", kRemoved},
        {"title: -2.5e3\n", std::nullopt, kRemoved},
        {"title: -.Inf\n", std::nullopt, kRemoved},
        {"title: .NaN\n", std::nullopt, kRemoved},
        {"title: 2024-01-02\n", "2024-01-02", kRemoved},
        {"title: '12'\n", "12", kRemoved},
        {"title: \"true\"\n", "true", kRemoved},
        {"title: ''\n", "", kRemoved},
        {"title: 'it''s'\n", "it's", kRemoved},
        {"title: \"tab\\there \\u00e9 \\x41\"\n", "tab\there \u00e9 A", kRemoved},
        {"title: Hello # a comment\n", "Hello", kRemoved},
        {"title: a #b\n", "a", kRemoved},
        {"title: a#b\n", "a#b", kRemoved},
        {"title: caf\u00e9 \u2603\n", "caf\u00e9 \u2603", kRemoved},
    });
}

TEST(FrontMatterVerdicts, TaggedTitles) {
    // A str tag or a bare "!" turns 12 into text, and the verbatim tag does the same as its short
    // form. An int tag on "12" makes a number even though it is quoted, but on a word that is no
    // number the word is kept as text. An unknown tag such as !local changes nothing: 12 is still
    // a number and Hello still text. On an empty value !!str gives "", and on a list it gives no
    // title.
    expect_verdicts({
        {"title: !!str 12\n", "12", kRemoved},
        {"title: !!str true\n", "true", kRemoved},
        {"title: !!str ~\n", "~", kRemoved},
        {"title: !<tag:yaml.org,2002:str> 7\n", "7", kRemoved},
        {"title: !!int 12\n", std::nullopt, kRemoved},
        {"title: !!int \"12\"\n", std::nullopt, kRemoved},
        {"title: !!int text\n", "text", kRemoved},
        {"title: !!float x\n", "x", kRemoved},
        {"title: !!bool true\n", std::nullopt, kRemoved},
        {"title: !!null ~\n", std::nullopt, kRemoved},
        {"title: ! 12\n", "12", kRemoved},
        {"title: !local 12\n", std::nullopt, kRemoved},
        {"title: !local Hello\n", "Hello", kRemoved},
        {"title: !!str [a]\n", std::nullopt, kRemoved},
        {"title: !!str\n", "", kRemoved},
        {"title: !!null\n", std::nullopt, kRemoved},
        {"title: !!str \"\"\n", "", kRemoved},
    });
}

TEST(FrontMatterVerdicts, AnchorsAndAliases) {
    // An alias brings the resolved kind of its node along: an anchored plain 12 is a number, the
    // quoted one is text. If an anchor is set twice, the last one before the alias counts, so
    // "two" wins over both "one" and the later "three". Keys can be aliases too and are compared
    // by the value they stand for; the space in "*k :" keeps the colon out of the alias name. An
    // alias without an anchor spoils the whole block, even under another key.
    expect_verdicts({
        {"title: &t Hello\n", "Hello", kRemoved},
        {"a: &x Hello\ntitle: *x\n", "Hello", kRemoved},
        {"a: &x 12\ntitle: *x\n", std::nullopt, kRemoved},
        {"a: &x \"12\"\ntitle: *x\n", "12", kRemoved},
        {"a: &x !!str 12\ntitle: *x\n", "12", kRemoved},
        {"a: &x [1, 2]\ntitle: *x\n", std::nullopt, kRemoved},
        {"a: &x {b: c}\ntitle: *x\n", std::nullopt, kRemoved},
        {"a: &x |\n  one\n  two\ntitle: *x\n", "one\ntwo\n", kRemoved},
        {"a: &x one\nb: &x two\ntitle: *x\nc: &x three\n", "two", kRemoved},
        {"a: &x one\ntitle: *x\nb: &x two\n", "one", kRemoved},
        {"a:\n  - &x deep\ntitle: *x\n", "deep", kRemoved},
        {"&k title: Hi\n", "Hi", kRemoved},
        {"a: &k title\n*k : Hi\n", "Hi", kRemoved},
        {"a: &k titles\n*k : Hi\n", std::nullopt, kRemoved},
        {"a: &k [title]\n*k : Hi\n", std::nullopt, kRemoved},
        {"title: *nowhere\n", std::nullopt, kKept},
        {"title: Hi\nother: *nowhere\n", std::nullopt, kKept},
        {"title: &a\n", std::nullopt, kRemoved},
        {"a: &x\ntitle: *x\n", std::nullopt, kRemoved},
        {"a: &x ''\ntitle: *x\n", "", kRemoved},
    });
}

TEST(FrontMatterVerdicts, BlockFoldedAndMultiLineTitles) {
    // "|" keeps line breaks and ">" folds them into spaces; a "-" after either drops the final
    // newline and a "+" keeps the blank lines too. Block scalars are text by form, so ">-" over 12
    // gives "12", while a plain 12 on the next line is still a number. In plain and quoted values
    // one line break becomes a space and an empty line becomes a newline.
    expect_verdicts({
        {"title: |\n  Hello\n  World\n", "Hello\nWorld\n", kRemoved},
        {"title: |-\n  Hello\n", "Hello", kRemoved},
        {"title: |+\n  Hello\n\n", "Hello\n\n", kRemoved},
        {"title: >\n  Hello\n  World\n", "Hello World\n", kRemoved},
        {"title: >-\n  12\n", "12", kRemoved},
        {"title: |\n  true\n", "true\n", kRemoved},
        {"title: Hello\n  World\n", "Hello World", kRemoved},
        {"title: Hello\n\n  World\n", "Hello\nWorld", kRemoved},
        {"title: \"a\n  b\"\n", "a b", kRemoved},
        {"title: 'a\n\n  b'\n", "a\nb", kRemoved},
        {"title:\n  12\n", std::nullopt, kRemoved},
        {"title:\n  Indented\n", "Indented", kRemoved},
    });
}

TEST(FrontMatterVerdicts, CrLfLineEnds) {
    // The loop is written out because expect_verdicts joins its lines with a bare newline.
    for (const Verdict& v : std::vector<Verdict>{
             {"title: Hello\r\n", "Hello", kRemoved},
             {"title: |\r\n  a\r\n  b\r\n", "a\nb\n", kRemoved},
             {"title: Hello\r\n  World\r\n", "Hello World", kRemoved},
             {"title: 12\r\n", std::nullopt, kRemoved},
             {"- a\r\n", std::nullopt, kKept},
         }) {
        // The carriage return belongs to the line end, not to the value: 12 must still resolve as
        // a number, and the lines of a block scalar come out joined by "\n" alone. In a kept block
        // the original line ends remain.
        const std::string text = "---\r\n" + v.yaml + "---\r\nBody";
        auto split = split_front_matter(text);
        EXPECT_EQ(split.title, v.title) << v.yaml;
        EXPECT_EQ(split.body, v.removed ? "Body" : text) << v.yaml;
    }
}

TEST(FrontMatterVerdicts, MappingsNestedValuesAndKeys) {
    // Only a "title" key of the root mapping counts, so the one under "meta" is ignored. Keys are
    // compared by value and case, whichever way they are written: quoted, tagged, with an explicit
    // "?" or inside a flow mapping. Other keys may be lists, and a repeated "x" is tolerated,
    // unlike a repeated "title".
    expect_verdicts({
        {"tags:\n  - a\n  - b\ntitle: Hello\nmeta:\n  k: {x: [1, 2]}\n", "Hello", kRemoved},
        {"meta:\n  title: Inner\n", std::nullopt, kRemoved},
        {"title: [a]\n", std::nullopt, kRemoved},
        {"title:\n  - a\n", std::nullopt, kRemoved},
        {"title: {a: 1}\n", std::nullopt, kRemoved},
        {"title:\n  a: 1\n", std::nullopt, kRemoved},
        {"{title: Flow, x: [1]}\n", "Flow", kRemoved},
        {"{title: -}\n", "-", kRemoved},
        {"\"title\": Quoted key\n", "Quoted key", kRemoved},
        {"!!str title: Tagged key\n", "Tagged key", kRemoved},
        {"? title\n: Explicit\n", "Explicit", kRemoved},
        {"? [a, b]\n: c\ntitle: After a complex key\n", "After a complex key", kRemoved},
        {"Title: Capital\n", std::nullopt, kRemoved},
        {"!!map {title: Tagged map}\n", "Tagged map", kRemoved},
        {"{}\n", std::nullopt, kRemoved},
        {"x: 1\nx: 2\ntitle: Hello\n", "Hello", kRemoved},
    });
}

TEST(FrontMatterVerdicts, NullAndOtherRoots) {
    // An empty, comment-only or null block counts as front matter with nothing in it and is
    // removed. Any other root that is not a mapping is left alone, so a page that merely has some
    // text between two "---" lines keeps it.
    expect_verdicts({
        {"", std::nullopt, kRemoved},
        {"# only a comment\n\n", std::nullopt, kRemoved},
        {"~\n", std::nullopt, kRemoved},
        {"null\n", std::nullopt, kRemoved},
        {"- a\n- b\n", std::nullopt, kKept},
        {"[]\n", std::nullopt, kKept},
        {"just text\n", std::nullopt, kKept},
        {"\"quoted\"\n", std::nullopt, kKept},
        {"12\n", std::nullopt, kKept},
        {"|\n  block\n", std::nullopt, kKept},
    });
}

TEST(FrontMatterVerdicts, Directives) {
    // The inner "--- " carries a trailing space on purpose: a line of exactly "---" would close
    // the block. A handle mapped to tag:yaml.org,2002: makes !e!str equal to !!str, so 12 becomes
    // text; mapping "!!" elsewhere takes that meaning away and 12 is a number again. Versions 1.1
    // and 1.2 are read and 2.0 is not, and a directive given twice is a fault.
    expect_verdicts({
        {"%YAML 1.2\n--- \ntitle: Versioned\n", "Versioned", kRemoved},
        {"%YAML 1.1\n--- \ntitle: Old\n", "Old", kRemoved},
        {"%TAG !e! tag:example.com,2000:\n--- \ntitle: !e!x Hello\n", "Hello", kRemoved},
        {"%TAG !e! tag:example.com,2000:\n--- \ntitle: !e!x 12\n", std::nullopt, kRemoved},
        {"%TAG !e! tag:yaml.org,2002:\n--- \ntitle: !e!str 12\n", "12", kRemoved},
        {"%TAG !! tag:example.com,2000:\n--- \ntitle: !!str 12\n", std::nullopt, kRemoved},
        {"%YAML 2.0\n--- \ntitle: Future\n", std::nullopt, kKept},
        {"%YAML 1.2\n%YAML 1.2\n--- \ntitle: Twice\n", std::nullopt, kKept},
        {"%TAG !e! a:\n%TAG !e! b:\n--- \ntitle: Twice\n", std::nullopt, kKept},
        {"--- \ntitle: Started\n", "Started", kRemoved},
        {"--- \ntitle: Ended\n...\n", "Ended", kRemoved},
    });
}

TEST(FrontMatterVerdicts, InvalidBlocksStay) {
    // One fault anywhere costs the whole block, even when the title was already complete, as in
    // "title: x" followed by a stray "]". The title is then nullopt and the text stays in the
    // body.
    expect_verdicts({
        {"title: [unclosed\n", std::nullopt, kKept},
        {"title: a\n  b: c\n", std::nullopt, kKept},
        {"title: a: b\n", std::nullopt, kKept},
        {"title: x\n- y\n", std::nullopt, kKept},
        {"\ttitle: tab\n", std::nullopt, kKept},
        {"title: \"\\q\"\n", std::nullopt, kKept},
        {"title: @at\n", std::nullopt, kKept},
        {"title: `tick\n", std::nullopt, kKept},
        {"title: |\n  text\n more\n", std::nullopt, kKept},
        {"title: x\n]\n", std::nullopt, kKept},
        {"{title: x\n", std::nullopt, kKept},
        {"&a &b title: x\n", std::nullopt, kKept},
    });
}

// Faults of the text itself, however a reader might make sense of them: a
// handle no directive declares, a quoted scalar the block's end cuts off,
// a verbatim tag with nothing in it, a line that is no key after a mapping.
TEST(FrontMatterVerdicts, UndeclaredHandlesUnclosedQuotesAndEmptyTagsAreFaults) {
    // The handle !e! was accepted in the Directives test only because a %TAG line declared it. The
    // last row differs from the two-line plain titles by its missing indent: "b" in the first
    // column cannot continue the value, so it would have to be a key.
    expect_verdicts({
        {"title: !e!x Hello\n", std::nullopt, kKept},
        {"title: \"unclosed\n", std::nullopt, kKept},
        {"title: 'unclosed\n", std::nullopt, kKept},
        {"title: !<> x\n", std::nullopt, kKept},
        {"title: a\nb\n", std::nullopt, kKept},
    });
}

// A block is one document, and a mapping's keys are its own: a second
// document, even one that is not YAML, or a second "title", is no block to
// take a title from.
TEST(FrontMatterVerdicts, SeveralDocumentsOrKeysAreNotOneMapping) {
    // The end marker "..." is fine when nothing follows it; here content comes after it. The
    // quoted and the plain "title" are equal once parsed, so they count as a repeat.
    expect_verdicts({
        {"title: a\n...\ntitle: b\n", std::nullopt, kKept},
        {"title: a\n--- b\n", std::nullopt, kKept},
        {"title: a\n...\n[unclosed\n", std::nullopt, kKept},
        {"title: a\ntitle: b\n", std::nullopt, kKept},
        {"title: a\n\"title\": b\n", std::nullopt, kKept},
    });
}

// Collections nest as deep as the reader lets a text nest them at its
// size's cost, the root mapping counting as one.
TEST(FrontMatterVerdicts, NestingPastTheBoundIsNoBlock) {
    // The title stands before the deep value, so a refusal shows that the whole block is read
    // before a title is given out.
    const auto nested = [](int depth) {
        return "title: x\nk: " + std::string(depth, '[') + std::string(depth, ']') + "\n";
    };
    // With the root mapping, 63 lists make 64 levels and pass; 64 lists make 65 and are refused.
    expect_verdicts({{nested(63), "x", kRemoved}, {nested(64), std::nullopt, kKept}});
}

}  // namespace
}  // namespace lmr::commands::pages
