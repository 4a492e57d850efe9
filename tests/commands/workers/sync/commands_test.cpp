// The sync subcommands once the worker and the connection are known: what
// they ask the service, what they print in each output mode, and the watch.
#include "commands/workers/sync/commands.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/service_fixture.hpp"
#include "commands/workers/sync/fixtures.hpp"
#include "support/screen_sink.hpp"

namespace lmr::commands::workers {
namespace {

using testing::sync_stats;
using testing::sync_status_reply;
using testing::sync_task;

// The full request path, used to look up recorded requests and to script a sequence of replies.
// Setting a single reply goes by the bare operation name instead, so the two spellings must stay
// in step.
constexpr const char* kStatusPath = "/api/v3/workersGetSyncStatus";

// Runs the commands against a fake service through two consoles. The inherited console stands for
// output that is not a terminal, and the tty members stand for a terminal. Members are initialised
// in the order they are declared, so the sinks must come before the console, the console before
// its client and the client before its target.
class SyncCommands : public api::ServiceTest {
protected:
    api::ApiClient api = client();
    SyncTarget target{api, "wrk_1", "https://app.test"};
    // Standard output and error on a terminal.
    output::StringSink tty_out{true};
    output::StringSink tty_err{true};
    // Shares env with the base fixture, so a variable that a test sets later still reaches this
    // console.
    output::Console tty{tty_out, tty_err, true, env};
    api::ApiClient tty_api = api::ApiClient::from_parts(tty, svc.base_url(), "tok-123", false, false);
    SyncTarget tty_target{tty_api, "wrk_1", "https://app.test"};

    // Calling this again within a test changes what the next status request receives.
    void statuses(nlohmann::json tasks) { svc.on_operation("workersGetSyncStatus", e2e::Reply::json(sync_status_reply(std::move(tasks)))); }
    // Parses the body of the i-th request recorded for a path, counting from zero. With fewer
    // requests than that, at() throws, so the test fails instead of reading past the end.
    nlohmann::json body_of(const std::string& path, std::size_t i = 0) {
        return nlohmann::json::parse(svc.requests_to(path).at(i).body);
    }
};

TEST_F(SyncCommands, StatusInTheMachineModes) {
    // One task has a collection and the other has none, which lets the cases below tell a filled
    // collection field from an empty one.
    statuses({sync_task("orders", "sync", {{"collectionId", "c1"}}), sync_task("leads", "ai_connector")});
    // An unknown key is no error in the machine modes: JSON gives an empty array and plain gives
    // no output at all. In the plain line for leads, the four empty fields after "false" are three
    // check results and the collection id. The line for orders has c1 in the fourth of them.
    struct Case {
        SyncStatusArgs args;
        std::string out;
    } cases[] = {
        {{.capability_key = "nothing", .json = true}, "[]\n"},
        {{.capability_key = "nothing", .plain = true}, ""},
        {{.capability_key = "leads", .plain = true}, "leads\thealthy\tfalse\t\t\t\t\t120\t3\t0\t\n"},
        // Neither flag off a terminal is plain.
        {{.capability_key = "orders"}, "orders\thealthy\tfalse\t\t\t\tc1\t120\t3\t0\t\n"},
    };
    for (const auto& c : cases) {
        // The sink keeps adding text, so without this each case would also see the output of the
        // ones before it.
        out.clear();
        ASSERT_TRUE(show_sync_status(console, target, c.args).has_value());
        EXPECT_EQ(out.text(), c.out);
    }
    // The first request came from a call with a capability key, yet its body holds the worker id
    // alone. The key is therefore applied to the reply and not sent to the service.
    EXPECT_EQ(body_of(kStatusPath), (nlohmann::json{{"workerId", "wrk_1"}}));
    EXPECT_EQ(err.text(), "");

    out.clear();
    ASSERT_TRUE(show_sync_status(console, target, {.json = true}).has_value());
    // Without a key both tasks come back in the order the service sent them. An AI connector has
    // no collectionId member at all, not one set to null.
    auto all = nlohmann::json::parse(out.text());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["collectionId"], "c1");
    EXPECT_FALSE(all[1].contains("collectionId"));
}

TEST_F(SyncCommands, HumanStatusWithoutRows) {
    statuses(nlohmann::json::array({sync_task("orders")}));
    // Keys are compared with case, so "Orders" does not find "orders". In human mode a key without
    // a match is an error, unlike in the machine modes, and it ends the command although a watch
    // is the default here.
    auto missing = show_sync_status(tty, tty_target, {.capability_key = "Orders"});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), CliError::Kind::Api);
    EXPECT_EQ(missing.error().message(), "No sync or ai_connector tasks found for capability 'Orders'");
    EXPECT_EQ(missing.error().hint(), "Check the capability key with `lmr workers capabilities list`.");
    EXPECT_EQ(missing.error().exit_code(), 5);

    // With no key given, an empty worker is a success with a notice on standard error. The exact
    // text also shows that an empty first reply ends the command before the watch hides the cursor
    // or draws a footer.
    statuses(nlohmann::json::array());
    ASSERT_TRUE(show_sync_status(tty, tty_target, {}).has_value());
    EXPECT_EQ(tty_err.text(), "No sync or ai_connector capabilities found for this worker.\n");
    EXPECT_EQ(tty_out.text(), "");
}

