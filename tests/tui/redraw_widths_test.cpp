// A frame that writes only the cells that changed must leave on a terminal
// what a whole frame leaves, whatever characters the service's names hold:
// it moves the cursor only where the widths it counts say it is not already,
// so a glyph the terminal gives other columns than the buffer moves the rest
// of a row one way in part and another way whole. The dashboard is drawn
// onto a screen that gives characters the widths a terminal does, key after
// key, and each time compared with a whole frame of the same state.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app_fixture.hpp"
#include "support/terminal_screen.hpp"
#include "tui/term/render.hpp"
#include "tui/ui/views.hpp"

namespace lmr::tui {
namespace {

using namespace testing;
using lmr::testing::TerminalScreen;

constexpr std::uint16_t kColumns = 120;
constexpr std::uint16_t kRows = 40;

// Characters terminals disagree on, each in a worker's name, drawn as U+FFFD;
// and characters they agree on, which draw as themselves.
struct NamedText {
    const char* what;
    std::string text;
    std::string shown;
};

const std::vector<NamedText> kNames{
    {"line separator", "line\u2028sep", "line\uFFFDsep"},
    {"paragraph separator", "para\u2029sep", "para\uFFFDsep"},
    {"byte-order mark first", "\uFEFFbom first", "\uFFFDbom first"},
    {"zero-width no-break space", "zw\uFEFFnbsp", "zw\uFFFDnbsp"},
    {"soft hyphen", "soft\u00ADhyphen", "soft\uFFFDhyphen"},
    {"zero-width space", "zero\u200Bspace", "zero\uFFFDspace"},
    {"left-to-right mark", "ltr\u200Emark", "ltr\uFFFDmark"},
    {"bidi embedding", "embed\u202Aing", "embed\uFFFDing"},
    {"word joiner", "word\u2060joiner", "word\uFFFDjoiner"},
    {"bidi isolate", "isol\u2066ate", "isol\uFFFDate"},
    {"interlinear annotation", "anno\uFFF9tation", "anno\uFFFDtation"},
    {"Arabic number sign", "\u0600number", "\uFFFDnumber"},
    {"Arabic letter mark", "alm\u061Cmark", "alm\uFFFDmark"},
    {"Mongolian vowel separator", "mvs\u180Esep", "mvs\uFFFDsep"},
    {"musical format character", "beam\U0001D173ed", "beam\uFFFDed"},
    {"language tag", "lang\U000E0001tag", "lang\uFFFDtag"},
    {"unassigned default-ignorable", "unas\U000E0002signed", "unas\uFFFDsigned"},
    {"Hangul filler", "fill\u3164er", "fill\uFFFDer"},
    {"half-width Hangul filler", "half\uFFA0filler", "half\uFFFDfiller"},
    {"emoji with a joiner", "dev \U0001F469\u200D\U0001F4BB", "dev \U0001F469\U0001F4BB"},

    {"variation selector", "heart \u2764\uFE0F", "heart \u2764\uFE0F"},
    {"skin tone", "wave \U0001F44B\U0001F3FD", "wave \U0001F44B\U0001F3FD"},
    {"flag", "flag \U0001F1EF\U0001F1F5", "flag \U0001F1EF\U0001F1F5"},
    {"subdivision flag", "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F scot",
     "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F scot"},
    {"combining marks", "cafe\u0301 n\u0303o", "cafe\u0301 n\u0303o"},
    {"combining grapheme joiner", "a\u034Fb", "a\u034Fb"},
    {"zero-width non-joiner", "zw\u200Cnj", "zw\u200Cnj"},
    {"wide characters", "\u540D\u524D \uFF57\uFF49\uFF44\uFF45", "\u540D\u524D \uFF57\uFF49\uFF44\uFF45"},
};

class RedrawWidthsTest : public AppTest {
protected:
    // Draws the state as the next frame of `writer` onto `screen`.
    void frame(FrameWriter& writer, TerminalScreen& screen) {
        Buffer& buf = writer.begin(Rect{0, 0, kColumns, kRows});
        draw_dashboard(buf, buf.area(), app);
        screen.feed(writer.finish());
    }

    // Each row of the screen: its text, then the style of each cell.
    static std::vector<std::string> rows(const TerminalScreen& screen) {
        std::vector<std::string> out;
        for (std::size_t y = 0; y < screen.rows(); ++y) {
            std::string styles;
            for (std::size_t x = 0; x < screen.columns(); ++x) styles += "[" + screen.style(y, x) + "]";
            out.push_back(screen.row(y) + "\n" + styles);
        }
        return out;
    }

    // What a whole frame of the state shows, as after a resize.
    std::vector<std::string> whole() {
        FrameWriter writer;
        TerminalScreen screen(kColumns, kRows);
        frame(writer, screen);
        return rows(screen);
    }
};

TEST_F(RedrawWidthsTest, EveryKeyLeavesTheScreenAWholeFrameWould) {
    // The model must count columns as a terminal does, or it proves nothing.
    TerminalScreen probe(4, 1);
    probe.feed("\u4E2D\u2028x");
    ASSERT_EQ(probe.cell(0, 2), "x") << "the screen model needs the C.UTF-8 locale";

    std::vector<records::Worker> workers;
    for (const auto& name : kNames) workers.push_back(worker("w-" + std::to_string(workers.size()), name.text));
    load_workers(std::move(workers));
    auto& d = details("w-0");
    d.capabilities = Loaded<CapabilityList>{hold_capabilities({capability("key\u2028two", "sync"), capability("gh", "sync")})};
    d.selected_capability() = 0;

    FrameWriter writer;
    TerminalScreen screen(kColumns, kRows);
    frame(writer, screen);
    for (const auto& name : kNames) EXPECT_TRUE(screen.contains(" " + name.shown + " ")) << name.what;

    struct Step {
        std::string what;
        std::function<void()> press;
    };
    std::vector<Step> steps{
        {"activity log opened", [&] { press("L"); }},
        {"activity log closed", [&] { press("L"); }},
        {"help opened", [&] { press("?"); }},
        {"help closed", [&] { press("x"); }},
        {"detail focused", [&] { press(KeyCode::Tab); }},
        {"capability opened", [&] { press(KeyCode::Enter); }},
        {"capability closed", [&] { press(KeyCode::Esc); }},
        {"list focused", [&] { press(KeyCode::Tab); }},
    };
    // The selection walks over every name, so each shows in the detail too.
    for (std::size_t i = 1; i < kNames.size(); ++i) {
        steps.push_back({std::string("down to ") + kNames[i].what, [&] { press(KeyCode::Down); }});
    }
    steps.push_back({"back up", [&] { press(KeyCode::Up); }});

    for (const auto& step : steps) {
        step.press();
        frame(writer, screen);
        const auto partial = rows(screen);
        const auto expected = whole();
        const auto differs = std::mismatch(partial.begin(), partial.end(), expected.begin());
        if (differs.first != partial.end()) {
            ADD_FAILURE() << "after " << step.what << ", row " << (differs.first - partial.begin()) << " drawn in part:\n"
                          << *differs.first << "\nand whole:\n"
                          << *differs.second;
        }
    }
}

}  // namespace
}  // namespace lmr::tui
