// Lines cut out of bytes that arrive in arbitrary pieces: the same lines
// whatever the cut, a character split across pieces kept whole, and the
// unfinished line kept for the end.
#include "base/line_splitter.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace lmr {
namespace {

struct Split {
    std::vector<std::string> lines;
    std::string pending;
};

Split feed(const std::vector<std::string>& pieces) {
    LineSplitter splitter;
    Split out;
    for (const auto& piece : pieces) {
        splitter.append(piece);
        while (auto line = splitter.next_line()) out.lines.emplace_back(*line);
    }
    out.pending = std::string(splitter.pending());
    return out;
}

TEST(LineSplitter, CutsAtEachLineFeedWhateverThePieces) {
    struct Case {
        std::vector<std::string> pieces;
        std::vector<std::string> lines;
        std::string pending;
    };
    const std::vector<Case> cases = {
        {{}, {}, ""},
        {{"a\nb\n"}, {"a", "b"}, ""},
        {{"a", "b", "\nc"}, {"ab"}, "c"},
        {{"\n\n"}, {"", ""}, ""},
        {{"crlf\r\n", "x"}, {"crlf\r"}, "x"},
        // "é" (C3 A9) and "€" (E2 82 AC) cut between pieces stay whole bytes.
        {{"\xC3", "\xA9\n\xE2\x82", "\xAC\n"}, {"\xC3\xA9", "\xE2\x82\xAC"}, ""},
        {{"", "\n", ""}, {""}, ""},
        {{"no end"}, {}, "no end"},
    };
    for (const auto& c : cases) {
        Split got = feed(c.pieces);
        EXPECT_EQ(got.lines, c.lines) << ::testing::PrintToString(c.pieces);
        EXPECT_EQ(got.pending, c.pending) << ::testing::PrintToString(c.pieces);
    }
}

TEST(LineSplitter, RandomCutsGiveTheLinesOfTheWhole) {
    std::mt19937 random(7);
    std::string whole;
    std::vector<std::string> want;
    for (int i = 0; i < 500; ++i) {
        std::string line(random() % 40, static_cast<char>('a' + i % 26));
        if (i % 7 == 0) line += "\xF0\x9F\x98\x80";  // four bytes to split
        want.push_back(line);
        whole += line + "\n";
    }
    whole += "tail";
    for (int round = 0; round < 20; ++round) {
        std::vector<std::string> pieces;
        for (std::size_t at = 0; at < whole.size();) {
            std::size_t size = 1 + random() % 97;
            pieces.push_back(whole.substr(at, size));
            at += size;
        }
        Split got = feed(pieces);
        EXPECT_EQ(got.lines, want);
        EXPECT_EQ(got.pending, "tail");
    }
}

TEST(LineSplitter, ClearDropsTheUnfinishedLine) {
    LineSplitter splitter;
    splitter.append("a\nbc");
    EXPECT_EQ(splitter.next_line(), "a");
    splitter.clear();
    EXPECT_EQ(splitter.pending(), "");
    splitter.append("d\n");
    EXPECT_EQ(splitter.next_line(), "d");
}

}  // namespace
}  // namespace lmr
