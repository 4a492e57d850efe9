// A run's logs read again: the reply is compared with the text the screen
// holds as it is decoded, so a reply that brings the same text hands that
// very text back, and a changed one is told with how much of the old it
// shares; the lines drawn are found again only from the first line a change
// touched, and are those of the whole text split anew.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "output/json_writer.hpp"
#include "platform/limits.hpp"
#include "records/piece_cuts.hpp"
#include "tui/log_lines.hpp"
#include "tui/log_reload.hpp"

namespace lmr::tui {
namespace {

using records::testing::Cut;

std::string reply_of(std::string_view logs) {
    std::string out = R"({"logs":)";
    output::append_json_string(out, logs);
    out += "}";
    return out;
}

// The reply fed to a reload of `base` as `cut` cuts it.
std::expected<ReloadedLog, std::string> reload(const LogText& base, std::string_view body, const Cut& cut) {
    LogReload reload(base, platform::kHeldBodyLimit);
    std::string failed;
    const auto refused = cut.feed(body, [&](std::string_view piece) {
        auto taken = reload.take(piece);
        if (!taken) failed = taken.error().joined();
        return taken.has_value();
    });
    if (refused != std::string_view::npos) return std::unexpected(failed);
    auto done = reload.finish();
    if (!done) return std::unexpected(done.error().message);
    return std::move(*done);
}

// How many first bytes two texts share.
std::size_t shared_start(std::string_view a, std::string_view b) {
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return n;
}

std::string lines_of(std::size_t count, std::string_view last) {
    std::string text;
    for (std::size_t i = 0; text.size() < count; ++i) text += "2024-01-01T00:00:00Z info \"batch\"\t" + std::to_string(i) + " done\n";
    return text + std::string(last);
}

TEST(LogReload, ASameTextIsTheOldOneAndANewOneSharesWhatItCan) {
    struct Case {
        const char* name;
        std::string old_text;
        std::string new_text;
    };
    const std::string big = lines_of(3u << 20, "");
    const std::vector<Case> cases = {
        {"the same", "a\nb\n", "a\nb\n"},
        {"the same, escapes and characters", "tab\there \"q\" \\ caf\xC3\xA9 \xF0\x9F\x98\x80\n\x01", "tab\there \"q\" \\ caf\xC3\xA9 \xF0\x9F\x98\x80\n\x01"},
        {"a line appended", "a\nb\n", "a\nb\nc\n"},
        {"the last line grown", "a\nb", "a\nbc"},
        {"the last line changed", "a\nb 1\n", "a\nb 2\n"},
        {"a change at the start", "xa", "ya"},
        {"a change inside a character", "a\xC3\xA9", "a\xC3\xA8"},
        {"shorter: the old begins with it", "a\nb\nc\n", "a\nb\n"},
        {"emptied", "a\n", ""},
        {"the first text", "", "a\n"},
        {"both empty", "", ""},
        {"megabytes, the last line changed", big + "last 1\n", big + "last 2\n"},
        {"megabytes, the same", big, big},
    };
    for (const Case& c : cases) {
        const LogText base(std::string(c.old_text));
        const std::string body = reply_of(c.new_text);
        const auto cuts = c.new_text.size() > 4096 ? std::vector<Cut>{Cut{}, Cut{Cut::Kind::Random, 0, 70000, 7}}
                                                   : records::testing::cuts_for(body.size());
        for (const Cut& cut : cuts) {
            SCOPED_TRACE(std::string(c.name) + ", cut " + cut.describe());
            auto got = reload(base, body, cut);
            ASSERT_TRUE(got) << got.error();
            EXPECT_TRUE(got->text == c.new_text);
            EXPECT_TRUE(got->base.same_as(base));
            EXPECT_EQ(got->kept, shared_start(c.old_text, c.new_text));
            // Only a reply that brings the very text back hands back the old one.
            EXPECT_EQ(got->text.same_as(got->base), c.old_text == c.new_text);
            EXPECT_EQ(got->text.same_as(base), c.old_text == c.new_text);
        }
    }
}

TEST(LogReload, RefusesWhatIsNoRunLogsReply) {
    const LogText base(std::string("a\nb\n"));
    for (std::string_view body : {R"({})", R"({"logs":1})", R"({"logs":"a\nb\q"})", R"({"logs":"a\nb\n"} x)", R"({"logs":"a\nb\n","logs":"a"})",
                                  R"({"logs":"a\nb\n")", "{\"logs\":\"a\x01\"}", R"({"logs":"a\ud800"})", ""}) {
        for (const Cut& cut : records::testing::cuts_for(body.size())) {
            EXPECT_FALSE(reload(base, body, cut)) << body << ", cut " << cut.describe();
        }
    }
    // Fields it does not know are read over, as when the reply is read whole.
    auto got = reload(base, R"({"more":{"x":[1,"y"]},"logs":"a\nb\n"})", Cut{});
    ASSERT_TRUE(got) << got.error();
    EXPECT_TRUE(got->text.same_as(got->base));
}

constexpr std::size_t kAllLines = static_cast<std::size_t>(-1);

// The lines found are the first `reach` of those of the text split whole,
// each the very bytes of the text.
void expect_first_lines(const LogLines& lines, std::string_view text, const std::vector<std::string_view>& whole, std::size_t reach) {
    ASSERT_EQ(lines.size(), std::min(reach, whole.size()));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines.line(text, i), whole[i]) << "line " << i;
        ASSERT_EQ(lines.line(text, i).data(), whole[i].data()) << "line " << i;
    }
}

