/*
 * Pins the exact text made from sync tasks: the human report, the JSON list, the tab-separated
 * line and the database links. Tasks start as fixture JSON, are read into records and tagged with
 * their kind, and then go to the formatter under test. No service or console is involved, and a
 * fixed time and a visible link marker are passed in, so the output can be compared to the byte.
 */
#include "commands/workers/sync/report.hpp"

#include <gtest/gtest.h>

#include "records/record.hpp"
#include "commands/workers/sync/fixtures.hpp"

namespace lmr::commands::workers {
namespace {

using testing::sync_stats;
using testing::sync_task;

// Milliseconds since the epoch. Times in the tests are offsets from it, so kNow - 120000 reads as
// "2m ago" on every run.
constexpr std::uint64_t kNow = 1'700'000'000'000;

// Goes through the text form so that the record reader is used as it is for a real reply. The
// tagging step then has to run before any formatter, since they choose by kind. EXPECT is used
// because ASSERT cannot appear in a function that returns a value.
records::SyncTaskStatus task_of(const nlohmann::json& json) {
    auto task = records::read<records::SyncTaskStatus>(json.dump());
    EXPECT_TRUE(task.has_value());
    return to_tagged_sync_task(*task);
}

// Puts brackets around the address, so the expected text shows where the report called the link
// function.
std::string plain_link(std::string_view url) { return "<" + std::string(url) + ">"; }

std::string render(const nlohmann::json& json, std::string_view base = "https://svc.test") {
    return render_sync_status({task_of(json)}, base, plain_link, kNow);
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Running changes the label in one state only: an initializing task that runs becomes RUNNING,
// while a healthy one stays HEALTHY.
TEST(SyncReport, HeaderColourAndLabelFollowTheStateAndWhetherItRuns) {
    struct Case {
        std::string status;
        bool executing;
        std::string header;
    } cases[] = {
        {"initializing", true, "\x1b[1mk  \x1b[32mRUNNING\x1b[0m"},
        {"initializing", false, "\x1b[1mk  \x1b[36mINITIALIZING\x1b[0m"},
        {"error", false, "\x1b[1mk  \x1b[31mERROR\x1b[0m"},
        {"warning", false, "\x1b[1mk  \x1b[33mWARNING\x1b[0m"},
        {"healthy", true, "\x1b[1mk  \x1b[32mHEALTHY\x1b[0m"},
        {"disabled", false, "\x1b[1mk  \x1b[2mDISABLED\x1b[0m"},
        {"needs_configuration", false, "\x1b[1mk  \x1b[2mNEEDS_CONFIGURATION\x1b[0m"},
        // A state the program does not know yet is shown, uncoloured.
        {"throttled", false, "\x1b[1mk  THROTTLED\x1b[0m"},
    };
    for (const auto& c : cases) {
        auto text = render(sync_task("k", "sync", {{"status", c.status}, {"executing", c.executing}}));
        EXPECT_EQ(first_line(text), c.header) << c.status;
    }
}

// The second slug has 21 characters, more than its column holds, so it is followed by a single
// space and pushes its description to the right. The error text of a check goes on a line of its
// own.
TEST(SyncReport, WholeBlockOfASyncTask) {
    auto json = sync_task("orders", "sync",
                          {{"collectionId", "col-1"},
                           {"checks",
                            {{{"slug", "execution"}, {"status", "ok"}, {"description", "Runs"}},
                             {{"slug", "a-very-long-slug-name"}, {"status", "error"}, {"description", "Broke"}, {"error", "boom"}}}},
                           {"stats", sync_stats({{"lastSucceededAt", kNow - 120000}, {"recentRunDurationsMs", {1000, 2000}}})},
                           {"nextRunAt", kNow + 60000}});
    // The base is joined as given, so its trailing slash shows up as a double one. The interval of
    // 900000 ms reads as 15m, and runs of 1000 and 2000 ms average 1.5s.
    EXPECT_EQ(render(json, "https://svc.test/"),
              "\x1b[1morders  \x1b[32mHEALTHY\x1b[0m\n"
              "  Database:        \x1b[2m<https://svc.test//ds/col-1>\x1b[0m\n"
              "  Schedule:        every 15m\n"
              "  \x1b[1mHealth\x1b[0m\n"
              "    execution      \x1b[2mRuns\x1b[0m\n"
              "    a-very-long-slug-name \x1b[31mBroke\x1b[0m\n"
              "                 \x1b[2mboom\x1b[0m\n"
              "  \x1b[1mStats\x1b[0m\n"
              "    Last succeeded:  2m ago\n"
              "    Last completed:  \x1b[2mnever\x1b[0m\n"
              "    Next run:        in 1m\n"
              "    Cycle:           20 upserts, 1 deletes\n"
              "    Total:           120 upserts, 3 deletes\n"
              "    Avg run:         1.5s\n");
}

TEST(SyncReport, SourceLineAndNextRunFallbacks) {
    // A connector shows its own id and ignores a collection, even when the service sends one.
    auto ai = render(sync_task("a", "ai_connector", {{"aiConnectorId", "conn-9"}, {"collectionId", "col-x"}}));
    EXPECT_NE(ai.find("  AI connector ID: \x1b[2mconn-9\x1b[0m\n"), std::string::npos);
    EXPECT_EQ(ai.find("Database"), std::string::npos);
    EXPECT_NE(render(sync_task("a", "ai_connector")).find("  AI connector ID: \x1b[2mnot created\x1b[0m\n"), std::string::npos);
    EXPECT_NE(render(sync_task("s")).find("  Database:        \x1b[2mnot created\x1b[0m\n"), std::string::npos);

    // Running wins over disabled, and disabled wins over the time. With neither set and no
    // nextRunAt, the task is due now.
    struct Case {
        bool executing;
        bool disabled;
        std::string next;
    } cases[] = {
        {true, true, "\x1b[1mrunning now\x1b[0m"},
        {false, true, "\x1b[2mdisabled\x1b[0m"},
        {false, false, "now"},
    };
    for (const auto& c : cases) {
        auto text = render(sync_task("s", "sync", {{"executing", c.executing}, {"disabled", c.disabled}}));
        EXPECT_NE(text.find("    Next run:        " + c.next + "\n"), std::string::npos) << c.next;
    }
    // No recorded runs give a dash, so no average is taken over an empty list.
    EXPECT_NE(render(sync_task("s")).find("    Avg run:         \x1b[2m-\x1b[0m\n"), std::string::npos);
}

// The report writes escapes of its own, so the checks look for the injected sequences and not for
// a bare escape byte. The bytes c2 9b are the UTF-8 form of U+009B, a control character outside
// ASCII that some terminals treat like escape and "[".
TEST(SyncReport, ServiceTextLosesControlCharacters) {
    auto text = render(sync_task("k\x1b]0;x\x07", "sync",
                                 {{"checks", {{{"slug", "ex\x1b[2J"}, {"status", "ok"}, {"description", "d\xc2\x9b"}, {"error", "e\r"}}}}}));
    EXPECT_EQ(text.find("\x07"), std::string::npos);
    EXPECT_EQ(text.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(text.find("\r"), std::string::npos);
    EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos);
}

// The blank line goes between blocks and not after the last, so the text ends with the last line
// of the second block.
TEST(SyncReport, BlocksAreSeparatedByOneBlankLine) {
    auto text = render_sync_status({task_of(sync_task("a")), task_of(sync_task("b"))}, "u", plain_link, kNow);
    EXPECT_NE(text.find(" deletes\n    Avg run:         \x1b[2m-\x1b[0m\n\n\x1b[1mb  "), std::string::npos);
    EXPECT_TRUE(text.ends_with("\x1b[2m-\x1b[0m\n"));
}

TEST(SyncTaskJson, KeysInOrderWithTheOneIdentifierOfTheKind) {
    // Both identifiers are sent, but the expected keys contain only the collection, which belongs
    // to this kind.
    auto sync = task_of(sync_task("s", "sync", {{"collectionId", "c1"}, {"aiConnectorId", "x"}, {"nextRunAt", 5}}));
    auto text = sync_tasks_json({sync});
    ASSERT_TRUE(text.has_value());
    auto parsed = nlohmann::ordered_json::parse(*text);
    std::vector<std::string> keys;
    for (auto& [k, v] : parsed[0].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"_tag", "capabilityKey", "status", "executing", "checks", "lastHealthyAt",
                                              "erroringSince", "disabled", "schedule", "stats", "nextRunAt", "collectionId"}));
    EXPECT_EQ(parsed[0]["_tag"], "sync");
    // A time the service left out is still printed, as null, so readers of the JSON find the key
    // there.
    EXPECT_TRUE(parsed[0]["lastHealthyAt"].is_null());

