// The reader's own bounds, which every reader of YAML events gets: the
// directives the parser will take (how many a document declares, how long
// each line is), wherever they stand, and none of the lines that only look
// like them; and the anchors a document gives.
#include "platform/yaml_events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/yaml_text.hpp"

namespace lmr::platform {
namespace {

// "read", or the failure that ended the reading.
std::string verdict(const std::string& text) {
    auto events = YamlEvents::open(text);
    if (!events) return "failed: " + events.error().description;
    for (;;) {
        auto event = events->next();
        if (!event) return "failed: " + event.error().description;
        if (event->kind == YamlEvent::Kind::StreamEnd) return "read";
    }
}

std::string directives(std::size_t count, std::string_view line_end = "\n") {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text.append("%TAG !t").append(std::to_string(i)).append("! tag:x,").append(line_end);
    return text;
}

// Lines that start with "%", as a scalar's text may hold them.
std::string percent_lines(std::size_t count, std::string_view indent = "") {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text.append(indent).append("%p").append(std::to_string(i)).append(" q\n");
    return text;
}

std::string too_many_at(std::size_t line) {
    return "failed: more than 64 directives before a document at line " + std::to_string(line) + ", column 1";
}

std::string too_long_at(std::size_t line) {
    return "failed: directive longer than 1024 characters at line " + std::to_string(line) + ", column 1";
}

std::string utf16le(std::string_view text) {
    std::string out = "\xFF\xFE";
    for (const char c : text) out.append({c, '\0'});
    return out;
}

// A "%" at a line's start is a directive only where the parser starts a
// token there: at the stream's start, after "...", and after a document
// whose root has ended without it (a flow or quoted scalar, an alias, a
// block scalar or mapping, nothing at all after "---"). Inside a scalar of
// many lines it is text.
TEST(YamlEventsDirectives, OnlyTheLinesTheParserTakesAsDirectivesCount) {
    const std::pair<std::string, std::string> cases[] = {
        // Text of a scalar.
        {"\"a\n" + percent_lines(65) + "\"\n", "read"},
        {"'a\n" + percent_lines(65) + "'\n", "read"},
        {"a\n" + percent_lines(65), "read"},
        {"--- a\n" + percent_lines(65) + "--- b\n" + percent_lines(65), "read"},
        {"--- |\n" + percent_lines(65, "  ") + "--- >\n" + percent_lines(65, " "), "read"},
        {"k: [\"a\n" + percent_lines(200) + "\"]\n", "read"},
        {"\"a\r\n" + directives(100, "\r\n") + "\"\r\n" + directives(64, "\r\n") + "--- b\r\n", "read"},
        // Directives, counted from the first the parser takes.
        {directives(65) + "--- a\n", too_many_at(65)},
        {"# c\n\n" + directives(65) + "--- a\n", too_many_at(67)},
        {"a\n...\n" + directives(65) + "--- b\n", too_many_at(67)},
        {"\"a\"\n" + directives(65) + "--- b\n", too_many_at(66)},
        {"[a]\n" + directives(65) + "--- b\n", too_many_at(66)},
        // An alias as a root names no anchor of its document: refused there,
        // before the directives after it.
        {"*a\n" + directives(65) + "--- b\n", "failed: found undefined alias at line 1, column 1"},
        {"--- |\n  x\n" + directives(65) + "--- b\n", too_many_at(67)},
        {"---\n" + directives(65) + "--- b\n", too_many_at(66)},
        {"a: 1\n" + directives(65) + "--- b\n", too_many_at(66)},
        {"a: 1\n" + directives(64) + "--- !t63!b c\n", "read"},
        // Blank lines, comments and a byte order mark at a line's start do
        // not end them.
        {"\"a\"\n" + directives(30) + "\n  \n  # c\n#d\n\xEF\xBB\xBF\n" + directives(35) + "--- b\n", too_many_at(71)},
        // A plain scalar that a comment ends, and a quoted one that ends on
        // a "%" line: the directives start after it.
        {"a\n%p #c\n" + directives(64) + "--- b\n", "read"},
        {"a\n%p #c\n" + directives(65) + "--- b\n", too_many_at(67)},
        {"\"a\n" + percent_lines(40) + "%p\"\n" + directives(64) + "--- b\n", "read"},
        {"\"a\n" + percent_lines(40) + "%p\"\n" + directives(65) + "--- b\n", too_many_at(107)},
        // Lines ended and encoded every way the parser reads them.
        {"\"a\"\r\n" + directives(65, "\r\n") + "--- b\r\n", too_many_at(66)},
        {"\"a\"\xC2\x85" + directives(65, "\xE2\x80\xA8") + "--- b\n", too_many_at(66)},
        {utf16le("\"a\"\n" + directives(65) + "--- b\n"), too_many_at(66)},
        // Long lines: the document ends before the reader has the 65th,
        // which is counted as it comes.
        {"\"a\"\n" + directives(65, std::string(990, ' ') + "\n") + "--- b\n", too_many_at(66)},
        // Many, after a root: refused at the 65th, never compared.
        {"\"a\"\n" + directives(200'000) + "--- b\n", too_many_at(66)},
        {"---\n" + directives(200'000), too_many_at(66)},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        EXPECT_EQ(verdict(text), expected);
    }
}

// The parser copies a %TAG prefix into every tag that names its handle:
// a directive's line is held to 1,024 characters (not bytes), wherever
// the parser takes it as one; a longer line of a scalar is text.
TEST(YamlEventsDirectives, ADirectiveLineLongerThanTheBoundIsRefused) {
    static_assert(YamlDirectiveGuard::kMaxDirectiveLength == 1024);
    auto tag = [](std::size_t length) { return "%TAG !t! tag:" + std::string(length - 13, 'x'); };
    const std::string longest = tag(1024) + "\n", longer = tag(1025) + "\n";
    const std::string uses = "--- [!t!a x, !t!b y]\n";
    // Forty directives, each padded with blanks to 900 more characters.
    const std::string padded = directives(40, std::string(900, ' ') + "\n");
    const std::pair<std::string, std::string> cases[] = {
        {longest + uses, "read"},
        {"%TAG !t! tag:x # " + std::string(1000, 'y') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\n" + uses, "read"},
        {longer + uses, too_long_at(1)},
        {directives(3) + tag(1'000'000) + "\n" + uses, too_long_at(4)},
        {"a\n...\n" + longer + uses, too_long_at(3)},
        {"\"a\"\n" + directives(2) + longer + uses, too_long_at(4)},
        {"---\n" + longer + uses, too_long_at(2)},
        {utf16le(longer + uses), too_long_at(1)},
        // After a root whose end comes once the reader is past the line.
        {"\"a\"\n" + padded + longer + uses, too_long_at(42)},
        // Text of a scalar.
        {"\"a\n" + longer + "\"\n", "read"},
        {"a\n" + tag(1'000'000) + "\n", "read"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        EXPECT_EQ(verdict(text), expected);
    }
}

// A reader that keeps what each anchor names keeps no more than a bound of
// them for a document, wherever they stand; each document has its own.
TEST(YamlEventsAnchors, AnchorsPastTheBoundOfADocumentAreRefused) {
    constexpr std::size_t kMax = YamlEvents::kMaxAnchors;
    auto anchors = [](std::size_t count) {
        std::string text = "[";
        for (std::size_t i = 0; i < count; ++i) text.append(i ? ",&" : "&").append(std::to_string(i)).append(" x");
        return text + "]\n";
    };
    const std::string most = anchors(kMax);
    const std::string past = "--- {&m k: &v [&s x]}\n--- " + anchors(kMax + 1);
    EXPECT_EQ(verdict(most + "--- " + most), "read");
    EXPECT_EQ(verdict(past), "failed: more than 500000 anchors in a document at line 2, column " + std::to_string(4 + most.size()));
    EXPECT_EQ(verdict("--- &a [&b {&c k: &d v}, *a, *b, *c]\n"), "read");
    // Asked on after the refusal, the reader refuses again.
    auto events = YamlEvents::open(past);
    ASSERT_TRUE(events);
    for (auto event = events->next(); event; event = events->next()) {
    }
    auto again = events->next();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().description.substr(0, 31), "more than 500000 anchors in a d");
}

// The marks each alias comes with, as a reader gives them: each anchored
// scalar the length of its text, each anchored collection 20 at its end;
// or the failure that ended the reading.
std::string alias_marks(const std::string& text) {
    auto events = YamlEvents::open(text);
    if (!events) return "failed: " + events.error().description;
    std::string marks;
    for (;;) {
        auto event = events->next();
        if (!event) return marks + "failed: " + event.error().description;
        using Kind = YamlEvent::Kind;
        switch (event->kind) {
            case Kind::StreamEnd: return marks;
            case Kind::Alias: marks += std::to_string(event->mark) + (event->mark != 0 ? " " : "- "); break;
            case Kind::Scalar:
                if (!event->anchor.empty()) events->flag_anchor(static_cast<std::uint8_t>(event->text.size()));
                break;
            case Kind::SequenceEnd:
            case Kind::MappingEnd: events->flag_anchor(20); break;
            default: break;
        }
    }
}

// An alias stands for what its anchor named last in its document: a
// scalar's mark, a collection's from its end, whatever the anchor's length
// and however many documents came before.
TEST(YamlEventsAnchors, AnAliasComesWithTheMarkItsAnchorWasLastGiven) {
    // "N" names an anchor of 65 characters, "M" one of 64.
    auto named = [](std::string text) {
        for (std::size_t at; (at = text.find_first_of("NM")) != std::string::npos;)
            text.replace(at, 1, std::string(text[at] == 'N' ? 65 : 64, 'n'));
        return text;
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[&a xyz, *a, &a x, *a]\n", "3 1 "},
        {"[&a xyz, &b xy, *a, *b, &a '', *a]\n", "3 2 0- "},
        {named("[&N xyz, *N, &M xy, *M, &N xy, &M xyz, *N, *M]\n"), "3 2 2 3 "},
        {"[&a [&a xy, *a], *a, &b {k: &b v}, *b]\n", "2 20 20 "},
        {"[&a [&b xy], *b, *a, &a xy, &a [*a], *a]\n", "2 20 0- 20 "},
        {"--- &b x\n--- &b xy\n--- [&c x, *b]\n", "failed: found undefined alias at line 3, column 12"},
        {"--- &b x\n--- [&b xy, *b]\n--- [*b]\n", "2 failed: found undefined alias at line 3, column 6"},
    };
    for (const auto& [text, marks] : cases) EXPECT_EQ(alias_marks(text), marks) << text;
}

}  // namespace
}  // namespace lmr::platform
