/*
 * Checks how environment variables and the kind of stream decide on colour and clickable links,
 * and the exact bytes a link is written as. The first two tests run tables of environments through
 * the decision functions, which take the environment and a terminal flag as plain arguments. The
 * next passes the decisions in as flags and compares the text built from them. The last goes
 * through a Console, where the chosen stream supplies the terminal flag.
 */
#include "output/style.hpp"

#include <gtest/gtest.h>

#include "output/console.hpp"

namespace lmr::output {
namespace {

// A variable given an empty value still counts as set: an empty CI is enough to bring colour back
// under TERM=dumb.
MapEnv env_of(std::initializer_list<std::pair<const std::string, std::string>> vars) { return MapEnv(vars); }

// A non-empty NO_COLOR wins over CLICOLOR_FORCE, which in turn gives colour even on a pipe.
// TERM=dumb turns colour off on a terminal unless CI or CLICOLOR is set.
TEST(Colour, FirstRuleThatAppliesDecides) {
    struct Case {
        const char* name;
        MapEnv env;
        bool terminal;
        bool colour;
    };
    const Case cases[] = {
        {"terminal", {}, true, true},
        {"pipe", {}, false, false},
        {"NO_COLOR", env_of({{"NO_COLOR", "1"}}), true, false},
        {"empty NO_COLOR counts as unset", env_of({{"NO_COLOR", ""}}), true, true},
        {"NO_COLOR beats CLICOLOR_FORCE", env_of({{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}}), true, false},
        {"CLICOLOR_FORCE on a pipe", env_of({{"CLICOLOR_FORCE", "1"}}), false, true},
        {"empty CLICOLOR_FORCE", env_of({{"CLICOLOR_FORCE", ""}}), false, false},
        {"CLICOLOR=0", env_of({{"CLICOLOR", "0"}}), true, false},
        {"TERM=dumb", env_of({{"TERM", "dumb"}}), true, false},
        {"TERM=dumb with CI", env_of({{"TERM", "dumb"}, {"CI", ""}}), true, true},
        {"TERM=dumb with CLICOLOR", env_of({{"TERM", "dumb"}, {"CLICOLOR", "1"}}), true, true},
        {"NO_COLOR not valid UTF-8 still counts", env_of({{"NO_COLOR", "\xff"}}), true, false},
    };
    for (const auto& c : cases) EXPECT_EQ(colour_enabled(c.env, c.terminal), c.colour) << c.name;
}

// FORCE_HYPERLINK is decisive both ways, and its off values are matched exactly, so "OFF" and " 0"
// turn links on. Unlike for colour, an empty NO_COLOR counts here.
TEST(Hyperlinks, DecisionRules) {
    struct Case {
        const char* name;
        MapEnv env;
        bool terminal;
        bool links;
    };
    // Rows that expect a refusal also set WT_SESSION, which alone would allow links on a terminal;
    // without it they would pass for lack of an announcement. VTE_VERSION must parse whole and
    // reach 5000: "+5000" does, "5000 " does not.
    const Case cases[] = {
        {"plain terminal announces nothing", {}, true, false},
        {"FORCE_HYPERLINK=1 on a pipe with NO_COLOR", env_of({{"FORCE_HYPERLINK", "1"}, {"NO_COLOR", "1"}}), false, true},
        {"FORCE_HYPERLINK=0", env_of({{"FORCE_HYPERLINK", "0"}, {"WT_SESSION", "x"}}), true, false},
        {"FORCE_HYPERLINK=off", env_of({{"FORCE_HYPERLINK", "off"}, {"WT_SESSION", "x"}}), true, false},
        {"FORCE_HYPERLINK=false", env_of({{"FORCE_HYPERLINK", "false"}, {"WT_SESSION", "x"}}), true, false},
        {"FORCE_HYPERLINK empty", env_of({{"FORCE_HYPERLINK", ""}, {"WT_SESSION", "x"}}), true, false},
        {"FORCE_HYPERLINK=OFF counts as on", env_of({{"FORCE_HYPERLINK", "OFF"}}), false, true},
        {"FORCE_HYPERLINK=' 0' counts as on", env_of({{"FORCE_HYPERLINK", " 0"}}), false, true},
        {"NO_HYPERLINK=1", env_of({{"NO_HYPERLINK", "1"}, {"WT_SESSION", ""}}), true, false},
        {"NO_HYPERLINK=0 does not turn off", env_of({{"NO_HYPERLINK", "0"}, {"WT_SESSION", ""}}), true, true},
        {"NO_HYPERLINK empty does not turn off", env_of({{"NO_HYPERLINK", ""}, {"WT_SESSION", ""}}), true, true},
        {"empty NO_COLOR turns links off", env_of({{"NO_COLOR", ""}, {"WT_SESSION", ""}}), true, false},
        {"announced but not a terminal", env_of({{"WT_SESSION", ""}}), false, false},
        {"KITTY_WINDOW_ID", env_of({{"KITTY_WINDOW_ID", "1"}}), true, true},
        {"DOMTERM not valid UTF-8", env_of({{"DOMTERM", "\xff"}}), true, true},
        {"TERM_PROGRAM vscode", env_of({{"TERM_PROGRAM", "vscode"}}), true, true},
        {"TERM_PROGRAM VSCode", env_of({{"TERM_PROGRAM", "VSCode"}}), true, false},
        {"TERM xterm-kitty", env_of({{"TERM", "xterm-kitty"}}), true, true},
        {"TERM xterm-256color", env_of({{"TERM", "xterm-256color"}}), true, false},
        {"VTE 5000", env_of({{"VTE_VERSION", "5000"}}), true, true},
        {"VTE +5000", env_of({{"VTE_VERSION", "+5000"}}), true, true},
        {"VTE 4999", env_of({{"VTE_VERSION", "4999"}}), true, false},
        {"VTE '5000 '", env_of({{"VTE_VERSION", "5000 "}}), true, false},
        {"VTE -5000", env_of({{"VTE_VERSION", "-5000"}}), true, false},
        {"VTE above 32 bits", env_of({{"VTE_VERSION", "4294967296"}}), true, false},
        {"VTE lone plus", env_of({{"VTE_VERSION", "+"}}), true, false},
    };
    for (const auto& c : cases) EXPECT_EQ(hyperlinks_allowed(c.env, c.terminal), c.links) << c.name;
}

TEST(Hyperlinks, LinkTexts) {
    const std::string url = "https://lumora.example/p/1";
    EXPECT_EQ(hyperlink_text(url, false, true), "\x1b]8;;" + url + "\x1b\\" + url + "\x1b]8;;\x1b\\");
    // The URL appears twice, as target and as text; the 14 other bytes are 5 to open, 2 to end the
    // target and 7 to close.
    EXPECT_EQ(hyperlink_text(url, false, true).size(), 2 * url.size() + 14);
    // The style sits inside the link and ends with 24;39, which resets underline and foreground
    // but leaves other attributes alone.
    EXPECT_EQ(hyperlink_text(url, true, true),
              "\x1b]8;;" + url + "\x1b\\\x1b[4;36m" + url + "\x1b[24;39m\x1b]8;;\x1b\\");
    EXPECT_EQ(hyperlink_text(url, true, false), url);

    // The scheme is case-sensitive and needs both slashes; a control character, U+0085 included,
    // leaves the text unlinked.
    for (std::string unlinkable : {"ftp://x", "HTTPS://x", "https://a\nb", "https://a\tb", "https://a\u0085b", "http:/"}) {
        EXPECT_EQ(hyperlink_text(unlinkable, false, true), unlinkable) << unlinkable;
    }
    // A bare scheme, a space or a non-ASCII letter does not prevent a link.
    for (std::string linkable : {"http://", "https://a b", "https://\u00e9"}) {
        EXPECT_NE(hyperlink_text(linkable, false, true), linkable) << linkable;
    }
}

TEST(Hyperlinks, FormatFollowsTheChosenStream) {
    // The streams differ so that an answer taken from the wrong one shows; the last argument picks
    // stderr when true.
    StringSink out(false), err(true);
    MapEnv env{{"TERM_PROGRAM", "WezTerm"}};
    Console console{out, err, false, env};
    EXPECT_FALSE(supports_hyperlinks(console, false));  // stdout piped
    EXPECT_TRUE(supports_hyperlinks(console, true));
    EXPECT_EQ(format_hyperlink(console, "https://a.example", false), "https://a.example");
    EXPECT_EQ(format_hyperlink(console, "https://a.example", true),
              "\x1b]8;;https://a.example\x1b\\\x1b[4;36mhttps://a.example\x1b[24;39m\x1b]8;;\x1b\\");
}

}  // namespace
}  // namespace lmr::output
