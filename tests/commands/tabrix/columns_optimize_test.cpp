/*
 * Runs the column commands against a scripted service and compares the exact JSON sent, the text
 * printed and the errors returned. Most tests use the shared fixture: they set a reply, run a
 * command through its services, then read back the recorded request bodies, which pile up over a
 * whole test. Waiting for an optimization is driven by a clock that the test moves itself, so long
 * waits cost no real time, except in one test that measures a slow service. The last tests call
 * the label and deadline helpers directly, without a service.
 */
#include <gtest/gtest.h>

#include "commands/tabrix/columns/run.hpp"
#include "commands/tabrix/columns/index_render.hpp"
#include "commands/tabrix/columns/optimize.hpp"
#include "commands/tabrix/runner.hpp"

#include <atomic>
#include <limits>
#include <thread>
#include "run_fixture.hpp"

namespace lmr::commands::tabrix {
namespace {

using e2e::Reply;
using records::ColumnType;

// A complete column record that answers creates and updates alike. Its id, c9, differs from the
// ids passed in most commands, so printed output can be told apart from an echo of the arguments.
constexpr const char* kColumn =
    R"({"id":"c9","name":"n","title":"T","physicalName":"p","type":"text","config":{},"mutability":"read_only","status":"active","selectOptions":[]})";

// With its defaults this describes a plain text column with no relation and no options, so a case
// spells out just the part it is about. The table id stays unset, and tests that send the command
// must fill it in.
CreateColumnArgs spec(std::string name, std::string title, ColumnType type = ColumnType::Text,
                      std::optional<std::string> related = std::nullopt, std::vector<SelectOptionSpec> options = {}) {
    CreateColumnArgs args;
    args.name = std::move(name);
    args.title = std::move(title);
    args.column_type = type;
    args.related_collection_id = std::move(related);
    args.options = std::move(options);
    return args;
}

// The first case breaks two rules at once, an empty name and a relation without its collection,
// and the relation error must win. The name case holds an ideographic space, so emptiness is
// judged after trimming Unicode white space. The kind matters too: relation mistakes are usage
// errors, the others are reported as API errors though nothing is sent.
TEST_F(TabrixRun, ColumnSpecChecksComeInTheirOrder) {
    struct Case {
        CreateColumnArgs args;
        CliError::Kind kind;
        const char* message;
    };
    const Case cases[] = {
        {spec("", "T", ColumnType::Relation), CliError::Kind::Usage, "Relation columns require --related-collection-id."},
        {spec("n", "T", ColumnType::Text, "x"), CliError::Kind::Usage,
         "--related-collection-id requires --type relation or --type array-relation."},
        {spec(" \u3000", "T"), CliError::Kind::Api, "Column name cannot be empty."},
        {spec("n", "\t"), CliError::Kind::Api, "Column title cannot be empty."},
        {spec("n", "T", ColumnType::Text, std::nullopt, {{"low", "Low"}}), CliError::Kind::Api,
         "--option requires --type select or --type multi-select."},
        {spec("n", "T", ColumnType::Select, std::nullopt, {{"a", "A"}, {"a", "B"}}), CliError::Kind::Api,
         "Select option names must be unique."},
    };
    for (const auto& c : cases) {
        auto result = check_tabrix_command_locally(ColumnsCommand{c.args});
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(result.error().kind(), c.kind);
        EXPECT_EQ(result.error().message(), c.message);
    }
    // Option names are compared with case, so a and A are two names, and both may carry the same
    // title.
    EXPECT_TRUE(validate_column_spec(spec("n", "T", ColumnType::MultiSelect, std::nullopt, {{"a", "A"}, {"A", "A"}})));
    EXPECT_TRUE(validate_relation_args(ColumnType::ArrayRelation, "11111111-2222-3333-4444-555555555555"));
}

// The title has no-break spaces at both ends, and these go while the inner space of "T x" stays.
TEST_F(TabrixRun, ColumnCommandsSendTrimmedValuesAndLeaveOutWhatIsAbsent) {
    reply(Reply::json(kColumn));
    auto trimmed = spec(" n ", "\u00a0T x\u00a0");
    trimmed.table_id = "t1";
    trimmed.output.plain = true;
    auto relation = spec("r", "R", ColumnType::Relation, "11111111-2222-3333-4444-555555555555");
    relation.table_id = "t1";
    relation.mutability = records::ColumnMutability::ReadWrite;
    auto select = spec("s", "S", ColumnType::Select, std::nullopt, {{"low", "Low"}});
    select.table_id = "t1";
    // Three creates and the update below make the four bodies that are counted next; adding a
    // command here shifts the indexes used on them.
    for (const auto& create : {trimmed, relation, select}) ASSERT_TRUE(run_tabrix_columns_command(create, services));
    ASSERT_TRUE(run_tabrix_columns_command(UpdateColumnArgs{.table_id = "t1", .column_id = "c9", .title = " New ", .output = {}}, services));
    auto sent = bodies();
    ASSERT_EQ(sent.size(), 4u);
    // Without a relation or options the keys config and selectOptions are left out altogether, not
    // sent as null or empty. The mutability is sent even when the caller did not set it, as
    // read_only.
    EXPECT_EQ(
        sent[0],
        R"({"operation":{"type":"addColumn","tableId":"t1","name":"n","title":"T x","columnType":"text","mutability":"read_only"}})");
    // The collection id does not travel as a field of its own: it is wrapped in config together
    // with its entity type.
    EXPECT_EQ(
        sent[1],
        R"({"operation":{"type":"addColumn","tableId":"t1","name":"r","title":"R","columnType":"relation","config":{"entity_type":"collection","id":"11111111-2222-3333-4444-555555555555"},"mutability":"read_write"}})");
    EXPECT_EQ(
        sent[2],
        R"({"operation":{"type":"addColumn","tableId":"t1","name":"s","title":"S","columnType":"select","mutability":"read_only","selectOptions":[{"name":"low","title":"Low"}]}})");
    EXPECT_EQ(sent[3], R"({"operation":{"type":"updateColumnTitle","tableId":"t1","columnId":"c9","title":"New"}})");
    // Every command prints the id alone, although just the first one asked for plain output.
    EXPECT_EQ(out.text(), "c9\nc9\nc9\nc9\n");

    // The title is blank once trimmed, so the command must fail before it sends anything; the body
    // count therefore stays at four.
    auto blank = run_tabrix_columns_command(UpdateColumnArgs{.table_id = "t1", .column_id = "c9", .title = "  ", .output = {}}, services);
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().message(), "Column title cannot be empty.");
    EXPECT_EQ(bodies().size(), 4u);
}

// A 503 leaves open whether the change was made, so the user is told to look before trying again.
// A 404 or 409 is a definite refusal, and a reply that cannot be decoded did arrive, so neither
// earns this hint.
TEST_F(TabrixRun, TheRecheckHintIsForOutcomesThatAreUnknown) {
    const std::string recheck = "The outcome is unknown. Run `lmr tabrix tables get t1` before retrying.";
    struct Case {
        Reply reply;
        bool recheck;
    };
    const Case cases[] = {
        {Reply::json(R"({"message":"busy"})", 503), true},
        {Reply::json(R"({"message":"gone"})", 404), false},
        {Reply::json(R"({"message":"clash"})", 409), false},
        {Reply::json("{}"), false},  // arrived but undecodable
    };
    for (const auto& c : cases) {
        reply(c.reply);
        auto result = run_tabrix_columns_command(DeleteColumnArgs{.table_id = "t1", .column_id = "c1", .yes = true, .output = {}}, services);
        ASSERT_FALSE(result);
        // Comparing the two truth values checks both directions: the hint must be there when
        // expected and must not be there otherwise.
        EXPECT_EQ(result.error().hint() == recheck, c.recheck) << c.reply.status;
    }
    // Nothing is expected to listen on port 1 of the local host, so the request gets no reply at
    // all. That counts as an unknown outcome as well, now with the Http kind.
    auto dead = client(false, false, "http://127.0.0.1:1");
    TabrixServices unreachable{console, dead, confirm};
    auto failed = run_tabrix_columns_command(UpdateColumnArgs{.table_id = "t1", .column_id = "c1", .title = "T", .output = {}}, unreachable);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), CliError::Kind::Http);
    EXPECT_EQ(failed.error().hint(), recheck);
}

