/*
 * Sends key events to an app with three workers and checks what they change: selection, focus,
 * tabs, overlays, the stack of screens and the queue of requests. An open overlay, a filter being
 * typed, the screen on top and the focused pane decide what a key means, so tests set these
 * directly before pressing. Requests are queued but not carried out; queued() reads them as text.
 * Tests that need detail data call loaded_detail(), which fills a worker's state in place without
 * any fetch.
 */
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "tui/ui/views.hpp"

namespace lmr::tui {
namespace {

using namespace testing;
using records::CapabilityType;
using Strings = std::vector<std::string>;

class KeysTest : public AppTest {
protected:
    void SetUp() override {
        load_workers({worker("w1", "alpha"), worker("w2", "Beta"), worker("w3", "gamma")});
    }

    // The selected worker with its detail loaded: capabilities, statuses and runs.
    WorkerDetailState& loaded_detail(std::string id = "w1") {
        // Makes the state of the selected worker if there is none yet. For another id the state
        // must already exist, or details() throws.
        ensure_worker_details(screen(), app.workers, app.worker_details);
        auto& d = details(id);
        // The tests use these positions: 0 is a sync capability in good health, 1 an ai_connector
        // that is paused, and 2 a webhook without a status.
        d.capabilities = Loaded<CapabilityList>{hold_capabilities(
            {capability("gh-sync", "sync"), capability("ai", "ai_connector"), capability("hook", "webhook")})};
        // Writing the list directly skips apply_fetch_result, which would select the first row, so
        // the selection is set by hand.
        d.selected_capability() = 0;
        d.sync_status = Loaded<std::vector<records::SyncTaskStatus>>{
            {task("gh-sync", CapabilityType::Sync, "healthy"), task("ai", CapabilityType::AiConnector, "error", true)}};
        // Two of the three names contain "gh-sync" when case is ignored, which the run filter test
        // counts on.
        d.runs = Loaded<RunList>{share_each<records::Run>({run("r1", "gh-sync daily", 0), run("r2", "other", 1), run("r3", "GH-SYNC manual")})};
        d.selected_run() = 0;
        app.requests.clear();
        // The reference points into app.worker_details and dangles once a refresh of the worker
        // list empties that map.
        return d;
    }
};

TEST_F(KeysTest, CtrlCQuitsFromAnywhere) {
    press("/");
    // The second argument marks Ctrl as held. A plain "c" would be added to the filter that is
    // being typed.
    press(KeyEvent::character("c", true));
    EXPECT_TRUE(app.quit);
    app.quit = false;
    screen().filter_editing = false;
    // The second half repeats the key under a dialog, which would otherwise take keys before the
    // screen does.
    app.overlay = Overlay{Overlay::Confirm{ConfirmAction{ConfirmAction::Trigger{}}, "w1"}};
    press(KeyEvent::character("c", true));
    EXPECT_TRUE(app.quit);
}

// Some terminals also report when a key is let go or held down. Acting on those events would run a
// command more than once for one stroke.
TEST_F(KeysTest, OnlyPressesCount) {
    KeyEvent q = KeyEvent::character("q");
    q.kind = KeyKind::Release;
    press(q);
    q.kind = KeyKind::Repeat;
    press(q);
    EXPECT_FALSE(app.quit);
}

TEST_F(KeysTest, TypingTheWorkerFilter) {
    press("/");
    EXPECT_EQ(screen().filter, "");
    for (auto c : {"q", "r", "?", "j", "é"}) press(c);  // commands elsewhere, text here
    EXPECT_EQ(screen().filter, "qr?jé");
    EXPECT_FALSE(app.quit);
    press(KeyCode::Backspace);
    EXPECT_EQ(screen().filter, "qr?j");  // the whole é goes
    press(KeyCode::Up);                  // ignored while typing
    press(KeyCode::Esc);
    EXPECT_EQ(screen().filter, std::nullopt);
    EXPECT_FALSE(screen().filter_editing);

    // The selection counts the rows that pass the filter. "B" leaves just "Beta", so row 2 no
    // longer exists and the selection must fall to 0, which then means w2.
    screen().selected = 2;
    press("/");
    press("B");
    EXPECT_EQ(screen().selected, 0u);
    press(KeyCode::Enter);
    EXPECT_EQ(screen().filter, "B");  // kept in force
    EXPECT_EQ(selected_worker_id(screen(), app.workers), "w2");
    press(KeyCode::Esc);  // Back clears it
    EXPECT_EQ(screen().filter, std::nullopt);
    press("/");
    press(KeyCode::Enter);
    EXPECT_EQ(screen().filter, std::nullopt);  // an empty filter becomes none
}

TEST_F(KeysTest, ListNavigationWrapsAndLoadsNewSelections) {
    // The list's arrival already loaded the first worker's details.
    ASSERT_TRUE(app.worker_details.contains("w1"));
    // Down from the last of three rows wraps to row 0. That worker already has a state, so nothing
    // is queued.
    screen().selected = 2;
    press(KeyCode::Down);
    EXPECT_EQ(screen().selected, 0u);
    EXPECT_TRUE(app.requests.empty());
    press("k");
    EXPECT_EQ(screen().selected, 2u);
    // "k" wraps from row 0 back to row 2, and w3, selected here through a key for the first time,
    // gets its four loads.
    EXPECT_EQ(queued(app), (Strings{"Load capabilities (w3)", "Load sync status (w3)", "Load runs (w3)", "Load secrets (w3)"}));
    app.requests.clear();
    // Goes to w1 and back to w3, both of which have their states by now.
    press("j");
    press("k");
    EXPECT_TRUE(app.requests.empty());  // each worker's first loads happen once
}

TEST_F(KeysTest, FocusMovesBetweenPanes) {
    struct Case {
        KeyEvent key;
        bool from_detail;
        bool expect_detail;
    };
    // Left leaves the detail pane here because the first tab is showing; on a later tab it moves
    // one tab back. Right from the detail pane is not in the table since it switches tabs.
    const std::vector<Case> cases{
        {KeyEvent::of(KeyCode::Tab), false, true},   {KeyEvent::of(KeyCode::BackTab), false, true},
        {KeyEvent::of(KeyCode::Enter), false, true}, {KeyEvent::of(KeyCode::Right), false, true},
        {KeyEvent::character("l"), false, true},     {KeyEvent::of(KeyCode::Left), false, false},
        {KeyEvent::of(KeyCode::Tab), true, false},   {KeyEvent::of(KeyCode::Esc), true, false},
        {KeyEvent::of(KeyCode::Left), true, false},  {KeyEvent::character("h"), true, false},
    };
    loaded_detail();
    for (const auto& c : cases) {
        // Set for each case, so that no case depends on where the one before it ended.
        screen().detail_focused = c.from_detail;
        press(c.key);
        EXPECT_EQ(screen().detail_focused, c.expect_detail) << static_cast<int>(c.key.code) << c.key.ch;
    }
}

TEST_F(KeysTest, DetailTabsAndRunFilter) {
    auto& d = loaded_detail();
    screen().detail_focused = true;
    press(KeyCode::Right);
    EXPECT_EQ(d.tab, DetailTab::Runs);
    press(KeyCode::Right);
    // Env is the last tab, reached by the press before. This one stays there instead of wrapping,
    // so two presses of "h" are enough to get back to Overview.
    press(KeyCode::Right);
    EXPECT_EQ(d.tab, DetailTab::Env);
    press("h");
    press("h");
    EXPECT_EQ(d.tab, DetailTab::Overview);
    // Reaching the first tab keeps the focus; one more step left would give it to the worker list.
    EXPECT_TRUE(screen().detail_focused);

    // "v" shows the selected capability's runs, names matched ignoring case.
    press("v");
    EXPECT_EQ(d.tab, DetailTab::Runs);
    EXPECT_EQ(d.run_filter, "gh-sync");
    // The filter is set but not being typed, so the next Esc counts as going back, which clears
    // the filter first.
    EXPECT_FALSE(d.run_filter_editing);
    // "gh-sync daily" and "GH-SYNC manual" match, "other" does not.
    EXPECT_EQ(filter_runs(loaded(d.runs), d.run_filter->view()).size(), 2u);
    // Esc first clears the run filter, then returns to the list.
    press(KeyCode::Esc);
    EXPECT_EQ(d.run_filter, std::nullopt);
    EXPECT_TRUE(screen().detail_focused);
    press(KeyCode::Esc);
    EXPECT_FALSE(screen().detail_focused);

    screen().detail_focused = true;
    // With the detail pane focused on the Runs tab, "/" starts the run filter and not the worker
    // filter, and "q" becomes text.
    press("/");
    press("x");
    EXPECT_EQ(d.run_filter, "x");
    press("q");
    EXPECT_EQ(d.run_filter, "xq");
    EXPECT_FALSE(app.quit);
}

TEST_F(KeysTest, RunsLoadOlderPagesAtTheEnd) {
    auto& d = loaded_detail();
    screen().detail_focused = true;
    d.tab = DetailTab::Runs;
    // A cursor says that an older page exists. Together with the selection on the last of three
    // runs it makes Down ask for that page instead of wrapping.
    d.next_runs_cursor = "c2";
    d.selected_run() = 2;
    press(KeyCode::Down);
    EXPECT_EQ(queued(app), Strings{"Load more runs (w1)"});
    // The selection stays on the last run, so the next Down can go on into the page once it has
    // arrived.
    EXPECT_EQ(d.selected_run(), 2u);
    EXPECT_TRUE(d.loading_more_runs);
    app.requests.clear();
    press(KeyCode::Down);  // while it loads: wraps, asks nothing
    EXPECT_EQ(d.selected_run(), 0u);
    EXPECT_TRUE(app.requests.empty());
    press(KeyCode::Up);
    EXPECT_EQ(d.selected_run(), 2u);
}

TEST_F(KeysTest, EnvScrollStopsAtItsBounds) {
    auto& d = loaded_detail();
    screen().detail_focused = true;
    d.tab = DetailTab::Env;
    press(KeyCode::Up);
    EXPECT_EQ(d.env_scroll, 0);
    // 65535 is the largest number 16 bits hold; another step must stop there and not start again
    // at 0.
    d.env_scroll = 65535;
    press(KeyCode::Down);
    EXPECT_EQ(d.env_scroll, 65535);
}

TEST_F(KeysTest, TriggerAndPauseAskFirst) {
    auto& d = loaded_detail();
    screen().detail_focused = true;
    struct Case {
        std::size_t capability;
        std::string key;
        std::optional<std::string> question;
        std::optional<std::string> status;
    };
    // A sync capability can be triggered and paused, an ai_connector can be triggered but "p"
    // refuses it, and a webhook refuses "t". Each case expects either a question or a status text,
    // not both.
    const std::vector<Case> cases{
        {0, "t", "Trigger sync \"gh-sync\"?", std::nullopt},
        {0, "p", "Pause sync \"gh-sync\"?", std::nullopt},
        {1, "t", "Trigger ai_connector \"ai\"?", std::nullopt},
        {1, "p", std::nullopt, "Only available for sync capabilities"},
        {2, "t", std::nullopt, "Only available for syncable capabilities"},
    };
    for (const auto& c : cases) {
        // A dialog left open would take the next key, and an old status text could pass for the
        // new one.
        app.overlay.reset();
        app.status.reset();
        d.selected_capability() = c.capability;
        press(c.key);
        if (c.question) {
            ASSERT_TRUE(app.overlay) << c.key << c.capability;
            EXPECT_EQ(confirm_question_text(std::get<Overlay::Confirm>(app.overlay->v).action), *c.question);
        } else {
            EXPECT_FALSE(app.overlay);
            ASSERT_TRUE(app.status);
            EXPECT_EQ(app.status->text, *c.status);
        }
    }
    // "n" and Esc cancel, other keys wait, "y" queues the action.
    d.selected_capability() = 0;
    press("t");
    press("x");
    EXPECT_TRUE(app.overlay);
    press("n");
    EXPECT_FALSE(app.overlay);
    press("t");
    press("y");
    press("t");
    press("y");
    // Confirming twice queues the action twice; equal requests are not merged.
    EXPECT_EQ(queued(app), (Strings{"Trigger sync \"gh-sync\"", "Trigger sync \"gh-sync\""}));
}

TEST_F(KeysTest, PausedCapabilityIsOfferedAResume) {
    auto& d = loaded_detail();
    // Element 0 is the status of "gh-sync", the selected capability. With it disabled the same key
    // "p" has to offer the opposite action.
    std::get<Loaded<std::vector<records::SyncTaskStatus>>>(d.sync_status).value[0].disabled = true;
    screen().detail_focused = true;
    press("p");
    press("y");
    ASSERT_EQ(app.requests.size(), 1u);
    const auto& r = std::get<TuiRequest::SetCapabilityPaused>(app.requests[0].v);
    EXPECT_FALSE(r.paused);
    EXPECT_EQ(queued(app), Strings{"Resume sync \"gh-sync\""});
}

TEST_F(KeysTest, OverlaysTakeKeysFirst) {
    // An error overlay closes on a key such as "j" without passing it on, but "q" still quits. The
    // help overlay differs: there "q" just closes it.
    app.overlay = Overlay{Overlay::Error{"m", std::nullopt}};
    press("j");
    EXPECT_FALSE(app.overlay);
    EXPECT_EQ(screen().selected, 0u);  // the key was used up
    app.overlay = Overlay{Overlay::Error{"m", std::nullopt}};
    press("q");
    EXPECT_TRUE(app.quit);
    app.quit = false;

    app.overlay = Overlay{Overlay::Help{}};
    press("q");
    EXPECT_FALSE(app.overlay);
    EXPECT_FALSE(app.quit);

    // Three entries make rows 0 to 2. Up at row 0 stays, and three presses of "j" go 1, 2, 2:
    // unlike the worker list, this one does not wrap.
    for (int i = 0; i < 3; ++i) push_activity_entry(app, "GET", "x", std::nullopt, 200, {});
    press("L");
    press(KeyCode::Up);
    press("j");
    press("j");
    press("j");
    EXPECT_EQ(std::get<Overlay::ActivityLog>(app.overlay->v).selected, 2u);
    press("q");
    EXPECT_TRUE(app.overlay);  // ignored
    press("L");
    EXPECT_FALSE(app.overlay);
}

TEST_F(KeysTest, OpeningCapabilityAndRunScreens) {
    auto& d = loaded_detail();
    screen().detail_focused = true;
    press(KeyCode::Enter);
    // Screens form a stack with the workers screen at the bottom, so an opened screen makes two
    // and Esc brings it back to one.
    ASSERT_EQ(app.screens.size(), 2u);
    const auto& cap = std::get<CapabilityDetailScreen>(app.top());
    EXPECT_EQ(cap.capability_key, "gh-sync");
    EXPECT_EQ(cap.base_url, "https://svc.test");
    // The screen shows what the detail state already holds, so opening it loads nothing.
    EXPECT_TRUE(app.requests.empty());
    press(KeyCode::Tab);  // nothing here
    press("j");
    EXPECT_EQ(std::get<CapabilityDetailScreen>(app.top()).scroll, 1);
    press("r");
    // Refreshing here reloads the statuses and runs but not the capabilities.
    EXPECT_EQ(queued(app), (Strings{"Load sync status (w1)", "Load runs (w1)"}));
    app.requests.clear();
    press(KeyCode::Esc);
    EXPECT_EQ(app.screens.size(), 1u);

    d.tab = DetailTab::Runs;
    d.selected_run() = 1;
    press(KeyCode::Enter);
    const auto& logs = std::get<RunLogsScreen>(app.top());
    EXPECT_EQ(logs.run->run_id, "r2");
    // Unlike the capability screen, the logs have to be fetched first, so the screen opens in its
    // loading state.
    EXPECT_TRUE(logs.loading);
    EXPECT_EQ(queued(app), Strings{"Load run logs (r2)"});
}

TEST_F(KeysTest, RunLogsScrollAndCopy) {
    RunLogsScreen screen_logs({}, share(run("r1", "job")));
    app.screens.emplace_back(screen_logs);
    // The stack holds its own copy, so the test must change that one and not screen_logs.
    auto& logs = std::get<RunLogsScreen>(app.top());
    press("c");
    EXPECT_EQ(app.status->text, "Nothing to copy");
    // Having no logs yet is reported as information, not as an error.
    EXPECT_EQ(app.status->kind, StatusKind::Info);
    logs.logs = LogText(std::string("line\x1b[31m red\n"));
    press("c");
    EXPECT_EQ(clipboard.copied, "line\x1b[31m red\n");  // the real text, not the drawn one
    EXPECT_EQ(app.status->text, "Copied to clipboard");
    clipboard.fail_with = "no display";
    press("c");
    EXPECT_EQ(app.status->text, "Copy failed: no display");
    press(KeyCode::Down);
    press(KeyCode::Down);
    // Two presses give 6, so one press scrolls three lines.
    EXPECT_EQ(logs.scroll, 6);
    press("k");
    press("k");
    // The presses go 6, 3, 0 and then stay at 0.
    press("k");
    EXPECT_EQ(logs.scroll, 0);
    // A full step would give 65537, so the offset is cut to 65535.
    logs.scroll = 65534;
    press("j");
    EXPECT_EQ(logs.scroll, 65535);
}

TEST_F(KeysTest, RefreshOnTheListStartsOver) {
    loaded_detail();
    // All detail states are dropped with the old list, so a reference returned by loaded_detail()
    // must not be used after this key.
    press("r");
    EXPECT_TRUE(screen().loading);
    EXPECT_TRUE(app.worker_details.empty());
    EXPECT_EQ(queued(app), Strings{"Load workers"});
}

TEST_F(KeysTest, RefreshInTheDetailReloadsItsSections) {
    auto& d = loaded_detail();
    screen().detail_focused = true;
    press("r");
    EXPECT_EQ(queued(app), (Strings{"Load capabilities (w1)", "Load secrets (w1)", "Load sync status (w1)", "Load runs (w1)"}));
    // The capabilities are cleared until their reply comes, while the runs stay on screen during
    // their reload.
    EXPECT_TRUE(std::holds_alternative<NotLoaded>(d.capabilities));
    EXPECT_TRUE(loaded(d.runs));
}

TEST_F(KeysTest, HelpListsTheKeysOfTheScreen) {
    auto keys_of = [&] {
        press("?");
        Strings out;
        for (const auto& [k, what] : std::get<Overlay::Help>(app.overlay->v).entries) out.push_back(k + "=" + what);
        // The help overlay has to go before the next call, or it would take the "?" itself.
        app.overlay.reset();
        return out;
    };
    // These entries close the help of each screen tried here, after its own keys.
    const Strings tail{"L=Activity log", "Esc=Go back", "q=Quit", "?=Show this help"};
    auto with_tail = [&](Strings s) {
        s.insert(s.end(), tail.begin(), tail.end());
        return s;
    };
    EXPECT_EQ(keys_of(), with_tail({"↑/↓ or j/k=Navigate workers", "Tab/Enter=Focus detail pane", "/=Filter workers", "r=Refresh list"}));
    auto& d = loaded_detail();
    screen().detail_focused = true;
    EXPECT_EQ(keys_of(), with_tail({"←→ / h/l=Switch tabs", "↑/↓ or j/k=Navigate / scroll", "Enter=Open selected item",
                                    "v=View runs for capability", "t=Trigger sync capability", "p=Pause sync", "Tab=Focus worker list",
                                    "r=Refresh data"}));
    d.tab = DetailTab::Runs;
    // The filter adds the "Esc" entry and the cursor the one for older runs. The capability keys
    // "v", "t" and "p" are absent on this tab.
    d.run_filter = "x";
    d.next_runs_cursor = "c";
    EXPECT_EQ(keys_of(), with_tail({"←→ / h/l=Switch tabs", "↑/↓ or j/k=Navigate / scroll", "Enter=Open selected item",
                                    "Esc=Clear run filter", "↓ at end=Load older runs", "Tab=Focus worker list", "r=Refresh data"}));
    d.tab = DetailTab::Overview;
    // Capability 1 is an ai_connector, so its screen offers a trigger but no pause.
    d.selected_capability() = 1;
    press(KeyCode::Enter);
    EXPECT_EQ(keys_of(), with_tail({"↑/↓ or j/k=Scroll", "t=Trigger", "r=Refresh"}));
    app.screens.pop_back();
    RunLogsScreen logs;
    app.screens.emplace_back(logs);
    EXPECT_EQ(keys_of(), with_tail({"↑/↓ or j/k=Scroll logs", "c=Copy logs to clipboard"}));
}

}  // namespace
}  // namespace lmr::tui