TEST_F(SyncCommands, HumanStatusOnceFollowsTheColourRules) {
    statuses(nlohmann::json::array({sync_task("orders", "sync", {{"collectionId", "c1"}})}));
    // Standard error a terminal with colour: the styles stay; --no-watch
    // prints once.
    ASSERT_TRUE(show_sync_status(tty, tty_target, {.no_watch = true}).has_value());
    // Bold opens before the key and stays on through the green state, and a single reset closes
    // both.
    EXPECT_TRUE(tty_err.text().starts_with("\x1b[1morders  \x1b[32mHEALTHY\x1b[0m\n"));
    // This sequence hides the cursor, which is the first thing a watch writes, so its absence
    // shows that none was started.
    EXPECT_EQ(tty_err.text().find("\x1b[?25l"), std::string::npos);

    // NO_COLOR: the same report without a single escape.
    env.set("NO_COLOR", "1");
    // The console is the same one that printed with colour a moment ago, so the variable has to be
    // looked up when printing and not once at construction.
    tty_err.clear();
    ASSERT_TRUE(show_sync_status(tty, tty_target, {.no_watch = true}).has_value());
    EXPECT_TRUE(tty_err.text().starts_with("orders  HEALTHY\n  Database:        https://app.test/ds/c1\n"));
    EXPECT_EQ(tty_err.text().find('\x1b'), std::string::npos);

    // Standard error not a terminal: printed once, no watch, no escapes.
    env.unset("NO_COLOR");
    output::StringSink piped_err;
    // Standard output is still a terminal here. The report goes to standard error, so that stream
    // decides both the styles and whether to watch.
    output::Console half{tty_out, piped_err, true, env};
    auto half_api = api::ApiClient::from_parts(half, svc.base_url(), "tok-123", false, false);
    ASSERT_TRUE(show_sync_status(half, {half_api, "wrk_1", "https://app.test"}, {}).has_value());
    EXPECT_TRUE(piped_err.text().starts_with("orders  HEALTHY\n"));
    EXPECT_EQ(piped_err.text().find('\x1b'), std::string::npos);
    // Three calls made three requests, one apiece. A watch in the piped case would have polled
    // more often.
    EXPECT_EQ(svc.requests_to(kStatusPath).size(), 3u);
}

TEST_F(SyncCommands, WatchRedrawsInPlaceAndShowsTheCursorWhenAFetchFails) {
    // Three good replies followed by a 500 make an otherwise endless watch stop on its own. The
    // empty list in the middle gives a much shorter frame, so the redraw has to follow the size of
    // the previous frame.
    svc.on_sequence("POST", kStatusPath,
                    {e2e::Reply::json(sync_status_reply({sync_task("orders")})),
                     e2e::Reply::json(sync_status_reply(nlohmann::json::array())),
                     e2e::Reply::json(sync_status_reply({sync_task("orders")})),
                     e2e::Reply::json(R"({"error":"down"})", 500)});
    // NO_COLOR removes the styles, which keeps the expected text simple. The cursor and erase
    // sequences are still written, because they control the redraw and are not colour.
    env.set("NO_COLOR", "1");
    // An interval of zero polls again without a pause, so the test does not wait between frames.
    auto result = show_sync_status(tty, tty_target, {.interval = 0});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().exit_code(), 5);
    // Four requests for four scripted replies: the failed fetch is not repeated, and the watch
    // ends at once.
    EXPECT_EQ(svc.requests_to(kStatusPath).size(), 4u);

    const std::string& text = tty_err.text();
    // The cursor is hidden once, then the screen is erased from the cursor down before the first
    // frame is drawn.
    ASSERT_TRUE(text.starts_with("\x1b[?25l\x1b[Jorders  HEALTHY\n")) << text;
    // A frame of N lines is followed by a move up of N lines.
    std::size_t report_lines = 13;  // 11 lines of the block, the blank line and the footer
    std::string footer = "Polling every 0s · press Ctrl+C to exit\n";
    // The footer closes a frame, so what follows its first occurrence is the start of the second
    // one. The assertion on npos keeps the offset passed to substr valid.
    std::size_t first_end = text.find(footer);
    ASSERT_NE(first_end, std::string::npos);
    std::string second = text.substr(first_end + footer.size());
    // The first frame took 13 lines, so the cursor moves up 13 before erasing. An empty frame is
    // the notice alone, without a footer, so the next move is up by 1. Reusing the earlier 13
    // would climb into text that was on the screen before the watch.
    EXPECT_TRUE(second.starts_with("\x1b[" + std::to_string(report_lines) + "A\x1b[J"
                                   "No sync or ai_connector capabilities found for this worker.\n"
                                   "\x1b[1A\x1b[Jorders"))
        << second;
    // The failing fetch draws nothing, so the last good report stays in view. The cursor must be
    // shown again on this path too, or the user's shell would be left without one.
    EXPECT_TRUE(text.ends_with(footer + "\x1b[?25h")) << text;
}