// The plain services stand for a run without a terminal, where no question can be put and the
// command must fail unless --yes is given. The tty services can ask, and the fixture records the
// question and gives the scripted answer.
TEST_F(TabrixRun, DestructiveColumnCommandsAskFirst) {
    reply(Reply::json(R"({"tableId":"t1","columnId":"c1","ready":true,"indexes":[]})"));
    auto piped =
        run_tabrix_columns_command(DeleteColumnArgs{.table_id = "t1", .column_id = "c1", .output = {.json = true}}, services);
    ASSERT_FALSE(piped);
    EXPECT_EQ(piped.error().message(), "Cannot confirm column deletion in a non-interactive environment.");
    EXPECT_EQ(piped.error().hint(), "Use --yes to skip the confirmation prompt.");
    auto piped_unoptimize = run_tabrix_columns_command(UnoptimizeColumnArgs{.table_id = "t1", .column_id = "c1", .output = {}}, services);
    ASSERT_FALSE(piped_unoptimize);
    EXPECT_EQ(piped_unoptimize.error().hint(), "Use --yes to remove the optimization indexes without a prompt.");

    // The answer is still no here. Declining is not an error: the command succeeds, sends no
    // request and prints nothing on either stream.
    ASSERT_TRUE(run_tabrix_columns_command(DeleteColumnArgs{.table_id = "t1", .column_id = "c1", .output = {}}, tty_services));
    EXPECT_EQ(last_question, "Delete column c1 from table t1?");
    ASSERT_TRUE(run_tabrix_columns_command(UnoptimizeColumnArgs{.table_id = "t1", .column_id = "c1", .output = {}}, tty_services));
    EXPECT_EQ(last_question, "Remove optimization indexes for column c1? Column data is preserved.");
    // This also covers the two piped attempts above, which must have been refused before any
    // request.
    EXPECT_TRUE(bodies().empty());
    EXPECT_EQ(tty_out.text() + tty_err.text(), "");

    answer = true;
    ASSERT_TRUE(run_tabrix_columns_command(UnoptimizeColumnArgs{.table_id = "t1", .column_id = "c1", .output = {}}, tty_services));
    EXPECT_EQ(bodies().back(), R"({"operation":{"type":"unoptimizeColumn","tableId":"t1","columnId":"c1"}})");
    // The message goes to the error stream and the table to standard output. As the reply lists no
    // indexes, the table is its header line alone.
    EXPECT_NE(tty_err.text().find("Column optimization indexes removed. Column data is unchanged."), std::string::npos);
    EXPECT_EQ(tty_out.text(), "INDEX ID  COVERAGE  STATUS\n");
}

