/*
 * Hands replies, failures, clock steps and ticks to the app and checks the rows, messages and
 * requests that follow. apply_fetch_result stands for the network: requests stay in the queue, and
 * a test writes the replies itself. Tests that look into a worker's details load a list and make
 * its state first, since details() throws without one. Other tests check when a result or the
 * passing of time needs a new frame, and the last two compare filter matches, typed in any case
 * and script, with the names they should find.
 */
#include <gtest/gtest.h>

#include "app_fixture.hpp"

namespace lmr::tui {
namespace {

using namespace testing;
using records::CapabilityType;
using std::chrono::milliseconds;
using Strings = std::vector<std::string>;

// The status comes before the hint here, while ErrorReport takes the hint first, so the two change
// places.
ErrorReport report(std::string message, std::optional<std::uint16_t> status = std::nullopt, std::optional<std::string> hint = std::nullopt) {
    return ErrorReport{std::move(message), std::move(hint), status, ErrorCategory::Api};
}

TEST_F(AppTest, StartsLoadingWorkersWithNoColourOnlyWhenAsked) {
    // The fixture's app has just been made and its queue not yet cleared, so this is what starting
    // up asks for.
    EXPECT_EQ(queued(app), Strings{"Load workers"});
    EXPECT_TRUE(screen().loading);
    EXPECT_FALSE(app.no_color);
    MapEnv empty_no_color{{"NO_COLOR", ""}};
    // Setting the variable is what turns colour off; the fixture's environment does not have it
    // and keeps colour.
    EXPECT_TRUE(new_tui_app("b", "w", clock, empty_no_color).no_color);
}

TEST_F(AppTest, ActivityLogKeepsTheNewestHundred) {
    // 101 entries, numbered 0 to 100, are one more than the log holds. New ones go in at the
    // front, so "req 0" drops off the back.
    for (int i = 0; i < 101; ++i) push_activity_entry(app, "GET", "req " + std::to_string(i), std::nullopt, 200, {});
    ASSERT_EQ(app.activity.size(), 100u);
    EXPECT_EQ(app.activity.front().description, "req 100");
    EXPECT_EQ(app.activity.back().description, "req 1");
}

TEST(StatusText, IsOneShortLine) {
    struct Case {
        std::string in;
        std::string out;
    };
    std::string long_text(118, 'a');
    // Runs of white space become one space, and text from the first tag on is cut. The limit is
    // 120 bytes without the ellipsis: 120 letters pass whole, while 118 letters and three "é" make
    // 124 bytes and are cut between characters.
    const std::vector<Case> cases{
        {"  two\n lines\there ", "two lines here"},
        {"Failed: bad gateway <html><body>502</body></html>", "Failed: bad gateway"},
        {long_text + "ééé", long_text + "é\u2026"},  // 118 + 2 bytes fit, the next é would not
        {std::string(120, 'b'), std::string(120, 'b')},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_status_text(c.in), c.out) << c.in;
}

TEST_F(AppTest, AWorkerListReplacesRowsAndStartsHealthAndFirstDetails) {
    // Drops the load queued at startup, so that just the requests caused by the list are compared.
    app.requests.clear();
    // Applied directly because load_workers() would empty the queue that is checked below.
    apply_fetch_result(app, FetchResult{FetchResult::Workers{std::vector{worker("w1", "Alpha"), worker("w2", "beta")}}});
    EXPECT_FALSE(screen().loading);
    ASSERT_EQ(app.workers.size(), 2u);
    EXPECT_EQ(app.workers[0].health.kind, WorkerHealth::Kind::Pending);
    // Each health request carries its row's position, so the reply can find the row again. Details
    // are loaded for the selected worker alone.
    EXPECT_EQ(queued(app), (Strings{"health w1@0", "health w2@1", "Load capabilities (w1)", "Load sync status (w1)", "Load runs (w1)",
                                    "Load secrets (w1)"}));
    // Health by position when the worker is still there, else the first row with that ID.
    apply_fetch_result(app, FetchResult{FetchResult::SyncHealth{"w2", 1, std::string("warning")}});
    // Row 1 now belongs to w2, so the result goes to w1 at row 0. A result without a text makes
    // the health Absent, which differs from Pending.
    apply_fetch_result(app, FetchResult{FetchResult::SyncHealth{"w1", 1, std::nullopt}});
    EXPECT_EQ(app.workers[1].health.text, "warning");
    EXPECT_EQ(app.workers[0].health.kind, WorkerHealth::Kind::Absent);
}

// The loop draws no frame for a health result that repeats its row.
TEST_F(AppTest, AHealthResultChangesItsRowOnlyWhenItSaysSomethingNew) {
    // Two rows share the ID "w1", so a result for it can mean either row and its position has to
    // decide.
    load_workers({worker("w1", "a"), worker("w2", "b"), worker("w1", "twin")});
    // Row 0 is now healthy and row 1 absent, while row 2 keeps the pending health it was loaded
    // with.
    app.workers[0].health = WorkerHealth::known("healthy");
    app.workers[1].health = WorkerHealth::absent();
    using H = FetchResult::SyncHealth;
    struct Case {
        H result;
        bool changes;
    };
    // The check judges a result without applying it, so each case meets the same three rows.
    const std::vector<Case> cases = {
        {H{"w1", 0, std::string("healthy")}, false},
        {H{"w1", 0, std::string("error")}, true},
        {H{"w1", 0, std::nullopt}, true},
        {H{"w2", 1, std::nullopt}, false},
        {H{"w2", 1, std::string("healthy")}, true},
        {H{"w1", 2, std::string("healthy")}, true},  // the twin at its own position, still pending
        {H{"w1", 1, std::string("healthy")}, false},  // a stale position: the first w1
        {H{"gone", 0, std::string("error")}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(health_result_changes_row(app.workers, c.result), c.changes) << c.result.worker_id << "@" << c.result.row;
    }
}

TEST_F(AppTest, AFailedListShowsTheErrorOverlayAndKeepsRows) {
    load_workers({worker("w1", "a")});
    apply_fetch_result(app, FetchResult{FetchResult::Workers{std::unexpected(report("Failed to list workers: down\n now", 503, "try later"))}});
    ASSERT_TRUE(app.overlay);
    auto& error = std::get<Overlay::Error>(app.overlay->v);
    // The overlay gets the text as one clean line, while screen().error below keeps the message
    // with its line break.
    EXPECT_EQ(error.message, "Failed to list workers: down now");
    EXPECT_EQ(error.hint, "try later");
    EXPECT_EQ(screen().error, "Failed to list workers: down\n now");
    // A failed refresh must not cost the user the rows already shown.
    EXPECT_EQ(app.workers.size(), 1u);
}

TEST_F(AppTest, AShorterListMovesTheSelectionToTheLastRow) {
    load_workers({worker("w1", "a"), worker("w2", "b"), worker("w3", "c")});
    screen().selected = 2;
    load_workers({worker("w1", "a"), worker("w2", "b")});
    // Row 2 is gone from a list of two, so the selection moves to the last valid row, 1.
    EXPECT_EQ(screen().selected, 1u);
}

TEST_F(AppTest, SectionFailuresShowInPlaceOrAsARefreshStatus) {
    load_workers({worker("w1", "a")});
    ensure_worker_details(screen(), app.workers, app.worker_details);
    apply_fetch_result(app, FetchResult{FetchResult::SyncStatus{"w1", std::unexpected(report("boom"))}});
    // Nothing was loaded yet, so the failure takes the section's place and no status message is
    // needed.
    EXPECT_EQ(std::get<Failed>(details("w1").sync_status).text, "Failed to load sync status: boom");
    EXPECT_FALSE(app.status);

    apply_fetch_result(app, FetchResult{FetchResult::SyncStatus{"w1", std::vector{task("k", CapabilityType::Sync, "healthy")}}});
    ASSERT_TRUE(loaded(details("w1").sync_status));
    // This time the section has data. Replacing it with the failure would lose them, so the
    // failure goes to the status line.
    apply_fetch_result(app, FetchResult{FetchResult::SyncStatus{"w1", std::unexpected(report("again"))}});
    ASSERT_TRUE(loaded(details("w1").sync_status));  // the data stay
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "Refresh failed: Failed to load sync status: again");
    EXPECT_EQ(app.status->kind, StatusKind::Error);

    // A worker without a state: data dropped, failures still reported.
    app.status.reset();
    // "nobody" has no state, so there is no section to show the failure in and the status line is
    // the one place left.
    apply_fetch_result(app, FetchResult{FetchResult::Secrets{"nobody", std::unexpected(report("x"))}});
    EXPECT_EQ(app.status->text, "Refresh failed: Failed to load secrets: x");
}

TEST_F(AppTest, CapabilitiesQueueOauthLoadsAndFillWebhookUrls) {
    load_workers({worker("w1", "a")});
    ensure_worker_details(screen(), app.workers, app.worker_details);
    records::ListCapabilitiesResponse reply;
    reply.capabilities = {capability("gh", "oauth"), capability("hook", "webhook"), capability("sl", "oauth")};
    // Webhook URLs are built from the IDs in a capability's state, so just the webhook is given
    // one.
    reply.capabilities[1].state = records::CapabilityState{std::vector<std::string>{"u1"}, std::nullopt};
    reply.webhook_base_url = "https://hooks.test/";
    apply_fetch_result(app, FetchResult{FetchResult::Capabilities{"w1", reply}});
    // One token load for each capability tagged "oauth", in the order of the list; the webhook
    // between them gets none.
    EXPECT_EQ(queued(app), (Strings{"oauth w1/gh", "oauth w1/sl"}));
    const auto& caps = *loaded(details("w1").capabilities);
    EXPECT_EQ(details("w1").selected_capability(), 0u);
    // The URL joins the base, whose closing slash is not doubled, with the workspace "ws-1", the
    // worker, the ID from the state and the capability key.
    EXPECT_EQ(caps[1]->webhook_urls, Strings{"https://hooks.test/webhooks/worker/ws-1/w1/u1/hook"});

    apply_fetch_result(app, FetchResult{FetchResult::OauthToken{"w1", "gh", OauthTokenState{OauthTokenState::NotConnected{}}}});
    apply_fetch_result(app, FetchResult{FetchResult::OauthToken{"w1", "gh", OauthTokenState{OauthTokenState::Connected{}}}});
    // The second result for "gh" replaces the first, so a key has at most one entry however often
    // its token is loaded.
    ASSERT_EQ(details("w1").oauth.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<OauthTokenState::Connected>(details("w1").oauth[0].state.v));
}

TEST_F(AppTest, RunPagesAppendAndReplace) {
    load_workers({worker("w1", "a")});
    ensure_worker_details(screen(), app.workers, app.worker_details);
    auto page = [](std::vector<records::Run> runs, std::optional<std::string> cursor) {
        records::ListRunsResponse r;
        r.runs = std::move(runs);
        r.next_cursor = std::move(cursor);
        return r;
    };
    apply_fetch_result(app, FetchResult{FetchResult::Runs{"w1", std::unexpected(report("no")), false}});
    ASSERT_TRUE(std::holds_alternative<Failed>(details("w1").runs));
    // Set by hand, as pressing Down on the last run would do. The page's arrival must clear it, or
    // no further page could be asked for.
    details("w1").loading_more_runs = true;
    apply_fetch_result(app, FetchResult{FetchResult::Runs{"w1", page({run("r3", "x")}, std::nullopt), true}});
    EXPECT_EQ(loaded(details("w1").runs)->size(), 1u);  // the page alone replaces the failure
    EXPECT_FALSE(details("w1").loading_more_runs);
    apply_fetch_result(app, FetchResult{FetchResult::Runs{"w1", page({run("r1", "x"), run("r2", "y")}, "c2"), false}});
    apply_fetch_result(app, FetchResult{FetchResult::Runs{"w1", page({run("r3", "z")}, std::nullopt), true}});
    // Two runs from the replacing page and one from the appended page.
    EXPECT_EQ(loaded(details("w1").runs)->size(), 3u);
    // The appended page brought no cursor, so "c2" must not stay behind, or the page after it
    // would be asked for again.
    EXPECT_EQ(details("w1").next_runs_cursor, std::nullopt);
}

TEST_F(AppTest, TickScheduleFollowsScreenFocusAndTab) {
    load_workers({worker("w1", "a"), worker("w2", "b")});
    ensure_worker_details(screen(), app.workers, app.worker_details);
    // The first tick asks for health at once, since no earlier check started the interval.
    handle_tui_tick(app);
    EXPECT_EQ(queued(app), (Strings{"health w1@0", "health w2@1"}));
    app.requests.clear();

    // List focused: only health, every 5 whole seconds.
    clock.advance(milliseconds(4900));
    handle_tui_tick(app);
    EXPECT_TRUE(app.requests.empty());
    // 4900 + 100 ms make the five seconds; the tick at 4900 ms had to stay silent.
    clock.advance(milliseconds(100));
    handle_tui_tick(app);
    EXPECT_EQ(app.requests.size(), 2u);
    app.requests.clear();

    // Detail focused on Overview: sync status and runs every 2 s, after health.
    screen().detail_focused = true;
    // The statuses and runs were not refreshed before, so they are asked for at once. Health was
    // asked for at this same instant and is not due.
    handle_tui_tick(app);
    EXPECT_EQ(queued(app), (Strings{"Load sync status (w1)", "Load runs (w1)"}));
    app.requests.clear();
    clock.advance(milliseconds(1999));
    handle_tui_tick(app);
    EXPECT_TRUE(app.requests.empty());
    // The 2000th millisecond since the last refresh makes it due again, while health, two seconds
    // old, is not.
    clock.advance(milliseconds(1));
    handle_tui_tick(app);
    EXPECT_EQ(app.requests.size(), 2u);
    app.requests.clear();

    // Another tab: nothing but health.
    details("w1").tab = DetailTab::Runs;
    // Five seconds have now passed since the last health check, so it is due. So are the statuses
    // and runs, but with the Runs tab open they are not asked for.
    clock.advance(milliseconds(3000));
    handle_tui_tick(app);
    EXPECT_EQ(queued(app), (Strings{"health w1@0", "health w2@1"}));
    app.requests.clear();

    // An overlay stops every refresh.
    details("w1").tab = DetailTab::Overview;
    app.overlay = Overlay{Overlay::Help{}};
    // Ten seconds make both intervals due, so it is the overlay alone that keeps the queue empty.
    clock.advance(milliseconds(10000));
    handle_tui_tick(app);
    EXPECT_TRUE(app.requests.empty());
}

TEST_F(AppTest, TickRefreshesCapabilityDetailAndRunLogs) {
    load_workers({worker("w1", "a")});
    // No worker list holds w9, so it has no detail state that could remember the last refresh.
    app.screens.emplace_back(CapabilityDetailScreen{"w9", "k", "b", 0});
    handle_tui_tick(app);
    handle_tui_tick(app);  // no state for w9: asks every tick
    EXPECT_EQ(queued(app), (Strings{"Load sync status (w9)", "Load runs (w9)", "Load sync status (w9)", "Load runs (w9)"}));
    app.requests.clear();

    app.screens.pop_back();
    RunLogsScreen logs("w1", share(run("r1", "job")));
    app.screens.emplace_back(logs);
    // A second request for the same logs must not be queued before the first has been answered.
    handle_tui_tick(app);
    EXPECT_TRUE(app.requests.empty());  // still loading
    apply_fetch_result(app, FetchResult{FetchResult::RunLogs{"r1", ReloadedLog{LogText(std::string("hello")), {}, 0}}});
    // The reply ended the loading state, so the first tick after it asks again at once.
    handle_tui_tick(app);
    EXPECT_EQ(queued(app), Strings{"Load run logs (r1)"});
    app.requests.clear();
    clock.advance(milliseconds(1900));
    handle_tui_tick(app);
    EXPECT_TRUE(app.requests.empty());
    // 1900 + 100 ms complete the two seconds between log refreshes.
    clock.advance(milliseconds(100));
    handle_tui_tick(app);
    EXPECT_EQ(app.requests.size(), 1u);
}

TEST_F(AppTest, StatusExpiresAfterThreeWholeSeconds) {
    set_status_message(app, StatusKind::Info, "hi");
    // One millisecond short of three seconds still counts as two whole ones, so the message stays.
    clock.advance(milliseconds(2999));
    expire_status_message(app);
    EXPECT_TRUE(app.status);
    clock.advance(milliseconds(1));
    expire_status_message(app);
    EXPECT_FALSE(app.status);
}

// At rest on a run's logs, neither a tick nor a reload that brought the
// text on screen can change what is drawn; anything shown over them, a
// loading screen or a new text can.
TEST_F(AppTest, WhatCanChangeTheScreenAtRestOnARunsLogs) {
    load_workers({worker("w1", "a")});
    EXPECT_TRUE(screen_changes_with_time(app));  // the workers list: spinners
    RunLogsScreen opened({}, share(run("r1", "job")));
    app.screens.emplace_back(opened);
    auto& logs = std::get<RunLogsScreen>(app.top());
    const LogText shown(std::string("a\nb\n"));
    // Each call wraps the given text in a reply for run "r1" that names shown as the text it was
    // loaded against.
    auto reload = [&](LogText text) { return FetchResult{FetchResult::RunLogs{"r1", ReloadedLog{std::move(text), shown, 4}}}; };
    // The text is the same, but its arrival ends the loading state, and that is visible.
    EXPECT_TRUE(result_changes_screen(app, reload(shown)));  // still loading
    logs.loading = false;
    logs.logs = shown;
    EXPECT_FALSE(screen_changes_with_time(app));
    // A copy of shown counts as the same text, so a reload that brought nothing new needs no
    // frame.
    EXPECT_FALSE(result_changes_screen(app, reload(shown)));
    EXPECT_TRUE(result_changes_screen(app, reload(LogText(std::string("a\nb\n")))));  // the same bytes, a new text
    // A failure replaces the logs with its message, so it does change the screen, provided the run
    // is the one shown.
    EXPECT_TRUE(result_changes_screen(app, FetchResult{FetchResult::RunLogs{"r1", std::unexpected(report("gone"))}}));
    EXPECT_FALSE(result_changes_screen(app, FetchResult{FetchResult::RunLogs{"r2", std::unexpected(report("gone"))}}));  // dropped
    app.overlay = Overlay{Overlay::ActivityLog{}};
    EXPECT_TRUE(screen_changes_with_time(app));
    // The same reply that changed nothing before now asks for a frame, because the overlay lies
    // over the logs.
    EXPECT_TRUE(result_changes_screen(app, reload(shown)));
}

TEST_F(AppTest, RunLogsAndActionResults) {
    load_workers({worker("w1", "a")});
    // Logs of a run no longer on screen change nothing.
    apply_fetch_result(app, FetchResult{FetchResult::RunLogs{"r1", ReloadedLog{LogText(std::string("late")), {}, 0}}});
    // With no logs screen open, the late reply must not open one.
    EXPECT_EQ(app.screens.size(), 1u);

    RunLogsScreen logs({}, share(run("r1", "job")));
    app.screens.emplace_back(logs);
    apply_fetch_result(app, FetchResult{FetchResult::RunLogs{"r1", std::unexpected(report("gone"))}});
    // The failure is put where the logs would be, and loading ends, so the screen does not wait
    // for ever.
    EXPECT_EQ(std::get<RunLogsScreen>(app.top()).logs, "Failed to load logs: gone");
    EXPECT_FALSE(std::get<RunLogsScreen>(app.top()).loading);

    // The optional is empty: the trigger succeeded but brought no new status with it.
    apply_fetch_result(app, FetchResult{FetchResult::SyncTriggered{"w1", std::optional<records::SyncTaskStatus>{}}});
    EXPECT_EQ(app.status->text, "Syncable capability triggered");
    // The action may have changed both, so its success queues a reload of the statuses and runs.
    EXPECT_EQ(queued(app), (Strings{"Load sync status (w1)", "Load runs (w1)"}));
    app.requests.clear();

    apply_fetch_result(app, FetchResult{FetchResult::CapabilityToggled{"w1", CapabilityType::AiConnector, true, std::optional<records::SyncTaskStatus>{}}});
    EXPECT_EQ(app.status->text, "ai_connector paused");
    // The flag false means a resume, so the failure is named after that action. The text is cut at
    // the tag, as in the other status messages.
    apply_fetch_result(app, FetchResult{FetchResult::CapabilityToggled{"w1", CapabilityType::Sync, false, std::unexpected(report("Unable <b>"))}});
    EXPECT_EQ(app.status->text, "Resume sync failed: Unable");
    EXPECT_EQ(app.status->kind, StatusKind::Error);
    apply_fetch_result(app, FetchResult{FetchResult::SyncTriggered{"w1", std::unexpected(report("nope"))}});
    EXPECT_EQ(app.status->text, "Trigger failed: nope");
}

TEST(WorkerFilter, IgnoresCaseInEveryScript) {
    // The IDs are the row numbers from 1, so the results below can name rows by ID.
    auto rows = rows_from_workers({worker("1", "Straße-Ä"), worker("2", "İstanbul"), worker("3", "ΣΟΦΙΑ"), worker("4", "plain")});
    auto names = [&](std::optional<std::string> f) {
        Strings out;
        for (auto i : filter_worker_rows(rows, f)) out.push_back(rows[i].worker->worker_id);
        return out;
    };
    EXPECT_EQ(names(std::nullopt).size(), 4u);
    EXPECT_EQ(names(std::string()).size(), 4u);
    EXPECT_EQ(names(std::string("strasse")), Strings{});  // lower-casing, not case folding
    // The capital "ẞ" lower-cases to "ß", which is the letter in "Straße".
    EXPECT_EQ(names(std::string("STRAẞE-ä")), Strings{"1"});
    // "İ" lower-cases to "i" followed by the combining dot U+0307, so the filter is spelled with
    // both.
    EXPECT_EQ(names(std::string("i\u0307stan")), Strings{"2"});
    EXPECT_EQ(names(std::string("σοφ")), Strings{"3"});
    EXPECT_EQ(names(std::string("LAI")), Strings{"4"});
}

// The filters' matches are found once per filter text and list and kept in
// the state: what matches is what a search of every name finds, also where
// the match lies past the first MiB of a long name, and a new filter text or
// a new list is never answered from what was kept for the old.
TEST_F(AppTest, KeptFilterMatchesFollowTheFilterAndTheList) {
    // The match starts 3 MiB into the name, so a search that stops early would miss it.
    const std::string far = std::string(std::size_t{3} << 20, 'x') + "Needle";
    load_workers({worker("1", far), worker("2", "needle-two"), worker("3", "plain"), worker("4", "STRAẞE")});
    auto ids = [&] {
        Strings out;
        const MatchingRows rows = matching_rows(screen(), app.workers);
        for (std::size_t i = 0; i < rows.size(); ++i) out.push_back(rows[i].worker->worker_id);
        return out;
    };
    struct Case {
        std::optional<std::string> filter;
        Strings ids;
    };
    // "xneedle" matches across the end of the long run of x's and so finds row 1 alone. "NEEDLE"
    // comes back after "zzz", which matched nothing, so neither that empty answer nor an older one
    // may be reused wrongly.
    const Case cases[] = {
        {std::nullopt, {"1", "2", "3", "4"}}, {"", {"1", "2", "3", "4"}}, {"NEEDLE", {"1", "2"}},
        {"xneedle", {"1"}},                   {"plain", {"3"}},           {"straße", {"4"}},
        {"zzz", {}},                          {"NEEDLE", {"1", "2"}},
    };
    for (const auto& c : cases) {
        screen().filter = c.filter;
        EXPECT_EQ(ids(), c.ids) << c.filter.value_or("(none)");
        EXPECT_EQ(ids(), ids()) << "asked again";
        Strings searched;
        // The plain search over each name serves as the reference for the kept answer.
        for (auto i : filter_worker_rows(app.workers, c.filter)) searched.push_back(app.workers[i].worker->worker_id);
        EXPECT_EQ(ids(), searched);
    }

    // A new list of the same length under the same filter.
    screen().filter = "needle";
    ASSERT_EQ(ids(), (Strings{"1", "2"}));
    // Length and filter are as before and just the names differ, so a check by length would
    // wrongly give rows 0 and 1 again.
    load_workers({worker("5", "plain"), worker("6", "x" + far), worker("7", "none"), worker("8", "none")});
    EXPECT_EQ(ids(), Strings{"6"});
    // The selection 0 counts matching rows, so it means "6", although that worker is at position 1
    // in the list.
    EXPECT_EQ(selected_worker_id(screen(), app.workers), "6");

    // The runs' filter: by name, ignoring case, kept until the runs change.
    screen().filter.reset();
    load_workers({worker("w1", "alpha")});
    ensure_worker_details(screen(), app.workers, app.worker_details);
    auto runs = [&](std::vector<records::Run> list, bool append = false) {
        apply_fetch_result(app, FetchResult{FetchResult::Runs{"w1", records::ListRunsResponse{std::move(list), std::nullopt}, append}});
    };
    auto run_ids = [&] {
        Strings out;
        for (const auto* r : matching_runs(details("w1"))) out.push_back(r->run_id);
        return out;
    };
    runs({run("r1", far), run("r2", "daily"), run("r3", "NEEDLE")});
    details("w1").run_filter = "needle";
    EXPECT_EQ(run_ids(), (Strings{"r1", "r3"}));
    // Again three runs under the same filter, so the kept matches of the old list must be dropped.
    runs({run("r4", "needles"), run("r5", "daily"), run("r6", "none")});
    EXPECT_EQ(run_ids(), Strings{"r4"});
    // The new run lands at the end; r4 keeps matching and r7 joins it.
    runs({run("r7", "more NEEDLE")}, true);
    EXPECT_EQ(run_ids(), (Strings{"r4", "r7"}));
    // Here the list stays and the filter text changes, which alone must start a new search.
    details("w1").run_filter = "DAILY";
    EXPECT_EQ(run_ids(), Strings{"r5"});
    details("w1").run_filter.reset();
    // Without a filter the three replaced runs and the appended one are all listed.
    EXPECT_EQ(run_ids().size(), 4u);
}

}  // namespace
}  // namespace lmr::tui
