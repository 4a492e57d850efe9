#include "output/styled_stderr.hpp"

#include <gtest/gtest.h>

#include "output/console.hpp"
#include "output/style.hpp"

namespace lmr::output {
namespace {

std::string link(const std::string& url) { return "\x1b]8;;" + url + "\x1b\\" + url + "\x1b]8;;\x1b\\"; }

TEST(EscapeStripper, KeepsOnlyTheText) {
    struct Case {
        const char* name;
        std::vector<std::string> writes;
        std::string text;
    };
    const Case cases[] = {
        {"styles", {"\x1b[1m\x1b[31merror:\x1b[0m x\n"}, "error: x\n"},
        {"csi split across writes", {"a\x1b[3", "1mb\x1b", "[0mc"}, "abc"},
        {"osc ended by ST split between ESC and backslash", {"\x1b]8;;https://u\x1b", "\\text\x1b]8;;\x1b\\!"}, "text!"},
        {"osc ended by BEL", {"\x1b]0;title\x07" "after"}, "after"},
        {"link whose text differs from its URL", {"\x1b]8;;https://a\x1b\\TEXT\x1b]8;;\x1b\\"}, "TEXT"},
        {"controls other than white space", {"a\x07" "b\x08" "c\td\r\n\x7f" "e"}, "abc\td\r\ne"},
        {"two-byte escape and charset selection", {"a\x1b" "7b\x1b(Bc"}, "abc"},
        {"utf-8 untouched", {"\u2714 caf\u00e9"}, "\u2714 caf\u00e9"},
    };
    for (const auto& c : cases) {
        EscapeStripper stripper;
        std::string out;
        for (const auto& w : c.writes) stripper.strip(w, out);
        EXPECT_EQ(out, c.text) << c.name;
    }
}

struct Fixture {
    explicit Fixture(MapEnv e) : env(std::move(e)) {}
    StringSink out;
    StringSink err{false};
    MapEnv env;
    Console console{out, err, false, env};
};

TEST(StyledStderrWriter, PassesBytesWhenColoured) {
    Fixture f(MapEnv{{"CLICOLOR_FORCE", "1"}});
    auto s = open_styled_stderr(f.console);
    EXPECT_FALSE(s.strips());
    ASSERT_TRUE(s.write_all("\x1b[2mdim\x1b[0m"));
    EXPECT_EQ(f.err.text(), "\x1b[2mdim\x1b[0m");
}

// Standard error without colour, links forced on: a registered link passes
// once, with the colour around it removed; the second print is plain text.
TEST(StyledStderrWriter, RegisteredLinkPassesOnce) {
    Fixture f(MapEnv{{"FORCE_HYPERLINK", "1"}});
    const std::string url = "https://lumora.example/registered-once";
    std::string formatted = format_hyperlink(f.console, url, true);
    ASSERT_EQ(formatted, link(url));

    auto s = open_styled_stderr(f.console);
    ASSERT_TRUE(s.links_through_strip());
    // A link is our own sequence: it goes around the cleaned text of a line,
    // never inside a status message, which would show it by code point.
    std::string line;
    append_success_line(line, "Open " + formatted);
    ASSERT_TRUE(s.write_all(line));
    EXPECT_EQ(f.err.text(), "\u2714 Open " + link(url) + "\n");

    f.err.clear();
    ASSERT_TRUE(s.write_all(line));
    EXPECT_EQ(f.err.text(), "\u2714 Open " + url + "\n");
}

TEST(StyledStderrWriter, OnlyRegisteredPlainLinksPass) {
    Fixture f(MapEnv{{"FORCE_HYPERLINK", "1"}});
    const std::string registered = "https://lumora.example/only-registered";
    std::string formatted = format_hyperlink(f.console, registered, true);
    auto s = open_styled_stderr(f.console);
    // An unregistered link, a styled one, and link openings without an end
    // come first (the last of them swallows the "|" after it, as an
    // unterminated sequence does); the registered link still passes.
    std::string unregistered = link("https://lumora.example/other");
    std::string styled = hyperlink_text("https://lumora.example/styled", true, true);
    std::string noise = "\x1b]8;;\x1b]8;;x\x1b]8;;";
    ASSERT_TRUE(s.write_all(unregistered + "|" + styled + "|" + noise + "|" + formatted));
    EXPECT_EQ(f.err.text(), "https://lumora.example/other|https://lumora.example/styled|" + link(registered));
}

TEST(StyledStderrWriter, LinksStrippedWhenNotAllowed) {
    Fixture f(MapEnv{});
    std::string formatted = hyperlink_text("https://lumora.example/x", false, true);
    auto s = open_styled_stderr(f.console);
    EXPECT_FALSE(s.links_through_strip());
    ASSERT_TRUE(s.write_all(formatted));
    EXPECT_EQ(f.err.text(), "https://lumora.example/x");
}

}  // namespace
}  // namespace lmr::output
