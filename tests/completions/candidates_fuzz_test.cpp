// A bounded random run over completion candidates from outside (API paths,
// cached IDs, names): every line a shell reads is one whole candidate, bash
// reads each escaped value back as it was, and no control character reaches
// any shell.
#include <gtest/gtest.h>

#include <random>

#include "completions/complete_request.hpp"
#include "output/sanitize.hpp"
#include "platform/process.hpp"

namespace lmr::completions {
namespace {

// Strings together random pieces that are troublesome in a shell. The seed is fixed, so a failing
// round can be repeated with the same standard library.
class Generator {
public:
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    std::string text() {
        // Each multi-byte character is a single piece, so the joined text stays valid UTF-8 while
        // still carrying control characters and shell syntax.
        static const char* const kPieces[] = {"/v1/", "pages", "{id}", ";", " ", "#", "$(", ")", "`", "'", "\"", "\\", "!",
                                              "*", "?", "[", "]", "~", "&", "|", "<", ">", "=", ":", "--env", "\n", "\t", "\r",
                                              "\x1b[2J", "\x7f", "\xc2\x9b", "\xc3\xa9", "\xe2\x9c\x94", "%", "@", ",", "+", "{", "}"};
        std::string out;
        // Gives 0 to 7 pieces, so empty values and empty help texts occur as well.
        std::size_t n = pick(8);
        for (std::size_t i = 0; i < n; ++i) out += kPieces[pick(std::size(kPieces))];
        return out;
    }

    // n must be at least 1, because n - 1 would wrap around for 0.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

private:
    std::mt19937 rng_;
};

// States independently which candidates format_candidates has to keep. Tab and line feed are
// tested on their own because they separate value from help and one candidate from the next. Help
// text plays no part, since it can be cleaned without changing what is inserted.
bool keeps(const cli::Candidate& c) { return !output::needs_sanitizing(c.value) && c.value.find_first_of("\t\n") == std::string::npos; }

TEST(CandidatesFuzz, EveryLineIsOneWholeCandidateWithoutControls) {
    Generator gen(20260311);
    for (int round = 0; round < 3000; ++round) {
        std::vector<cli::Candidate> candidates(gen.pick(5));
        for (auto& c : candidates) c = cli::Candidate{gen.text(), gen.text()};
        std::vector<std::string> kept;
        for (const auto& c : candidates) {
            if (keeps(c)) kept.push_back(c.value);
        }
        for (Shell shell : {Shell::Bash, Shell::Fish, Shell::Zsh, Shell::Elvish, Shell::Powershell}) {
            std::string out = format_candidates(candidates, shell);
            std::vector<std::string> lines;
            for (std::size_t start = 0; start < out.size();) {
                std::size_t end = out.find('\n', start);
                // Stopping here matters: with npos, end + 1 would wrap to 0 and the loop would
                // start over for ever.
                ASSERT_NE(end, std::string::npos) << "every line ends with a line feed";
                lines.push_back(out.substr(start, end - start));
                start = end + 1;
            }
            // Equal counts also keep the index into kept valid in the loop below.
            ASSERT_EQ(lines.size(), kept.size()) << shell_name(shell);
            for (std::size_t i = 0; i < lines.size(); ++i) {
                EXPECT_FALSE(output::needs_sanitizing(lines[i])) << shell_name(shell);
                // Bash lines hold escaped values and no help, so they are not compared with the
                // raw value here; the next test lets bash itself undo the escaping.
                if (shell == Shell::Bash) {
                    EXPECT_EQ(lines[i].find('\t'), std::string::npos);
                } else {
                    // Without a tab, find returns npos and substr takes the whole line, which
                    // covers candidates without help.
                    EXPECT_EQ(lines[i].substr(0, lines[i].find('\t')), kept[i]) << shell_name(shell);
                    EXPECT_LE(std::count(lines[i].begin(), lines[i].end(), '\t'), 1);
                }
            }
        }
    }
}

TEST(CandidatesFuzz, BashReadsEveryEscapedValueBackAsItWas) {
    // One real bash reads all the escaped words: each must come back whole
    // and run nothing.
    Generator gen(7);
    std::vector<cli::Candidate> candidates;
    // Draws until 400 usable values are found, so format_candidates drops none of them and the
    // output lines up with the list.
    while (candidates.size() < 400) {
        cli::Candidate c{gen.text(), ""};
        if (!c.value.empty() && keeps(c)) candidates.push_back(std::move(c));
    }
    std::string words = format_candidates(candidates, Shell::Bash);
    std::string program;
    for (std::size_t start = 0; start < words.size();) {
        std::size_t end = words.find('\n', start);
        // printf ends each word with a zero byte, which no value contains. If the escaping let a
        // word split in two, printf would repeat its format and an extra zero byte would show up.
        program += "printf '%s\\0' " + words.substr(start, end - start) + "\n";
        start = end + 1;
    }
    platform::ProcessSpec spec;
    // Startup files are skipped so that a user's aliases or output cannot change the result.
    spec.argv = {"bash", "--norc", "--noprofile", "-c", program};
    spec.in = platform::Stdio::Null;
    auto r = platform::run_process(spec);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->err, "");
    std::string expected;
    // This appends a real zero byte as a character, matching the one printf writes.
    for (const auto& c : candidates) expected += c.value + '\0';
    EXPECT_EQ(r->out, expected);
}

}  // namespace
}  // namespace lmr::completions
