// A frame that writes only the cells that changed must leave on a terminal
// what a whole frame leaves, whatever characters the service's texts hold,
// and a whole frame must keep every border in its column: a glyph the
// terminal gives other columns than the buffer would move the rest of its
// row one way in part and another way whole. The dashboard is drawn onto a
// screen that gives characters the widths a terminal does (glibc's, as tmux;
// East Asian width and emoji presentation, as terminals with their own
// tables; emoji sequences and clusters joined), key after key, and each time
// compared with a whole frame of the same state, and the whole frame's
// borders with those of plain text.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "app_fixture.hpp"
#include "base/utf8.hpp"
#include "support/emoji_terminal_columns.hpp"
#include "support/terminal_screen.hpp"
#include "tui/term/render.hpp"
#include "tui/ui/views.hpp"

namespace lmr::tui {
namespace {

using namespace testing;
using lmr::testing::Terminal;
using lmr::testing::TerminalScreen;

constexpr std::uint16_t kColumns = 120;
constexpr std::uint16_t kRows = 40;
// As many workers as the largest set has texts, so each text is a name.
constexpr std::size_t kWorkers = 30;

std::string chars(char32_t from, char32_t to, char32_t step = 1) {
    std::string out;
    for (char32_t c = from; c <= to; c += step) append_utf8(out, c);
    return out;
}

// Texts of one kind, given to the workers in turn: each is a worker's name,
// health word, capability key, status, run ID, name and actor, secret key,
// log line and activity entry.
struct TextSet {
    const char* what;
    std::vector<std::string> texts;
};

const TextSet kPlain{"plain ASCII",
                     {"alpha worker", "beta sync", "gamma", "delta runs", "epsilon", "zeta keys", "eta", "theta logs", "iota",
                      "kappa secrets", "lambda", "mu"}};

// Characters terminals count otherwise than Unicode's tables: unknown to
// the C library, assigned nowhere, or wider there.
const TextSet kCountedOtherwise{"widths counted otherwise",
                                {"jamo \uD55C" + chars(0xD7B0, 0xD7C6), "jamo \uD55C" + chars(0xD7CB, 0xD7FB), "greek \u0378 gap",
                                 "plane two \U0002FFFF end", "nonchar \uFFFE x", "nonchar \uFDD0 y", "shaking \U0001FAE8 face",
                                 "harp \U0001FA89 x", "team \U0001FA77", "blue \U0001FA75 goose \U0001FABF wifi \U0001F6DC",
                                 "hexagrams \u4DC0\u4DC1 x", "circled \u3248 ten"}};

// Sequences drawn by their parts here and as one emoji elsewhere, wide
// characters cut at a cell's edge, and marks stacked on one letter.
const TextSet kSequences{"sequences, cuts and stacks",
                         {"heart \u2764\uFE0F smile \u263A\uFE0F", "thumbs \U0001F44D\U0001F3FD wave \U0001F44B\U0001F3FF",
                          "keycap 1\uFE0F\u20E3 #\uFE0F\u20E3", "flags \U0001F1EF\U0001F1F5\U0001F1EB\U0001F1F7 lone \U0001F1FA",
                          chars(0x4E00, 0x4E00 + 29 * 37, 37), "x" + chars(0x4E00, 0x4E00 + 29 * 37, 37),
                          "marks a" + chars(0x0300, 0x0331) + " end", "dev \U0001F469\u200D\U0001F4BB x",
                          "\u270C\uFE0F peace \U0001F918\U0001F3FB", "\u0915\u093F\u0924\u093E\u092C book",
                          "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F scot", "\U0001F3F3\uFE0F flag"}};

// Characters terminals disagree on that are drawn as U+FFFD, and characters
// they agree on, which draw as themselves: what each shows in the list.
struct NamedText {
    const char* what;
    std::string text;
    std::string shown;
};

const std::vector<NamedText> kFormatNames{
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
    {"unassigned", "gap\u0378here", "gap\uFFFDhere"},
    {"noncharacter", "non\uFDD0char", "non\uFFFDchar"},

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

TextSet format_names() {
    TextSet set{"format characters and others drawn as U+FFFD", {}};
    for (const auto& name : kFormatNames) set.texts.push_back(name.text);
    return set;
}

struct Count {
    const char* name;
    Terminal terminal;
};

const std::vector<Count>& counts() {
    static const std::vector<Count> all{
        {"glibc's wcwidth (tmux)", Terminal{}},
        {"East Asian width and emoji presentation", Terminal{lmr::testing::emoji_terminal_columns}},
        {"glibc's wcwidth, clusters joined", Terminal{lmr::testing::glibc_columns, true, lmr::testing::is_spacing_mark}},
    };
    return all;
}

// The columns of the box characters that stand upright in each row (edges
// and corners): a row shifted by a glyph drawn in other columns moves them.
using Borders = std::vector<std::string>;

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

    static Borders borders(const TerminalScreen& screen) {
        static const std::vector<std::string> upright{"\u2502", "\u256D", "\u256E", "\u2570", "\u256F", "\u251C", "\u2524"};
        Borders out;
        for (std::size_t y = 0; y < screen.rows(); ++y) {
            std::string columns;
            for (std::size_t x = 0; x < screen.columns(); ++x) {
                if (std::find(upright.begin(), upright.end(), screen.cell(y, x)) != upright.end()) columns += std::to_string(x) + " ";
            }
            out.push_back(columns);
        }
        return out;
    }

    // What a whole frame of the state shows, as after a resize.
    TerminalScreen whole(Terminal terminal) {
        FrameWriter writer;
        TerminalScreen screen(kColumns, kRows, terminal);
        frame(writer, screen);
        return screen;
    }

    // The workers, each with the set's texts in everything the dashboard
    // shows of it, and the activity log holding them too.
    void load(const TextSet& set) {
        app = make_app();
        auto text = [&](std::size_t i) { return set.texts[i % set.texts.size()]; };
        std::vector<records::Worker> workers;
        for (std::size_t i = 0; i < kWorkers; ++i) workers.push_back(worker("w-" + std::to_string(i), text(i)));
        load_workers(std::move(workers));
        for (std::size_t i = 0; i < kWorkers; ++i) {
            app.workers[i].health = WorkerHealth::known(text(i + 1));
            auto& d = details("w-" + std::to_string(screen().selected));
            d.capabilities = Loaded<CapabilityList>{hold_capabilities({capability(text(i), "sync"), capability(text(i + 1), "ai_connector")})};
            d.selected_capability() = 0;
            d.sync_status = Loaded<std::vector<records::SyncTaskStatus>>{{task(text(i), records::CapabilityType::Sync, text(i + 2))}};
            records::Run first = run(text(i), text(i + 1), 0);
            first.actor_name = text(i + 2);
            records::Run second = run("r-" + std::to_string(i), text(i + 3));
            second.actor_name = text(i + 4);
            d.runs = Loaded<RunList>{share_each<records::Run>({first, second})};
            d.secrets = Loaded<std::vector<records::Secret>>{{records::Secret{text(i), "2024-01-01T00:00:00Z"}, records::Secret{text(i + 1), text(i + 2)}}};
            press(KeyCode::Down);  // the next worker's detail state is made
        }
        app.requests.clear();
        for (const auto& t : set.texts) push_activity_entry(app, "GET", t, t, 200, {});
        logs.clear();
        for (const auto& t : set.texts) logs += t + "\n";
    }

    struct Step {
        std::string what;
        std::function<void()> press;
    };

    // Moves through the list, tabs of a detail, a capability, a run's logs
    // and back, the activity log and help.
    std::vector<Step> walk() {
        std::vector<Step> steps{{"first frame", [] {}}};
        for (std::size_t i = 1; i <= kWorkers; ++i) steps.push_back({"down to worker " + std::to_string(i % kWorkers), [&] { press(KeyCode::Down); }});
        const std::vector<Step> keys{
            {"detail focused", [&] { press(KeyCode::Tab); }},
            {"next capability", [&] { press(KeyCode::Down); }},
            {"capability opened", [&] { press(KeyCode::Enter); }},
            {"capability scrolled", [&] { press(KeyCode::Down); }},
            {"capability closed", [&] { press(KeyCode::Esc); }},
            {"runs tab", [&] { press(KeyCode::Right); }},
            {"next run", [&] { press(KeyCode::Down); }},
            {"first run", [&] { press(KeyCode::Up); }},
            {"run's logs opened",
             [&] {
                 press(KeyCode::Enter);
                 auto& opened = std::get<RunLogsScreen>(app.top());
                 opened.logs = LogText(std::string(logs));
                 opened.loading = false;
             }},
            {"logs scrolled", [&] { press(KeyCode::Down); }},
            {"logs closed", [&] { press(KeyCode::Esc); }},
            {"env tab", [&] { press(KeyCode::Right); }},
            {"runs tab again", [&] { press(KeyCode::Left); }},
            {"overview again", [&] { press(KeyCode::Left); }},
            {"list focused", [&] { press(KeyCode::Tab); }},
            {"up to the last worker", [&] { press(KeyCode::Up); }},
            {"activity log opened", [&] { press("L"); }},
            {"activity log scrolled", [&] { press(KeyCode::Down); }},
            {"activity log closed", [&] { press("L"); }},
            {"help opened", [&] { press("?"); }},
            {"help closed", [&] { press("x"); }},
        };
        steps.insert(steps.end(), keys.begin(), keys.end());
        return steps;
    }

    // Walks the set on a terminal counting as `count` does: after each key
    // the screen drawn in part must be the whole frame. Gives the whole
    // frames' borders, step by step.
    std::vector<Borders> walk_through(const TextSet& set, const Count& count) {
        load(set);
        std::vector<Borders> seen;
        FrameWriter writer;
        TerminalScreen screen(kColumns, kRows, count.terminal);
        for (const auto& step : walk()) {
            step.press();
            frame(writer, screen);
            const auto partial = rows(screen);
            const TerminalScreen expected_screen = whole(count.terminal);
            const auto expected = rows(expected_screen);
            const auto differs = std::mismatch(partial.begin(), partial.end(), expected.begin());
            if (differs.first != partial.end()) {
                ADD_FAILURE() << set.what << ", " << count.name << ": after " << step.what << ", row " << (differs.first - partial.begin())
                              << " drawn in part:\n"
                              << *differs.first << "\nand whole:\n"
                              << *differs.second;
            }
            seen.push_back(borders(expected_screen));
        }
        return seen;
    }

    std::string logs;
};

TEST_F(RedrawWidthsTest, EveryKeyLeavesTheScreenAWholeFrameWouldWithTheBordersOfPlainText) {
    // The model must count columns as a terminal does, or it proves nothing.
    TerminalScreen probe(4, 1);
    probe.feed("\u4E2D\u2028x");
    ASSERT_EQ(probe.cell(0, 2), "x") << "the screen model needs the C.UTF-8 locale";
    ASSERT_TRUE(lmr::testing::emoji_terminal_columns_known()) << "ICU could not be opened";

    const std::vector<TextSet> sets{kCountedOtherwise, kSequences, format_names()};
    for (const auto& count : counts()) {
        const std::vector<Borders> plain = walk_through(kPlain, count);
        const std::vector<Step> steps = walk();
        for (const auto& set : sets) {
            const std::vector<Borders> seen = walk_through(set, count);
            ASSERT_EQ(seen.size(), plain.size());
            for (std::size_t i = 0; i < seen.size(); ++i) {
                for (std::size_t y = 0; y < kRows; ++y) {
                    EXPECT_EQ(seen[i][y], plain[i][y]) << set.what << ", " << count.name << ": after " << steps[i].what << ", row " << y;
                }
            }
        }
    }
}

TEST_F(RedrawWidthsTest, CharactersWithoutAnAgreedWidthShowAsStandIns) {
    std::vector<records::Worker> workers;
    for (const auto& name : kFormatNames) workers.push_back(worker("w-" + std::to_string(workers.size()), name.text));
    load_workers(std::move(workers));
    FrameWriter writer;
    TerminalScreen screen(kColumns, kRows);
    frame(writer, screen);
    for (const auto& name : kFormatNames) EXPECT_TRUE(screen.contains(" " + name.shown + " ")) << name.what;
}

}  // namespace
}  // namespace lmr::tui
