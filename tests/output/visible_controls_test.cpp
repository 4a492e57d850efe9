// A word named back to the user shows each control by its code point and
// keeps everything else it can show.
#include "output/visible_controls.hpp"

#include <gtest/gtest.h>

#include "output/sanitize.hpp"

namespace lmr::output {
namespace {

TEST(VisibleControls, NameEachControlByItsCodePoint) {
    struct Row {
        std::string text;
        std::string shown;
    };
    const Row rows[] = {
        {"bash", "bash"},
        {"", ""},
        {"\x1b", "\\u{1b}"},
        {"ba\x1bsh", "ba\\u{1b}sh"},
        {std::string("\0", 1), "\\u{0}"},
        {"\t\n\r\x7f", "\\u{9}\\u{a}\\u{d}\\u{7f}"},
        // C1 controls, two bytes each: the first and the last, and a CSI.
        {"\xc2\x80\xc2\x9f\xc2\x9b", "\\u{80}\\u{9f}\\u{9b}"},
        // Not controls: a non-breaking space and other characters stay.
        {"\xc2\xa0\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc2\xa0\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        // Ill-formed UTF-8 is shown as U+FFFD; a control between the bytes
        // of a character cut apart does not join them.
        {"\x9b", "\xef\xbf\xbd"},
        {"\xe2\x1b\x82\xac", "\xef\xbf\xbd\\u{1b}\xef\xbf\xbd\xef\xbf\xbd"},
        {"x\xc2", "x\xef\xbf\xbd"},
    };
    for (const auto& row : rows) {
        const std::string shown = with_visible_controls(row.text);
        EXPECT_EQ(shown, row.shown) << testing::PrintToString(row.text);
        EXPECT_FALSE(needs_sanitizing(shown)) << testing::PrintToString(row.text);
    }
}

// How messages quote such a word and name a path the user gave.
TEST(VisibleControls, QuotesAndPathsShowThemToo) {
    EXPECT_EQ(in_backticks("GE\nT"), "`GE\\u{a}T`");
    EXPECT_EQ(in_single_quotes("ba\x1bsh"), "'ba\\u{1b}sh'");
    EXPECT_EQ(in_backticks("bash"), "`bash`");
    EXPECT_EQ(shown_path(std::filesystem::path("dir/w\xff\x07.json")), "dir/w\xef\xbf\xbd\\u{7}.json");
}

}  // namespace
}  // namespace lmr::output
