// `lmr workers tui` through the real binary on a real terminal: tmux runs it
// against the fake service in a detached pane, the test presses keys and
// reads the screen, the terminal's modes afterwards and tmux's paste buffer.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "background_run.hpp"
#include "base/utf8.hpp"
#include "fake_service.hpp"
#include "platform/process.hpp"
#include "sandbox.hpp"
#include "support/terminal_screen.hpp"
#include "support/tmux_server.hpp"
#include "terminal.hpp"

namespace lmr::e2e {
namespace {

using lmr::testing::TmuxServer;

constexpr const char* kWorkers =
    R"({"workers":[)"
    R"({"workerId":"w-1","name":"alpha","spaceId":"s","createdAt":"2024-01-01T00:00:00Z","updatedAt":"2024-01-02T00:00:00Z"},)"
    R"({"workerId":"w-2","name":"beta","spaceId":"s","createdAt":"2024-01-01T00:00:00Z","updatedAt":"2024-01-02T00:00:00Z"}]})";

// One dashboard's world: the fake service it talks to, its sandbox and the
// private tmux server whose pane it runs in.
class Dashboard {
public:
    explicit Dashboard(const std::string& name = "lmr-tui") : server{name, sandbox.root()} {
        sandbox.env()["LUMORA_BASE_URL"] = svc.base_url();
        sandbox.env()["LUMORA_API_TOKEN"] = "tok-e2e";
        sandbox.env()["LUMORA_WORKSPACE_ID"] = "ws-e2e";
        svc.on_operation("workersListWorkers", Reply::json(kWorkers));
        svc.on_operation("workersGetSyncStatus", Reply::json(R"({"syncTasks":[]})"));
        svc.on_operation("workersListCapabilities", Reply::json(R"({"capabilities":[]})"));
        svc.on_operation("workersListSecrets", Reply::json(R"({"secrets":[]})"));
        svc.on_operation("workersListRunsForWorker",
                         Reply::json(R"({"runs":[{"workerId":"w-1","spaceId":"s","runId":"run-7","name":"nightly",)"
                                     R"("startedAt":"2024-01-03T00:00:00Z","exitCode":0}]})"));
        // The log tries to retitle the terminal: drawn harmlessly, copied as it came.
        svc.on_operation("workersGetRunLogs", Reply::json(R"({"logs":"first line\n\u001b]2;pwned\u0007second line\n"})"));
    }

    platform::ProcessResult tmux(std::vector<std::string> args) { return server.run(std::move(args)); }

    std::filesystem::path file(const std::string& name) const { return sandbox.root() / name; }

    // Starts `lmr workers tui` in a fresh pane (120x30 unless `rows` says
    // otherwise) with only the sandbox's
    // environment (no display, so a copy goes through the terminal) and its
    // standard output sent to a file (and standard error too when asked). The
    // terminal settings are saved before and after it; its process ID and
    // then its exit status are written.
    void start_dashboard(bool error_to_file = false, int rows = 30) {
        // No core file when a test ends it with SIGQUIT.
        std::string run =
            "ulimit -c 0; echo $$ > " + shell_quote(file("pid").string()) + "; exec env -i TERM=\"$TERM\"";
        for (const auto& [name, value] : sandbox.env()) run += " " + shell_quote(name + "=" + value);
        run += " " + shell_quote(lmr_binary()) + " workers tui > " + shell_quote(file("out").string());
        if (error_to_file) run += " 2> " + shell_quote(file("err").string());
        const std::string d = sandbox.root().string();
        std::string script = "cd " + shell_quote(sandbox.work().string()) + "; stty -g > " + d + "/stty-before; sh -c " +
                             shell_quote(run) + "; echo $? > " + d + "/rc.tmp; stty -g > " + d + "/stty-after; mv " + d +
                             "/rc.tmp " + d + "/rc; sleep 30";
        tmux({"new-session", "-d", "-x", "120", "-y", std::to_string(rows), "sh", "-c", script});
        tmux({"set-option", "-g", "set-clipboard", "on"});
    }

    std::string screen() { return server.screen(); }
    bool wait_for_screen(const std::string& text) { return server.wait_for_screen(text); }
    std::string pane_flag(const std::string& flag) { return tmux({"display-message", "-p", "#{" + flag + "}"}).out; }