// A clock that moves only when the wait sleeps, or when the service says a
// reply took its time (from the service's thread, hence atomic); it starts at
// the real time because the polls' own time limits are real.
struct ScriptedClock {
    // The service thread and the thread that runs the command both read or write this, so a plain
    // time point would be a data race.
    std::atomic<SteadyClock::time_point> now = SteadyClock::now();
    std::vector<SteadyClock::duration> sleeps;
    // This is a load followed by a store, not one atomic step. It relies on the two threads taking
    // turns: the service advances the clock while it prepares the first reply, when the command
    // has nothing to do but wait for it.
    void advance(SteadyClock::duration d) { now = now.load() + d; }
    // Both functions keep a pointer to this object, so it must outlive the run that uses them. The
    // sleep returns at once, having recorded the duration and moved the time forward by it.
    WaitClock wait_clock() {
        return {[this] { return now.load(); },
                [this](SteadyClock::duration d) {
                    sleeps.push_back(d);
                    advance(d);
                }};
    }
};

// Builds a reply with exactly one index. The status is pasted in unescaped, so it must not contain
// quotes or backslashes. The ids are fixed at t1 and c1, whatever the command asked for.
std::string optimization(bool ready, const char* status) {
    return std::string(R"({"tableId":"t1","columnId":"c1","ready":)") + (ready ? "true" : "false") +
           R"(,"indexes":[{"id":"i1","name":"n","accessMethod":"btree","target":"value","status":")" + status + "\"}]}";
}