// A frame whose lines are wider than the terminal takes more rows than it
// has line feeds; each redraw moves up over all of them, at every width
// and across a resize between frames, so no stale copy of the report's
// head stays above the current one.
TEST_F(SyncCommands, WatchRedrawsOverWrappedLinesAtEveryWidth) {
    // A Database line of 81 columns: wider than an 80-column terminal.
    nlohmann::json task = sync_task("s1", "sync", {{"collectionId", "0123456789abcdef0123456789abcdef0123"}});
    // With styles on, an escape would sit between the key and its state, and the searches for "s1
    // HEALTHY" below would find nothing.
    env.set("NO_COLOR", "1");
    // The Database line is a 19-column label, the 35-column base URL, "/ds/" and a 36-character
    // id. It fills four rows at 30 columns, two at 80 and a single one at 120, so a resize changes
    // how many rows a frame already drawn takes up.
    struct Case {
        const char* name;
        std::size_t columns;
        std::size_t resized_to;  // at the third frame; 0: never
    } cases[] = {
        {"30 columns", 30, 0}, {"80 columns", 80, 0}, {"81 columns", 81, 0}, {"narrowed 80 to 30", 80, 30},
        {"widened 30 to 120", 30, 120}, {"20 columns", 20, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Four frames and then a failure that ends the watch. With the resize at the third frame,
        // one more redraw still follows at the new width.
        svc.on_sequence("POST", kStatusPath,
                        {e2e::Reply::json(sync_status_reply({task})), e2e::Reply::json(sync_status_reply({task})),
                         e2e::Reply::json(sync_status_reply({task})), e2e::Reply::json(sync_status_reply({task})),
                         e2e::Reply::json(R"({"error":"down"})", 500)});
        // Stands in for standard error and keeps what a terminal of this width would show, so the
        // checks look at the final screen and not at the stream of bytes.
        lmr::testing::ScreenSink screen(c.columns);
        if (c.resized_to > 0) screen.resize_at_frame(3, c.resized_to);
        output::Console on_screen{tty_out, screen, true, env};
        auto screen_api = api::ApiClient::from_parts(on_screen, svc.base_url(), "tok-123", false, false);
        // The scripted 500 is the way out of the watch, so a failed result is the expected end.
        ASSERT_FALSE(show_sync_status(on_screen, {screen_api, "wrk_1", "https://sync.example.test/workspace"}, {.interval = 0}));
        // Moving up too few rows would leave the head of an older frame above the current one, and
        // the count would be 2. Both search texts are shorter than the narrowest width of 20, so
        // wrapping cannot split them.
        EXPECT_EQ(screen.count("s1  HEALTHY"), 1u) << screen.screen();
        EXPECT_EQ(screen.count("Polling every 0s"), 1u) << screen.screen();
        EXPECT_TRUE(screen.screen().starts_with("s1  HEALTHY\n")) << screen.screen();
    }
}

TEST_F(SyncCommands, PauseAndResume) {
    // The same reply answers the pause and the resumes, with its disabled flag left at true. The
    // resume below still prints "paused": false, so the printed value follows the command and not
    // the reply.
    svc.on_operation("workersUpdateCapabilityDisabled",
                     e2e::Reply::json(R"({"capability":{"_tag":"ai_connector","key":"leads","disabled":true}})"));
    // Both kinds share the key "leads", and the connector without a collection comes first. The
    // link has to come from the sync task, so taking the first match by key would lose it.
    statuses({sync_task("leads", "ai_connector"), sync_task("leads", "sync", {{"collectionId", "c7"}})});

    ASSERT_TRUE(pause_sync(console, target, {.key = "leads", .json = true}).has_value());
    EXPECT_EQ(out.text(), "{\n  \"key\": \"leads\",\n  \"paused\": true\n}\n");
    // The type sent is "sync", whatever kind the service names in its answer.
    EXPECT_EQ(body_of("/api/v3/workersUpdateCapabilityDisabled"),
              (nlohmann::json{{"workerId", "wrk_1"}, {"capabilityKey", "leads"}, {"capabilityType", "sync"}, {"disabled", true}}));
    // Pausing looks up no link.
    EXPECT_TRUE(svc.requests_to(kStatusPath).empty());

    out.clear();
    ASSERT_TRUE(resume_sync(console, target, {.key = "leads", .json = true}).has_value());
    // Resume adds the link that pause leaves out, and the members are in alphabetical order.
    EXPECT_EQ(out.text(), "{\n  \"databaseLink\": \"https://app.test/ds/c7\",\n  \"key\": \"leads\",\n  \"paused\": false\n}\n");
    // Index 1 is the second update: the pause above was request 0.
    EXPECT_EQ(body_of("/api/v3/workersUpdateCapabilityDisabled", 1)["disabled"], false);

    out.clear();
    ASSERT_TRUE(resume_sync(console, target, {.key = "leads", .plain = true}).has_value());
    // Plain mode prints the bare key, without the link.
    EXPECT_EQ(out.text(), "leads\n");

    ASSERT_TRUE(resume_sync(tty, tty_target, {.key = "leads"}).has_value());
    // The label and the address are searched for separately, so styles between them do not matter.
    EXPECT_NE(tty_err.text().find("Resumed sync 'leads'"), std::string::npos);
    EXPECT_NE(tty_err.text().find("database: "), std::string::npos);
    EXPECT_NE(tty_err.text().find("https://app.test/ds/c7"), std::string::npos);

    // A link lookup that fails gives no link; resume still succeeds.
    svc.on_operation("workersGetSyncStatus", e2e::Reply::json(R"({"error":"x"})", 401));
    // Even a refused login on the lookup is not passed on, because the link is an extra and the
    // capability has been resumed.
    out.clear();
    ASSERT_TRUE(resume_sync(console, target, {.key = "leads", .json = true}).has_value());
    EXPECT_EQ(nlohmann::json::parse(out.text())["databaseLink"], nullptr);
}

TEST_F(SyncCommands, PauseFailureIsTheUpdateError) {
    svc.on_operation("workersUpdateCapabilityDisabled", e2e::Reply::json(R"({"error":"nope"})", 400));
    auto result = pause_sync(console, target, {.key = "leads"});
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message().find("Unable to update sync capability"), std::string::npos);
    // Plain mode prints the key on success, so standard output must stay empty here or a script
    // would take the failure for a pause.
    EXPECT_EQ(out.text(), "");
}