// The lines brought up to a new text from the old text's are those of the
// new text split whole, whatever each change and width.
TEST(LogLines, FoundAgainFromTheFirstChangedLineAsIfSplitWhole) {
    struct Case {
        const char* name;
        std::string old_text;
        std::string new_text;
    };
    const std::vector<Case> cases = {
        {"a line appended", "a\nb\n", "a\nb\nc\n"},
        {"the last line grown", "a\nbb", "a\nbbbbbbbbbbbbbbbbbbbb"},
        {"a carriage return, then its line feed", "a\nb\r", "a\nb\r\nc"},
        {"a line feed after a final line feed", "a\n", "a\n\n"},
        {"a line in the middle changed", "a\nbb\nc\n", "a\nbx\nc\n"},
        {"shorter", "a\nb\nc\nd\n", "a\nb\n"},
        {"emptied", "a\nb\n", ""},
        {"a wide line's characters changed at a cut", "0123456789\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\n", "0123456789\xC3\xA9\xC3\xA9\xC3\xA8\xC3\xA9z\n"},
        {"one long line grown", std::string(500, 'x'), std::string(777, 'x')},
        {"many lines, the last grown", lines_of(100000, "tail"), lines_of(100000, "tail and more")},
    };
    for (const Case& c : cases) {
        const std::size_t kept = shared_start(c.old_text, c.new_text);
        for (std::uint16_t width : {0, 1, 3, 10, 100}) {
            const auto whole = split_log_lines(c.new_text, width);
            // The lines are found as far as the view reaches: all of them,
            // or a few, the reach cutting before, inside or after the
            // change and inside a line's pieces; a later view reaching
            // further finds the rest.
            for (std::size_t reach : {kAllLines, std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{1000}}) {
                SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(width) + ", reach " + std::to_string(reach));
                LogLines lines;
                lines.update(c.old_text, 1, 0, width, reach);
                lines.update(c.new_text, 2, kept, width, reach);
                expect_first_lines(lines, c.new_text, whole, reach);
                lines.update(c.new_text, 2, kept, width, kAllLines);
                expect_first_lines(lines, c.new_text, whole, kAllLines);
            }
        }
    }
}

// A log of more lines than the view can ever reach costs what its first
// lines do: a reload that changes its end finds nothing again.
TEST(LogLines, NoneFoundPastTheReach) {
    const std::string old_text = lines_of(1u << 20, "tail");
    const std::string new_text = lines_of(1u << 20, "tail and more");
    LogLines lines;
    lines.update(old_text, 1, 0, 30, 5000);
    ASSERT_EQ(lines.size(), 5000u);
    lines.update(new_text, 2, shared_start(old_text, new_text), 30, 5000);
    expect_first_lines(lines, new_text, split_log_lines(new_text, 30), 5000);
    // The first line changed: the lines are found again from it, as far.
    const std::string changed = "x" + new_text.substr(1);
    lines.update(changed, 3, 1, 30, 5000);
    expect_first_lines(lines, changed, split_log_lines(changed, 30), 5000);
}

// Lines kept are only those of the text just before: a width changed, or a
// text two versions on, is split whole.
TEST(LogLines, KeepNothingFromAnotherWidthOrAnOlderText) {
    const std::string first = "aaaa\nbbbb\n";
    const std::string second = "aaaa\nbbbb\ncccc\n";
    const std::string third = "aaaa\nbbbb\ncccc\ndddd\n";
    LogLines lines;
    lines.update(first, 1, 0, 2, kAllLines);
    lines.update(second, 2, first.size(), 3, kAllLines);
    ASSERT_EQ(lines.size(), split_log_lines(second, 3).size());
    EXPECT_EQ(lines.line(second, 0), "aaa");
    // Told only the third text shares its start with the second: the lines
    // were last found for the second, so only the new line is found again.
    lines.update(third, 3, second.size(), 3, kAllLines);
    EXPECT_EQ(lines.size(), split_log_lines(third, 3).size());
    // Version 5 skips 4: nothing is kept, even if told so.
    const std::string other = "zzzz\n";
    lines.update(other, 5, 4, 3, kAllLines);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines.line(other, 0), "zzz");
    EXPECT_EQ(lines.line(other, 1), "z");
}

}  // namespace
}  // namespace lmr::tui
