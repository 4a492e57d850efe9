// The program users run, failing after its command line was parsed over a
// word the user typed or set: the report names the word with each control
// shown by its code point, on one line, in a pipe and on a terminal, where
// our own styling still shows.
#include <gtest/gtest.h>

#include "sandbox.hpp"
#include "terminal.hpp"

namespace lmr::e2e {
namespace {

// A title change (ESC ] … BEL), a line feed and an 8-bit CSI (C2 9B).
const std::string kWord = "G\x1b]0;T\x07" "E\nT\xc2\x9bS";
const std::string kShown = "G\\u{1b}]0;T\\u{7}E\\u{a}T\\u{9b}S";

struct Failure {
    std::string name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int exit_code;
    std::string message;
    std::string hint;  // "" for none
};

std::vector<Failure> failures(const Sandbox& sandbox) {
    const std::string project_file = (sandbox.work() / ("w" + kWord + ".json")).string();
    const std::string shown_file = (sandbox.work() / ("w" + kShown + ".json")).string();
    return {
        {"method", {"api", "-X", kWord, "/v1/h"}, {{"LUMORA_API_TOKEN", "tok-1"}}, 5,
         "Invalid HTTP method `" + kShown + "`.", "Use a standard method such as GET, POST, PATCH, PUT, or DELETE."},
        // Read before the command line, refused by the gate.
        {"experiments variable", {"tabrix", "status"}, {{"LUMORA_CLI_EXPERIMENTS", kWord}}, 1, "Unknown experiment: " + kShown,
         "Known experiments: apps, skills, agent-tools, tabrix"},
        {"project file", {"--workers-config-file", project_file, "workers", "env", "list"}, {}, 1,
         "Failed to parse " + shown_file, ""},
    };
}

std::string in_pipe(const Failure& f) {
    std::string out = "error: " + f.message + "\n";
    if (!f.hint.empty()) out += "  hint: " + f.hint + "\n";
    return out;
}

std::string on_terminal(const Failure& f) {
    std::string out = "\x1b[1m\x1b[31merror:\x1b[0m " + f.message + "\n";
    if (!f.hint.empty()) out += "  \x1b[1m\x1b[36mhint:\x1b[0m \x1b[2m" + f.hint + "\x1b[0m\n";
    return out;
}

// Each failure in a pipe, or on a terminal, where both streams arrive
// merged and only standard error is written.
void expect_reports(bool terminal) {
    Sandbox sandbox;
    sandbox.write_file(sandbox.work() / ("w" + kWord + ".json"), "{");
    for (const auto& f : failures(sandbox)) {
        RunOptions options;
        options.env = f.env;
        auto r = terminal ? run_in_terminal(sandbox, f.args, options) : sandbox.run(f.args, options);
        EXPECT_EQ(r.exit_code, f.exit_code) << f.name;
        EXPECT_EQ(terminal ? r.err : r.out, "") << f.name;
        EXPECT_EQ(terminal ? r.out : r.err, terminal ? on_terminal(f) : in_pipe(f)) << f.name;
    }
}

TEST(TypedWords, ShownWithTheirControlsInAPipe) { expect_reports(false); }

TEST(TypedWords, ShownWithTheirControlsOnATerminalInOurOwnStyle) { expect_reports(true); }

}  // namespace
}  // namespace lmr::e2e