    auto ai = sync_tasks_json({task_of(sync_task("a", "ai_connector", {{"collectionId", "c1"}}))});
    auto ai_parsed = nlohmann::ordered_json::parse(*ai);
    EXPECT_EQ(ai_parsed[0]["_tag"], "ai_connector");
    // The connector's own identifier is kept as null when unknown, while the collection it was
    // sent is dropped.
    EXPECT_TRUE(ai_parsed[0]["aiConnectorId"].is_null());
    EXPECT_FALSE(ai_parsed[0].contains("collectionId"));

    EXPECT_EQ(*sync_tasks_json({}), "[]");
}

TEST(SyncPlainLine, ElevenFieldsWithEmptyOnesWhereNothingIsKnown) {
    // The checks arrive with performance first, yet execution fills the fourth field and
    // performance the sixth, so they are placed by slug and not by position. The fifth stays empty
    // because its check is absent.
    auto with_checks = task_of(sync_task(
        "s", "sync",
        {{"collectionId", "c1"},
         {"executing", true},
         {"checks",
          {{{"slug", "performance"}, {"status", "warning"}, {"description", "-"}},
           {{"slug", "execution"}, {"status", "ok"}, {"description", "-"}}}},
         {"stats", sync_stats({{"consecutiveFailureCount", 2}})},
         {"nextRunAt", 1700000000123.6}}));
    // The fractional time is rounded, not cut: 1700000000123.6 becomes 1700000000124.
    EXPECT_EQ(sync_status_plain_line(with_checks, false), "s\thealthy\ttrue\tok\t\twarning\tc1\t120\t3\t2\t1700000000124");
    EXPECT_EQ(sync_status_plain_line(task_of(sync_task("a", "ai_connector")), false),
              "a\thealthy\tfalse\t\t\t\t\t120\t3\t0\t");
}

TEST(SyncDatabaseLinks, OnlySyncTasksWithACollection) {
    std::vector<records::SyncTaskStatus> tasks{
        task_of(sync_task("a", "ai_connector", {{"collectionId", "c0"}})),
        task_of(sync_task("s1", "sync", {{"collectionId", "c1"}})),
        task_of(sync_task("s2")),
        task_of(sync_task("s3", "sync", {{"collectionId", "c3"}})),
    };
    // The connector is skipped although it has a collection, and s2 because it has none. The
    // others keep their order.
    EXPECT_EQ(collect_sync_database_links(tasks, "https://b/"),
              (std::vector<SyncDatabaseLink>{{"s1", "https://b//ds/c1"}, {"s3", "https://b//ds/c3"}}));
}

}  // namespace
}  // namespace lmr::commands::workers