    std::optional<std::string> wait_for_exit_status() {
        if (!TmuxServer::wait_for([&] { return std::filesystem::exists(file("rc")); })) return std::nullopt;
        return sandbox.read_file(file("rc"));
    }

    void expect_terminal_restored() {
        EXPECT_EQ(sandbox.read_file(file("stty-before")), sandbox.read_file(file("stty-after")))
            << "echo and line mode are back";
        EXPECT_EQ(pane_flag("alternate_on"), "0\n") << "the normal screen is back";
        EXPECT_EQ(pane_flag("cursor_flag"), "1\n") << "the cursor is shown";
        EXPECT_EQ(sandbox.read_file(file("out")), "") << "frames go to standard error only";
    }

    FakeService svc;
    Sandbox sandbox;
    TmuxServer server;
};

class WorkersTui : public ::testing::Test, protected Dashboard {
protected:
    void SetUp() override {
        if (!platform::find_on_path("tmux")) {
            const char* ci = std::getenv("CI");
            if (ci && std::string(ci) == "true") FAIL() << "tmux is needed to test the dashboard";
            GTEST_SKIP() << "tmux is not installed";
        }
    }
};

constexpr const char* kNoTerminal =
    "error: The TUI requires an interactive terminal.\n"
    "  hint: Run `lmr workers tui` in a terminal, or use CLI subcommands (e.g. `lmr workers list`) for scripted access.\n";

TEST_F(WorkersTui, RefusesWithoutATerminalBeforeAnyRequest) {
    auto piped = sandbox.run({"workers", "tui"});
    EXPECT_EQ(piped.exit_code, 1);
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(piped.err, kNoTerminal);
    auto alias = sandbox.run({"workers", "ui"});
    EXPECT_EQ(alias.exit_code, 1);
    EXPECT_EQ(alias.err, kNoTerminal);

    // Keys from a terminal are not enough: the frames need one too.
    start_dashboard(/*error_to_file=*/true);
    EXPECT_EQ(wait_for_exit_status(), "1\n");
    EXPECT_EQ(sandbox.read_file(file("err")), kNoTerminal);
    expect_terminal_restored();
    EXPECT_TRUE(svc.requests().empty());
}

TEST_F(WorkersTui, NavigatesShowsHelpCopiesLogsAndQuits) {
    start_dashboard();
    ASSERT_TRUE(wait_for_screen("Worker ID      w-1")) << screen();
    EXPECT_NE(screen().find("beta"), std::string::npos) << screen();
    EXPECT_EQ(pane_flag("alternate_on"), "1\n");
    EXPECT_EQ(pane_flag("cursor_flag"), "0\n");

    tmux({"send-keys", "Down"});
    ASSERT_TRUE(wait_for_screen("Worker ID      w-2")) << screen();
    tmux({"send-keys", "k"});
    ASSERT_TRUE(wait_for_screen("Worker ID      w-1")) << screen();

    tmux({"send-keys", "?"});
    ASSERT_TRUE(wait_for_screen("Navigate workers")) << screen();
    tmux({"send-keys", "x"});
    ASSERT_TRUE(TmuxServer::wait_for([&] { return screen().find("Navigate workers") == std::string::npos; })) << screen();

    tmux({"send-keys", "Tab", "l"});
    ASSERT_TRUE(wait_for_screen("run-7")) << screen();
    tmux({"send-keys", "Enter"});
    ASSERT_TRUE(wait_for_screen("\uFFFD]2;pwned\uFFFDsecond line")) << screen();
    EXPECT_NE(pane_flag("pane_title"), "pwned\n");
    EXPECT_NE(screen().find("Workers \u203A run-7"), std::string::npos) << screen();
    tmux({"send-keys", "c"});
    ASSERT_TRUE(wait_for_screen("Copied to clipboard")) << screen();
    const std::string logs = "first line\n\x1b]2;pwned\asecond line\n";
    ASSERT_TRUE(TmuxServer::wait_for([&] { return tmux({"show-buffer"}).out == logs; })) << tmux({"show-buffer"}).out;

    tmux({"send-keys", "q"});
    EXPECT_EQ(wait_for_exit_status(), "0\n");
    expect_terminal_restored();

    // Every request carried the token and went to the workspace's operations.
    ASSERT_FALSE(svc.requests().empty());
    for (const auto& request : svc.requests()) {
        EXPECT_EQ(request.header("authorization"), "Bearer tok-e2e") << request.path;
        EXPECT_TRUE(request.path.starts_with("/api/v3/workers")) << request.path;
    }
}

// A screen as capture-pane shows it with its colours, its numbers masked
// (ages and times move while a test reads it) but for those of the colour
// sequences: each number and the spaces that align it become one "#".
std::string without_digits(const std::string& screen) {
    std::string masked;
    bool in_sequence = false;
    for (char c : screen) {
        if (c == '\x1b') {
            in_sequence = true;
        } else if (in_sequence) {
            in_sequence = c != 'm';
        } else if (c >= '0' && c <= '9') {
            while (masked.ends_with(' ')) masked.pop_back();
            if (!masked.ends_with('#')) masked += '#';
            continue;
        }
        masked += c;
    }
    return masked;
}

// A styled capture as the plain one reads, both of one moment.
std::string without_styles(const std::string& screen) {
    std::string text;
    for (std::size_t i = 0; i < screen.size(); ++i) {
        if (screen[i] != '\x1b') {
            text += screen[i];
            continue;
        }
        while (i < screen.size() && screen[i] != 'm') ++i;
    }
    return text;
}

std::string utf8_range(char32_t first, char32_t last) {
    std::string text;
    for (char32_t c = first; c <= last; ++c) append_utf8(text, c);
    return text;
}

std::string utf8_of(std::initializer_list<char32_t> code_points) {
    std::string text;
    for (char32_t c : code_points) append_utf8(text, c);
    return text;
}

// Characters that every text of a dashboard's replies carries.
struct GlyphSet {
    std::string name;
    std::vector<std::string> pieces;
    // How some pieces are drawn, each on a log line of its own.
    std::vector<std::string> drawn;
};

void PrintTo(const GlyphSet& set, std::ostream* os) { *os << set.name; }

// Characters whose width terminals and the dashboard's tables may disagree
// on: jamo this machine's terminal gives no column (U+D7B0 to U+D7FB), code
// points unassigned or no characters at all and emoji newer than its C
// library, which it does not draw, and symbols it draws two columns wide.
GlyphSet disputed_widths() {
    std::vector<std::string> pieces;
    const std::vector<char32_t> singles{0x0378, 0x2FFFF, 0xFFFE, 0xFDD0, 0x1FAE8, 0x1FA89, 0x1FA77, 0x4DC0};
    for (std::size_t i = 0; i < 8; ++i) {
        const auto from = static_cast<char32_t>(0xD7B0 + i * 10);
        pieces.push_back(utf8_range(from, std::min<char32_t>(from + 9, 0xD7FB)));
        pieces.push_back(utf8_of({singles[i]}) + static_cast<char>('a' + i));
    }
    pieces.push_back(utf8_of({0x4DC1, 0x3248}));
    return {"WidthsInDispute", pieces, {}};
}

// Sequences of several characters that make one glyph, a wide text cut
// inside a character at a cell's edge, a pile of combining marks, and the
// separators, marks and joiners terminals draw in ways of their own.
GlyphSet sequences_and_cuts() {
    return {"SequencesAndCuts",
            {utf8_range(0x4E00, 0x4E1D), "\u2764\uFE0F", "\u261D\U0001F3FD", "\u270C\uFE0F\U0001F3FF", "\U0001F44D\U0001F3FE",
             "\u2708\uFE0F", "\U0001F1E9\U0001F1EA", "\U0001F1EF\U0001F1F5", "e" + utf8_range(0x0300, 0x0331), "line\u2028sep",
             "para\u2029sep", "\uFEFFbom", "zw\uFEFFnbsp", "dev \U0001F469\u200D\U0001F4BB", "cafe\u0301 \u540D\u524D"},
            {"line\uFFFDsep", "para\uFFFDsep", "dev \U0001F469\U0001F4BB", "cafe\u0301 \u540D\u524D"}};
}

GlyphSet plain_ascii() {
    return {"PlainAscii", {"plain", " ascii", " text", " in", " every", " field", " that", " the", " service", " sends"}, {}};
}

// The texts of one dashboard's replies, each a label the test can find and
// then all of the set's pieces, the next text starting one piece further
// on: every piece comes first somewhere and the edges of cells fall on each.
class ReplyTexts {
public:
    explicit ReplyTexts(const std::vector<std::string>& pieces) : pieces_(pieces) {}

