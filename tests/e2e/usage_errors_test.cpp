// The program users run, refusing a command line whose words would drive the
// terminal or are cut inside a character: the same words, each control shown
// by its code point, in a pipe and on a terminal, where our own styling still
// shows.
#include <gtest/gtest.h>

#include "sandbox.hpp"
#include "terminal.hpp"

namespace lmr::e2e {
namespace {

struct Refusal {
    std::vector<std::string> args;
    // The message as shown, then its tip ("" for none).
    std::string message;
    std::string tip;
    // The usage line: the command's words, then the rest.
    std::string command;
    std::string usage;
};

const std::vector<Refusal> kRefusals = {
    // A title change.
    {{"whoami", "--x\x1b]0;TITLE\x07"}, "unexpected argument '--x\\u{1b}]0;TITLE\\u{7}' found", "", "lmr whoami", " [OPTIONS]"},
    // A screen clear.
    {{"wh\x1b[2Joami"}, "unrecognized subcommand 'wh\\u{1b}[2Joami'", "a similar subcommand exists: 'whoami'", "lmr",
     " [OPTIONS] <COMMAND>"},
    // An 8-bit CSI, encoded (C2 9B).
    {{"whoami", "--x\xc2\x9b[31mRED"}, "unexpected argument '--x\\u{9b}[31mRED' found", "", "lmr whoami", " [OPTIONS]"},
    // A control inside a name we know, which dropped would read as that name.
    {{"whoami", "--he\x1blp"}, "unexpected argument '--he\\u{1b}lp' found", "a similar argument exists: '--help'", "lmr whoami",
     " [OPTIONS]"},
    {{"whoami", "--he\nlp"}, "unexpected argument '--he\\u{a}lp' found", "a similar argument exists: '--help'", "lmr whoami",
     " [OPTIONS]"},
    {{"completions", "ba\x1bsh"},
     "invalid value 'ba\\u{1b}sh' for '<SHELL>'\n  [possible values: bash, elvish, fish, powershell, zsh]",
     "a similar value exists: 'bash'", "lmr completions", " [OPTIONS] <SHELL>"},
    // A character of two bytes after the dash.
    {{"whoami", "-\xc3\xa9"}, "unexpected argument '-\xc3\xa9' found", "", "lmr whoami", " [OPTIONS]"},
    // A control after the dash, of one byte and of two (C2 9B): named by its
    // code point, where dropping it would leave a bare dash.
    {{"whoami", "-\x1b"}, "unexpected argument '-\\u{1b}' found", "", "lmr whoami", " [OPTIONS]"},
    {{"whoami", "-\xc2\x9b"}, "unexpected argument '-\\u{9b}' found", "", "lmr whoami", " [OPTIONS]"},
};

std::string in_pipe(const Refusal& r) {
    std::string out = "error: " + r.message + "\n";
    if (!r.tip.empty()) out += "\n  tip: " + r.tip + "\n";
    return out + "\nUsage: " + r.command + r.usage + "\n\nFor more information, try '--help'.\n";
}

std::string on_terminal(const Refusal& r) {
    std::string out = "\x1b[1m\x1b[31merror:\x1b[0m " + r.message + "\n";
    if (!r.tip.empty()) out += "\n  \x1b[32mtip:\x1b[0m " + r.tip + "\n";
    return out + "\n\x1b[1;4mUsage:\x1b[0m \x1b[1m" + r.command + "\x1b[0m" + r.usage +
           "\n\nFor more information, try '\x1b[1m--help\x1b[0m'.\n";
}

TEST(UsageErrors, HostileWordsAreShownCleanedInAPipe) {
    Sandbox sandbox;
    RunOptions shipped;
    shipped.program = shipped_lmr_binary();
    for (const auto& refusal : kRefusals) {
        auto r = sandbox.run(refusal.args, shipped);
        EXPECT_EQ(r.exit_code, 2) << refusal.message;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, in_pipe(refusal));
    }
}

// Both streams reach the terminal merged; only standard error is written.
TEST(UsageErrors, HostileWordsAreShownCleanedOnATerminalInOurOwnStyle) {
    Sandbox sandbox;
    for (const auto& refusal : kRefusals) {
        auto r = run_in_terminal(sandbox, refusal.args, {}, shipped_lmr_binary());
        EXPECT_EQ(r.exit_code, 2) << refusal.message;
        EXPECT_EQ(r.out, on_terminal(refusal));
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
}  // namespace lmr::e2e