// Readiness decides first: a reply that says ready ends the wait even if its index status is
// "failed". Otherwise building, "Failed" and "failed " with a trailing space keep it polling,
// while paused and drifted end it with an error.
TEST_F(TabrixRun, TheWaitPollsEverySecondUntilReadyOrStuck) {
    struct Case {
        const char* name;
        std::vector<std::string> replies;
        std::uint64_t timeout;
        // Counts the requests after the first one, which starts the optimization and is not a
        // poll.
        std::size_t polls;
        const char* error;
        // How long the first reply takes: the budget counts from its arrival.
        SteadyClock::duration first_reply_takes{};
    };
    // With a timeout of 3 the polls come at 1 and 2 seconds; at 3 seconds the time is up, so there
    // is no third. With a timeout of 2 and a first reply that takes 3 seconds, a budget counted
    // from the request would be spent before any poll. Counted from the arrival, it leaves room
    // for one.
    const Case cases[] = {
        {"ready at once", {optimization(true, "failed")}, 300, 0, ""},
        {"ready on the third poll",
         {optimization(false, "building"), optimization(false, "Failed"), optimization(false, "failed "),
          optimization(true, "ready")},
         300,
         3,
         ""},
        {"stuck on the first reply", {optimization(false, "paused")}, 300, 0, "Column optimization is not progressing."},
        {"stuck later",
         {optimization(false, "building"), optimization(false, "drifted")},
         300,
         1,
         "Column optimization is not progressing."},
        {"deadline", {optimization(false, "building")}, 3, 2, "Timed out waiting for column optimization."},
        {"clock cannot hold the deadline",
         {optimization(false, "building"), optimization(true, "ready")},
         std::numeric_limits<std::uint64_t>::max(),
         1,
         ""},
        {"first reply slower than the timeout, then ready",
         {optimization(false, "building"), optimization(true, "ready")},
         2,
         1,
         "",
         std::chrono::seconds(3)},
        {"first reply slower than the timeout, then polling past it",
         {optimization(false, "building")},
         2,
         1,
         "Timed out waiting for column optimization.",
         std::chrono::seconds(3)},
    };
    for (const auto& c : cases) {
        ScriptedClock clock;
        // The request count sits behind a shared pointer, so copies of the handler go on counting
        // together. Once the list is used up its last reply repeats: the deadline case gives one
        // reply and hears "building" for as long as it asks.
        svc.on("POST", "/api/v3/tabrixCli",
               [&clock, replies = c.replies, takes = c.first_reply_takes, n = std::make_shared<std::size_t>(0)](
                   const e2e::RecordedRequest&) {
                   if (*n == 0) clock.advance(takes);
                   return Reply::json(replies[std::min((*n)++, replies.size() - 1)]);
               });
        // Bodies from earlier cases are still recorded, so the difference is what counts.
        std::size_t before = bodies().size();
        auto result = run_optimize_column(
            {.table_id = "t1", .column_id = "c1", .wait = true, .timeout = c.timeout, .output = {.plain = true}}, services,
            clock.wait_clock());
        EXPECT_EQ(bodies().size() - before, 1 + c.polls) << c.name;
        for (auto d : clock.sleeps) EXPECT_EQ(d, std::chrono::seconds(1)) << c.name;
        // An empty error text marks a case that must succeed.
        if (*c.error) {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error().message(), c.error);
            EXPECT_EQ(result.error().exit_code(), 1);
        } else {
            EXPECT_TRUE(result) << c.name << ": " << (result ? "" : result.error().message());
        }
    }
    auto sent = bodies();
    // The first case sends a single request, so index 1 is already the start of the second case
    // and index 2 its first poll. Only the start changes anything; polls use the read operation.
    EXPECT_EQ(sent[0], R"({"operation":{"type":"optimizeColumn","tableId":"t1","columnId":"c1"}})");
    EXPECT_EQ(sent[1], R"({"operation":{"type":"optimizeColumn","tableId":"t1","columnId":"c1"}})");
    EXPECT_EQ(sent[2], R"({"operation":{"type":"getColumnOptimization","tableId":"t1","columnId":"c1"}})");
}

// The two hints take their ids from different places. The timeout hint repeats the arguments, T
// and C, while the stuck hint uses the ids in the reply, t1 and c1. The capitals in the command
// make the difference visible.
TEST_F(TabrixRun, TimeoutAndStuckHintsNameTheirIds) {
    replies({Reply::json(optimization(false, "building"))});
    ScriptedClock clock;
    auto timed_out =
        run_optimize_column({.table_id = "T", .column_id = "C", .wait = true, .timeout = 1, .output = {}}, services, clock.wait_clock());
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().hint(),
              "Background builds continue. Run `lmr tabrix columns optimize T C "
              "--dry-run` to check their status.");
    replies({Reply::json(optimization(false, "missing"))});
    auto stuck = run_optimize_column({.table_id = "T", .column_id = "C", .wait = true, .output = {}}, services, clock.wait_clock());
    ASSERT_FALSE(stuck);
    EXPECT_EQ(stuck.error().hint(),
              "Run `lmr tabrix columns optimize t1 c1 --dry-run` to inspect "
              "status, then `lmr tabrix columns optimize t1 c1` "
              "to retry failed builds.");
    // Neither failure may leave anything on standard output, where a script would read it.
    EXPECT_EQ(out.text(), "");
}