    std::string operator()(const std::string& label) {
        std::string text = label;
        for (std::size_t i = 0; i < pieces_.size(); ++i) text += pieces_[(next_ + i) % pieces_.size()];
        ++next_;
        return text;
    }

private:
    const std::vector<std::string>& pieces_;
    std::size_t next_ = 0;
};

// Replies in which every text the dashboard shows carries the set's
// characters: four workers (names, IDs, who updated them), a sync
// capability and one of a tag of the set's, each with a sync task (status,
// a check with its error, a database, a failure), a run that ended and one
// still going (IDs, names, actors), two environment variables, and a log of
// each piece on a line of its own and then whole texts, cut into rows.
// Replies for another set are shaped alike.
void serve_texts(FakeService& svc, const GlyphSet& set) {
    using nlohmann::json;
    ReplyTexts text(set.pieces);
    std::vector<std::string> names;
    for (int i = 1; i <= 4; ++i) names.push_back(text("n" + std::to_string(i) + " "));
    json workers = json::array();
    for (int i = 1; i <= 4; ++i) {
        workers.push_back({{"workerId", text("w-" + std::to_string(i) + " ")},
                           {"name", names[static_cast<std::size_t>(i - 1)]},
                           {"spaceId", "s"},
                           {"createdAt", "2024-01-01T00:00:00Z"},
                           {"updatedAt", "2024-01-02T00:00:00Z"},
                           {"updatedByName", text("u ")}});
    }
    svc.on_operation("workersListWorkers", Reply::json(json{{"workers", workers}}.dump()));

    const std::string sync_key = text("k1 ");
    const std::string other_key = text("k2 ");
    json capabilities = json::array();
    capabilities.push_back({{"_tag", "sync"}, {"key", sync_key}});
    capabilities.push_back({{"_tag", text("t ")}, {"key", other_key}});
    svc.on_operation("workersListCapabilities", Reply::json(json{{"capabilities", capabilities}}.dump()));

    json tasks = json::array();
    for (const auto& key : {sync_key, other_key}) {
        json check = {{"slug", text("c ")}, {"status", "ok"}, {"description", text("d ")}, {"error", text("e ")}};
        json stats = {{"consecutiveFailureCount", 2},       {"lastFailureErrorMessage", text("f ")},
                      {"recentRunDurationsMs", json::array()}, {"totalUpsertsProcessed", 0},
                      {"totalDeletesProcessed", 0},           {"cycleUpsertsProcessed", 0},
                      {"cycleDeletesProcessed", 0},           {"consecutiveEmptyResponseCount", 0},
                      {"consecutiveHasMoreCount", 0}};
        tasks.push_back({{"capabilityKey", key},
                         {"capabilityType", "sync"},
                         {"status", text(key == sync_key ? "ok1 " : "ok2 ")},
                         {"executing", false},
                         {"checks", json::array({check})},
                         {"disabled", false},
                         {"schedule", nullptr},
                         {"collectionId", text("db ")},
                         {"stats", stats}});
    }
    svc.on_operation("workersGetSyncStatus", Reply::json(json{{"syncTasks", tasks}}.dump()));

    json runs = json::array();
    runs.push_back({{"workerId", "w"},
                    {"spaceId", "s"},
                    {"runId", text("r1 ")},
                    {"name", text("nightly ")},
                    {"actorName", text("a ")},
                    {"startedAt", "2024-01-03T00:00:00Z"},
                    {"endedAt", "2024-01-03T00:05:00Z"},
                    {"exitCode", 0}});
    runs.push_back({{"workerId", "w"},
                    {"spaceId", "s"},
                    {"runId", text("r2 ")},
                    {"name", text("hourly ")},
                    {"actorName", text("b ")},
                    {"startedAt", "2024-01-03T01:00:00Z"}});
    svc.on_operation("workersListRunsForWorker", Reply::json(json{{"runs", runs}}.dump()));

    json secrets = json::array();
    for (const char* label : {"K1_", "K2_"}) secrets.push_back({{"key", text(label)}, {"createdAt", "2024-01-01T00:00:00Z"}});
    svc.on_operation("workersListSecrets", Reply::json(json{{"secrets", secrets}}.dump()));

    std::string logs;
    for (const auto& piece : set.pieces) logs += piece + "\n";
    logs += text("l1 ") + "\n" + text("l2 ") + "\n";
    svc.on_operation("workersGetRunLogs", Reply::json(json{{"logs", logs}}.dump()));
}

std::vector<std::string> lines_of(const std::string& screen) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < screen.size();) {
        std::size_t end = screen.find('\n', at);
        if (end == std::string::npos) end = screen.size();
        lines.push_back(screen.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// Where the box glyphs of a frame captured at 120x40 stand, row by row
// ("0╭ 36╭ 119╮"), as this machine's tmux lays out the characters before
// them. The horizontal edge is left out: titles and key hints write over it,
// as wide as the set's characters make them.
std::vector<std::string> border_columns(const std::string& capture) {
    lmr::testing::TerminalScreen screen(120, 40);
    for (const auto& line : lines_of(capture)) {
        screen.feed(line);
        screen.feed("\r\n");
    }
    std::vector<std::string> rows;
    for (std::size_t y = 0; y < screen.rows(); ++y) {
        std::string row;
        for (std::size_t x = 0; x < screen.columns(); ++x) {
            const std::string& cell = screen.cell(y, x);
            const Utf8Char c = decode_utf8(cell, 0);
            if (cell.empty() || !c.code_point || *c.code_point <= 0x2500 || *c.code_point > 0x257F) continue;
            row += (row.empty() ? "" : " ") + std::to_string(x) + cell.substr(0, c.length);
        }
        rows.push_back(row);
    }
    return rows;
}

// The rows of `frame` whose box glyphs stand elsewhere than in `plain`'s.
std::string moved_borders(const std::string& frame, const std::string& plain) {
    const auto moved = border_columns(frame);
    const auto expected = border_columns(plain);
    std::string out;
    for (std::size_t y = 0; y < moved.size(); ++y) {
        if (moved[y] != expected[y]) out += "row " + std::to_string(y) + ": " + moved[y] + "\n   plain: " + expected[y] + "\n";
    }
    return out;
}

// Drawn at a width: the bottom edge, whose key hints are one column a
// character, is that wide.
bool drawn_at_width(const std::string& screen, std::size_t columns) {
    const auto lines = lines_of(screen);
    return !lines.empty() && lines.back().ends_with("\u256F") && utf8_char_count(lines.back()) == columns;
}

// A dashboard driven in step with another: the screen after the last key,
// that screen read once the key is drawn, and the whole frame of a resize.
struct Pane {
    Dashboard& dashboard;
    std::string before;
    std::string partial;
    std::string whole;

    std::string styled() { return dashboard.tmux({"capture-pane", "-p", "-e"}).out; }
    void resize(int columns, int rows) {
        dashboard.tmux({"resize-window", "-x", std::to_string(columns), "-y", std::to_string(rows)});
    }
    bool drawn_at(std::size_t columns) {
        return TmuxServer::wait_for([&] { return drawn_at_width(dashboard.screen(), columns); });
    }
};

class WorkersTuiGlyphs : public WorkersTui, public ::testing::WithParamInterface<GlyphSet> {};

TEST_P(WorkersTuiGlyphs, AfterEachKeyTheScreenIsTheWholeFrameOfAResize) {
    const GlyphSet& set = GetParam();
    serve_texts(svc, set);
    std::vector<Pane> panes{{*this, {}, {}, {}}};
    // Beside it, in step, the dashboard of plain texts: where its borders stand.
    std::unique_ptr<Dashboard> plain;
    if (set.name != plain_ascii().name) {
        plain = std::make_unique<Dashboard>("lmr-tui-plain");
        serve_texts(plain->svc, plain_ascii());
        panes.push_back({*plain, {}, {}, {}});
    }
    for (auto& pane : panes) pane.dashboard.start_dashboard(false, 40);
    for (auto& pane : panes) {
        ASSERT_TRUE(pane.dashboard.wait_for_screen("Worker ID      w-1")) << pane.dashboard.screen();
        // Every health check in before the first key, as a whole frame shows
        // it: a frame drawn in part may keep what it drew before.
        ASSERT_TRUE(TmuxServer::wait_for([&] {
            pane.resize(100, 30);
            pane.drawn_at(100);
            pane.resize(120, 40);
            const std::string text = pane.drawn_at(120) ? pane.dashboard.screen() : "";
            return !text.empty() && text.find("\u2026") == std::string::npos && text.find("Loading") == std::string::npos;
        })) << pane.dashboard.screen();
        pane.before = pane.styled();
    }

    // Each key, and what its frame shows (besides any change at all).
    struct Step {
        std::string key;
        std::vector<std::string> shows;
        std::string hides;
        bool run_log = false;  // the log of a run: each piece on a line
    };
    // The second capability's sync status: what the detail of a worker shows last.
    const std::string detail = "OK2 ";
    const std::vector<Step> steps{
        // Every load of the start recorded: nothing comes while the log is open.
        {"L", {"Activity Log", "Load workers", "Load capabilities (", "Load sync status (", "Load runs (", "Load secrets ("}, ""},
        {"L", {}, "Activity Log"},
        {"Down", {"Worker ID      w-2", detail}, ""},
        {"Down", {"Worker ID      w-3", detail}, ""},
        {"Up", {"Worker ID      w-2", detail}, ""},
        {"Tab", {}, ""},  // the detail pane focused: its border's colour
        {"Enter", {"Workers \u203A k1 ", "Health"}, ""},
        {"Down", {"Health"}, "Name     k1"},
        {"Escape", {"Worker ID      w-2", detail}, "Workers \u203A k1"},
        {"Right", {"RUN ID"}, ""},
        {"Down", {}, ""},
        {"Enter", {"Workers \u203A r2 ", "\u2502  Ended    running"}, "", true},
        {"Escape", {"RUN ID"}, "Workers \u203A r2"},
        {"Right", {"CREATED"}, ""},
        {"?", {"Show this help"}, ""},
        {"x", {}, "Show this help"},
    };
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const Step& step = steps[k];
        const std::string at = set.name + ", key " + std::to_string(k + 1) + " (" + step.key + ")";
        for (auto& pane : panes) pane.dashboard.tmux({"send-keys", step.key});
        // Drawn, and settled: nothing loading.
        for (auto& pane : panes) {
            EXPECT_TRUE(TmuxServer::wait_for([&] {
                pane.partial = pane.styled();
                const std::string text = without_styles(pane.partial);
                const bool shown = std::all_of(step.shows.begin(), step.shows.end(),
                                               [&](const std::string& s) { return text.find(s) != std::string::npos; });
                return pane.partial != pane.before && shown && (step.hides.empty() || text.find(step.hides) == std::string::npos) &&
                       text.find("Loading") == std::string::npos;
            })) << at << "\n" << pane.dashboard.screen();
            pane.before = pane.partial;
        }
        if (step.run_log) {
            const std::string shown = screen();
            for (const auto& drawn : set.drawn) EXPECT_NE(shown.find(drawn), std::string::npos) << at << ": " << drawn << "\n" << shown;
        }
        // Away and back: a whole frame at the first size, then at this one.
        for (auto& pane : panes) pane.resize(100, 30);
        for (auto& pane : panes) EXPECT_TRUE(pane.drawn_at(100)) << at << "\n" << pane.dashboard.screen();
        for (auto& pane : panes) pane.resize(120, 40);
        for (auto& pane : panes) {
            EXPECT_TRUE(TmuxServer::wait_for([&] { return without_digits(pane.whole = pane.styled()) == without_digits(pane.partial); }))
                << at << ", drawn in part:\n" << pane.partial << "drawn whole:\n" << pane.whole;
        }
        if (plain) {
            EXPECT_EQ(moved_borders(panes[0].whole, panes[1].whole), "")
                << at << ", drawn whole:\n" << panes[0].whole << "plain:\n" << panes[1].whole;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachGlyphSet, WorkersTuiGlyphs, ::testing::Values(disputed_widths(), sequences_and_cuts(), plain_ascii()),
                         [](const auto& info) { return info.param.name; });

// A signal from outside (not a key: in raw mode Ctrl+C is a key press).
class WorkersTuiSignal : public WorkersTui, public ::testing::WithParamInterface<EndSignal> {};

TEST_P(WorkersTuiSignal, PutsTheTerminalBackAndEndsBySignal) {
    start_dashboard();
    ASSERT_TRUE(wait_for_screen("alpha")) << screen();
    ASSERT_TRUE(std::filesystem::exists(file("pid")));
    const pid_t pid = std::stoi(sandbox.read_file(file("pid")));
    ASSERT_EQ(::kill(pid, GetParam().number), 0);
    EXPECT_EQ(wait_for_exit_status(), std::to_string(128 + GetParam().number) + "\n")
        << "the shell saw the process end by the signal";
    expect_terminal_restored();
}

INSTANTIATE_TEST_SUITE_P(EachEndSignal, WorkersTuiSignal, ::testing::ValuesIn(kEndSignals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lmr::e2e