// One task as the state operation returns it. Its key, "orders:main", differs from the capability
// key "orders" that the commands are given.
nlohmann::json state_task(nlohmann::json stats_changes) {
    return {{"key", "orders:main"},
            {"state", {{"cursor", "abc"}, {"page", 2}}},
            {"initializedAt", 1000},
            {"stats", sync_stats(std::move(stats_changes))}};
}

TEST_F(SyncCommands, StateGetAsJsonHasSortedKeysAndTheLink) {
    svc.on_operation("workersSyncStateGet", e2e::Reply::json(nlohmann::json{{"tasks", {state_task({})}}}.dump()));
    statuses({sync_task("orders", "sync", {{"collectionId", "c1"}})});
    ASSERT_TRUE(show_sync_state(console, target, {.key = "orders", .json = true}).has_value());
    // An ordered document keeps the members as they were printed. The default json type sorts them
    // on parsing, which would hide a wrong order.
    auto parsed = nlohmann::ordered_json::parse(out.text());
    std::vector<std::string> keys;
    for (auto& [k, v] : parsed.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"databaseLink", "tasks"}));
    // The state reply carries no collection, so the link comes from a second request for the
    // status, matched by capability key.
    EXPECT_EQ(parsed["databaseLink"], "https://app.test/ds/c1");
    std::vector<std::string> task_keys;
    for (auto& [k, v] : parsed["tasks"][0].items()) task_keys.push_back(k);
    EXPECT_EQ(task_keys, (std::vector<std::string>{"initializedAt", "key", "state", "stats"}));
    EXPECT_EQ(body_of("/api/v3/workersSyncStateGet"), (nlohmann::json{{"workerId", "wrk_1"}, {"capabilityKey", "orders"}}));
}