// No clock is passed, so this run uses real time. Any request after the first takes 3 seconds to
// answer, and the bound of 2.5 seconds fails a wait that sits such a reply out. The error must be
// the timeout message, not a transport error.
TEST_F(TabrixRun, APollThatHangsPastTheDeadlineIsTheTimeout) {
    svc.on("POST", "/api/v3/tabrixCli", [n = std::make_shared<int>(0)](const e2e::RecordedRequest&) {
        if (++*n > 1) std::this_thread::sleep_for(std::chrono::seconds(3));
        return Reply::json(optimization(false, "building"));
    });
    auto started = SteadyClock::now();
    auto result = run_optimize_column({.table_id = "t1", .column_id = "c1", .wait = true, .timeout = 1, .output = {}}, services);
    auto took = SteadyClock::now() - started;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Timed out waiting for column optimization.");
    EXPECT_LT(took, std::chrono::milliseconds(2500));
}

// A dry run sends the read operation alone, so it starts no build. Its heading goes to the error
// stream, which leaves just the table on standard output.
TEST_F(TabrixRun, DryRunAndHumanLines) {
    reply(Reply::json(optimization(false, "building")));
    ASSERT_TRUE(run_optimize_column({.table_id = "t1", .column_id = "c1", .dry_run = true, .output = {}}, tty_services));
    EXPECT_EQ(bodies().back(), R"({"operation":{"type":"getColumnOptimization","tableId":"t1","columnId":"c1"}})");
    EXPECT_EQ(tty_err.text(), "Required indexes and current status (no changes made):\n");
    EXPECT_EQ(tty_out.text(),
              "INDEX ID  COVERAGE                    STATUS  \ni1        Scalar "
              "filters and sorting  building\n");
    // Clears the dry run's heading, so that the next check sees the text of the real run alone.
    tty_err.clear();
    ASSERT_TRUE(run_optimize_column({.table_id = "t1", .column_id = "c1", .output = {}}, tty_services));
    EXPECT_NE(tty_err.text().find("Column optimization queued. Indexes are not ready yet."), std::string::npos);
}

records::ColumnOptimizationIndex index_on(std::string access_method, std::string target) {
    records::ColumnOptimizationIndex index;
    index.access_method = std::move(access_method);
    index.target = std::move(target);
    return index;
}

records::TableIndexColumn index_column(std::optional<records::SortDirection> direction,
                                       std::optional<records::NullsPosition> nulls) {
    records::TableIndexColumn column;
    column.title = "A";
    column.sort_direction = direction;
    column.nulls_position = nulls;
    return column;
}

// The flag changes the meaning of a btree index on the value: equality filters when true, scalar
// filters and sorting when false. A sort key target gives "Sorting" even with the gin method, so
// the target is weighed before the method. A direction or nulls position that is absent adds no
// words.
TEST(TabrixIndexes, CoverageLabelsAndIndexColumns) {
    EXPECT_EQ(index_coverage_label(index_on("gin", "option_sort_key"), true), "Sorting");
    EXPECT_EQ(index_coverage_label(index_on("gin", "value"), true), "Membership filters");
    EXPECT_EQ(index_coverage_label(index_on("btree", "value"), true), "Equality filters");
    EXPECT_EQ(index_coverage_label(index_on("btree", "value"), false), "Scalar filters and sorting");
    EXPECT_EQ(format_index_column(index_column(std::nullopt, std::nullopt)), "A");
    EXPECT_EQ(format_index_column(index_column(records::SortDirection::Desc, records::NullsPosition::Last)), "A DESC NULLS LAST");
    EXPECT_EQ(format_index_column(index_column(std::nullopt, records::NullsPosition::First)), "A NULLS FIRST");
}

// No value means a deadline that the clock cannot hold, and the wait then runs without one. 2^62
// seconds still fits a signed 64-bit count of seconds, but not once it is scaled to nanosecond
// ticks, so checking the seconds alone would miss it.
TEST(TabrixIndexes, DeadlinesSaturate) {
    auto now = SteadyClock::now();
    EXPECT_EQ(deadline_after(now, 5), now + std::chrono::seconds(5));
    EXPECT_FALSE(deadline_after(now, std::numeric_limits<std::uint64_t>::max()));
    EXPECT_FALSE(deadline_after(now, std::uint64_t{1} << 62));
}

}  // namespace
}  // namespace lmr::commands::tabrix
