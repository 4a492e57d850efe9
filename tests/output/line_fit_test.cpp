// Measuring terminal text and fitting it to a width: escapes take no
// columns, wide characters two, and a cut never splits a character.
#include "output/line_fit.hpp"

#include <gtest/gtest.h>

#include <array>

namespace lmr::output {
namespace {

TEST(LineFit, WidthAndRows) {
    struct Case {
        std::string text;
        std::size_t width;
        std::size_t rows_at_4;
    } cases[] = {
        {"", 0, 1},
        {"abcd", 4, 1},
        {"abcde", 5, 2},
        {"\x1b[1mab\x1b[0m\x1b]8;;https://x.test\x1b\\cd\x1b]8;;\x1b\\", 4, 1},
        {"\u62a5\u544a", 4, 1},
        // The second wide character does not fit after three cells: it goes
        // to the next row whole.
        {"abc\u62a5", 5, 2},
        {"e\u0301e\u0301", 2, 1},
        {"a\tb", 9, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(display_width(c.text), c.width);
        EXPECT_EQ(rows_taken(c.text, 4), c.rows_at_4);
    }
    EXPECT_EQ(rows_of_lines("abcdefghi\n\nab\nnot ended", 4), 5u);
    EXPECT_EQ(rows_of_lines("abcdefghi\nab\n", 0), 2u) << "an unknown width: a row a line";
}

TEST(LineFit, CutsAtTheWidthWithAnEllipsis) {
    struct Case {
        std::string text;
        std::size_t width;
        std::string fitted;
    } cases[] = {
        {"abcdef", 6, "abcdef"},
        {"abcdef", 5, "abcd\u2026"},
        {"abcdef", 1, "\u2026"},
        {"abcdef", 0, ""},
        {"\u62a5\u544a\u62a5", 4, "\u62a5\u2026"},
        {"\u62a5\u544a\u62a5", 5, "\u62a5\u544a\u2026"},
        {"e\u0301e\u0301e", 2, "e\u0301\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.width));
        EXPECT_EQ(fit_width(c.text, c.width), c.fitted);
    }

    // Styles wrap only what is shown of each piece.
    const std::array<LinePiece, 3> pieces = {{{"ab", "\x1b[32m"}, {"cd", {}}, {"ef", "\x1b[36m"}}};
    EXPECT_EQ(fit_line(pieces, 6, true), "\x1b[32mab\x1b[0mcd\x1b[36mef\x1b[0m");
    EXPECT_EQ(fit_line(pieces, 4, true), "\x1b[32mab\x1b[0mc\u2026");
    EXPECT_EQ(fit_line(pieces, 4, false), "abc\u2026");
}

}  // namespace
}  // namespace lmr::output