TEST_F(SyncCommands, StateGetText) {
    // The error text contains a real escape byte, which dump() writes as a JSON escape, so it
    // reaches the command the way a service would send it.
    svc.on_operation("workersSyncStateGet",
                     e2e::Reply::json(nlohmann::json{{"tasks",
                                                      {state_task({{"consecutiveFailureCount", 3},
                                                                   {"lastFailureErrorMessage", "bad\x1b[31m token"},
                                                                   {"consecutiveHasMoreCount", 4}})}}}
                                          .dump()));
    statuses(nlohmann::json::array());
    ASSERT_TRUE(show_sync_state(tty, tty_target, {.key = "orders"}).has_value());
    const std::string& text = tty_err.text();
    // The time after "initialized" depends on the current clock, so the comparison stops just
    // before it.
    EXPECT_TRUE(text.starts_with("\x1b[1mTask:\x1b[0m orders:main  \x1b[2minitialized ")) << text;
    // The styles are opened and closed on each line of the state instead of once around the block.
    EXPECT_NE(text.find("  \x1b[1mState (cursor)\x1b[0m\n    \x1b[2m{\x1b[0m\n    \x1b[2m  \"cursor\": \"abc\",\x1b[0m\n"),
              std::string::npos);
    EXPECT_NE(text.find("    Failures:        3 consecutive (since unknown)\n"), std::string::npos);
    // Just the escape byte is dropped. What remains, "[31m", is ordinary text that can no longer
    // turn the terminal red.
    EXPECT_NE(text.find("    Last error:      \x1b[2mbad[31m token\x1b[0m\n"), std::string::npos);
    EXPECT_NE(text.find("    Pagination:      4 consecutive has-more, 0 consecutive empty\n"), std::string::npos);
    // The stats hold no start time and the status reply has no task to link to, so both lines are
    // left out rather than printed empty.
    EXPECT_EQ(text.find("Last started:"), std::string::npos);
    EXPECT_EQ(text.find("Database:"), std::string::npos);

    // Off a terminal the same text comes without styles.
    ASSERT_TRUE(show_sync_state(console, target, {.key = "orders"}).has_value());
    EXPECT_TRUE(err.text().starts_with("Task: orders:main  initialized ")) << err.text();
    EXPECT_EQ(err.text().find('\x1b'), std::string::npos);

    // A capability without state is a success with a notice, not an error.
    svc.on_operation("workersSyncStateGet", e2e::Reply::json(R"({"tasks":[]})"));
    err.clear();
    ASSERT_TRUE(show_sync_state(console, target, {.key = "orders"}).has_value());
    EXPECT_EQ(err.text(), "No sync tasks found for capability 'orders'.\n");
}

// The HTTP status is not enough: the success member of the reply decides between done, refused and
// unreadable.
TEST_F(SyncCommands, StateResetSucceedsOnlyWhenTheServiceSaysSo) {
    svc.on_operation("workersSyncStateReset", e2e::Reply::json(R"({"success":true})"));
    ASSERT_TRUE(reset_sync_state(console, target, {.key = "orders"}).has_value());
    EXPECT_NE(err.text().find("Reset state for capability 'orders'"), std::string::npos);
    EXPECT_EQ(body_of("/api/v3/workersSyncStateReset"), (nlohmann::json{{"workerId", "wrk_1"}, {"capabilityKey", "orders"}}));

    err.clear();
    svc.on_operation("workersSyncStateReset", e2e::Reply::json(R"({"success":false})"));
    auto refused = reset_sync_state(console, target, {.key = "orders"});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), CliError::Kind::Api);
    EXPECT_EQ(refused.error().message(), "Failed to reset sync state");
    EXPECT_EQ(refused.error().exit_code(), 5);
    // The refusal is in the returned error alone, and nothing is printed along the way.
    EXPECT_EQ(err.text(), "");

    // A reply without a success member is reported as a parse failure, which keeps it apart from a
    // refusal by the service.
    svc.on_operation("workersSyncStateReset", e2e::Reply::json(R"({"ok":1})"));
    auto garbled = reset_sync_state(console, target, {.key = "orders"});
    ASSERT_FALSE(garbled.has_value());
    EXPECT_EQ(garbled.error().message(), "Failed to parse sync state reset response");
}

}  // namespace
}  // namespace lmr::commands::workers
