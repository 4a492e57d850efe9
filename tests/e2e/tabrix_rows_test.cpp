// `lmr tabrix rows get` and `rows query` through the real binary: the three
// output modes, the requests sent, refused inputs, and a scripted service
// that pages wrongly in every way the command checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "fake_service.hpp"
#include "sandbox.hpp"
#include "support/library_hash_collisions.hpp"
#include "tabrix_sandbox.hpp"
#include "terminal.hpp"

namespace lmr::e2e {
namespace {

// Runs the row get and query commands as child processes against a fake service, then compares
// what they print and what they send. One-page tests build their reply with page(), while paging
// tests describe a sequence in ScriptedPages and let paged() answer the n-th request from it. Both
// use these two columns unless a script supplies others, and cells refer to them by column id. The
// service keeps its request log for the whole test even when a new handler is installed, so later
// checks use positions in the full log or subtract an earlier count.
constexpr const char* kColumns =
    R"([{"id":"c1","name":"name","title":"Name","physicalName":"name_1","type":"text"},)"
    R"({"id":"c2","name":"qty","title":"Qty","physicalName":"qty_2","type":"number"}])";

// `next` is raw JSON member text without its leading comma, and an empty one is left out.
// `has_more` is independent of it, so a reply can claim more rows without saying how to continue.
// The limit in the reply stays 100 whatever the request asked for.
std::string page(const std::string& rows, bool has_more = false, const std::string& next = "") {
    return R"({"columns":)" + std::string(kColumns) + R"(,"rows":)" + rows + (next.empty() ? "" : "," + next) +
           R"(,"hasMore":)" + (has_more ? "true" : "false") + R"(,"limit":100})";
}

// r1 holds a line break in its text cell. r2 has no c1 cell at all and a null c2, two states that
// the plain and JSON outputs must keep apart.
const std::string kTwoRows = R"([{"id":"r1","cells":{"c1":"Ada\nL","c2":3}},{"id":"r2","cells":{"c2":null}}])";

class TabrixRows : public ::testing::Test {
protected:
    // Installs no reply for row requests; each test registers its own with svc.on.
    TabrixRows() {
        prepare_tabrix_sandbox(sandbox, svc);
    }

    RunResult tabrix(std::vector<std::string> args) {
        args.insert(args.begin(), {"tabrix", "rows"});
        return sandbox.run(args);
    }

    // Holds the operations of the whole test in order of arrival, so an index counts requests from
    // earlier commands too.
    std::vector<nlohmann::json> operations() const {
        std::vector<nlohmann::json> out;
        for (const auto& r : svc.requests_to("/api/v3/tabrixCli")) out.push_back(nlohmann::json::parse(r.body)["operation"]);
        return out;
    }

    FakeService svc;
    Sandbox sandbox;
};

TEST_F(TabrixRows, QueryPrintsInEachOutputMode) {
    svc.on("POST", "/api/v3/tabrixCli", Reply::json(page(kTwoRows)));
    // The columns are asked for as c2, c1. The request keeps that order, while the printed columns
    // follow the order of the reply.
    auto plain = tabrix({"query", "t1", "--plain", "--limit", "7", "--columns", "c2", "--columns", "c1"});
    EXPECT_EQ(plain.exit_code, 0) << plain.err;
    // Cells are printed as compact JSON, which escapes the line break in r1 and keeps each row on
    // one line.
    EXPECT_EQ(plain.out,
              "column\tc1\tname\tName\tname_1\ttext\n"
              "column\tc2\tqty\tQty\tqty_2\tnumber\n"
              "row\tr1\t{\"c1\":\"Ada\\nL\",\"c2\":3}\n"
              "row\tr2\t{\"c2\":null}\n");
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(svc.requests_to("/api/v3/tabrixCli").at(0).body,
              R"({"operation":{"type":"queryRows","tableId":"t1","request":{"columns":["c2","c1"],"limit":7}}})");

    // With a view id, the query needs no table argument.
    auto json = tabrix({"query", "--view-id", "v1", "--json"});
    EXPECT_EQ(json.exit_code, 0) << json.err;
    // The reply has no continuation members, yet both appear here as null, so a script can rely on
    // the keys being present.
    EXPECT_EQ(json.out,
              "{\n"
              "  \"columns\": [\n"
              "    {\n      \"id\": \"c1\",\n      \"name\": \"name\",\n      \"title\": \"Name\",\n"
              "      \"physicalName\": \"name_1\",\n      \"type\": \"text\"\n    },\n"
              "    {\n      \"id\": \"c2\",\n      \"name\": \"qty\",\n      \"title\": \"Qty\",\n"
              "      \"physicalName\": \"qty_2\",\n      \"type\": \"number\"\n    }\n"
              "  ],\n"
              "  \"rows\": [\n"
              "    {\n      \"id\": \"r1\",\n      \"cells\": {\n        \"c1\": \"Ada\\nL\",\n        \"c2\": 3\n      }\n    },\n"
              "    {\n      \"id\": \"r2\",\n      \"cells\": {\n        \"c2\": null\n      }\n    }\n"
              "  ],\n"
              "  \"nextCursor\": null,\n  \"nextOffset\": null,\n  \"hasMore\": false,\n  \"limit\": 100\n"
              "}\n");
    // Parsed values are compared, so member order does not matter here, unlike in the body check
    // above. The limit of 100 is the default.
    EXPECT_EQ(operations().at(1), nlohmann::json::parse(R"({"type":"queryViewRows","viewId":"v1","request":{"limit":100}})"));

    // On a terminal: the columns table, then the rows table under the
    // column titles, line breaks in cells shown as spaces.
    auto human = run_in_terminal(sandbox, {"tabrix", "rows", "query", "t1"});
    EXPECT_EQ(human.exit_code, 0) << human.out;
    // The last column is padded as well, hence the trailing spaces: "TYPE" is filled up to the six
    // letters of "number". In r2 the missing cell and the null cell both come out blank.
    EXPECT_EQ(human.out,
              "COLUMN ID  NAME  TITLE  PHYSICAL  TYPE  \n"
              "c1         name  Name   name_1    text  \n"
              "c2         qty   Qty    qty_2     number\n"
              "\n"
              "ID  Name   Qty\n"
              "r1  Ada L  3  \n"
              "r2            \n");
}

TEST_F(TabrixRows, AnEmptyResultOnATerminalSaysSoAndStillPrintsTheColumns) {
    svc.on("POST", "/api/v3/tabrixCli", Reply::json(page("[]")));
    auto human = run_in_terminal(sandbox, {"tabrix", "rows", "query", "t1"});
    EXPECT_EQ(human.exit_code, 0) << human.out;
    // The notice comes before the columns table, and no rows table with bare headings follows.
    EXPECT_EQ(human.out,
              "No rows found in this TABRIX table.\n"
              "COLUMN ID  NAME  TITLE  PHYSICAL  TYPE  \n"
              "c1         name  Name   name_1    text  \n"
              "c2         qty   Qty    qty_2     number\n");
    // Without a terminal and without a mode flag, the output takes the tab-separated form, and the
    // notice about no rows is dropped from both streams.
    auto piped = tabrix({"query", "t1"});
    EXPECT_EQ(piped.exit_code, 0);
    EXPECT_EQ(piped.out, "column\tc1\tname\tName\tname_1\ttext\ncolumn\tc2\tqty\tQty\tqty_2\tnumber\n");
    EXPECT_EQ(piped.err, "");
}

TEST_F(TabrixRows, AFullStandardOutputIsAnOutputError) {
    svc.on("POST", "/api/v3/tabrixCli", Reply::json(page(kTwoRows)));
    for (const char* mode : {"--plain", "--json"}) {
        SCOPED_TRACE(mode);
        RunOptions options;
        options.program = "sh";
        // Writes to /dev/full fail as if the disk were full. After `sh -c` and its script, the
        // next argument becomes $0 and the rest become "$@", so the binary runs with its own
        // arguments. exec replaces the shell, so the exit code and standard error are those of the
        // command.
        auto r = sandbox.run({"-c", "exec \"$0\" \"$@\" >/dev/full", lmr_binary(), "tabrix", "rows", "query", "t1", mode}, options);
        EXPECT_EQ(r.exit_code, 1);
        // `mode` is a plain character pointer, so it is compared with a std::string to compare
        // text and not addresses.
        EXPECT_EQ(r.err, std::string("error: ") + (mode == std::string("--json") ? "Failed to write JSON output" : "Failed to write output") +
                             "\n");
    }
}

TEST_F(TabrixRows, GetLooksUpOneRowById) {
    svc.on("POST", "/api/v3/tabrixCli", Reply::json(page(R"([{"id":"r1","cells":{"c2":3}}])")));
    auto json = tabrix({"get", "t1", "r1", "--json"});
    EXPECT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(json.out.substr(0, 16), "{\n  \"columns\": [");
    // One "row" object replaces the "rows" array, and the closing brace straight after it shows
    // that no paging members follow.
    EXPECT_NE(json.out.find("  \"row\": {\n    \"id\": \"r1\",\n    \"cells\": {\n      \"c2\": 3\n    }\n  }\n}\n"), std::string::npos)
        << json.out;
    // The lookup is an ordinary query filtered by row id. Its limit is 2 rather than 1, so that a
    // second matching row would show up instead of being cut off.
    EXPECT_EQ(svc.requests_to("/api/v3/tabrixCli").at(0).body,
              R"({"operation":{"type":"queryRows","tableId":"t1","request":{"query":{"rowIds":["r1"]},"limit":2}}})");
    auto plain = tabrix({"get", "t1", "r1"});
    EXPECT_EQ(plain.out, "column\tc1\tname\tName\tname_1\ttext\ncolumn\tc2\tqty\tQty\tqty_2\tnumber\nrow\tr1\t{\"c2\":3}\n");

    // Through a view: the view is read first and must belong to the table.
    svc.on("POST", "/api/v3/tabrixCli", [](const RecordedRequest& req) {
        // Tells the view lookup from the row query that follows it, since both go to the same
        // path.
        if (req.body.find("\"getView\"") != std::string::npos) {
            return Reply::json(R"({"view":{"id":"v1","tableId":"t1","name":"open","role":"custom","generation":1,)"
                               R"("queryAddressable":true,"sqlAddressable":false,"updatedAt":"2026-01-01T00:00:00Z"},"columns":[]})");
        }
        return Reply::json(page(R"([{"id":"r1","cells":{}}])"));
    });
    auto through_view = tabrix({"get", "t1", "r1", "--view-id", "v1", "--plain"});
    EXPECT_EQ(through_view.exit_code, 0) << through_view.err;
    // Operations 0 and 1 are the two plain lookups above and 2 is the view lookup, so the row
    // query is number 3.
    EXPECT_EQ(operations().at(3)["type"], "queryViewRows");
    EXPECT_EQ(operations().at(3)["viewId"], "v1");
    // T1 differs from the view's t1 only in case, so this also shows that table ids are compared
    // exactly.
    auto elsewhere = tabrix({"get", "T1", "r1", "--view-id", "v1"});
    EXPECT_EQ(elsewhere.exit_code, 5);
    EXPECT_EQ(elsewhere.err, "error: TABRIX view v1 does not belong to table T1.\n");
    // Two plain lookups, two requests through the view, and one view lookup that ended the last
    // command: 2 + 2 + 1 = 5.
    EXPECT_EQ(operations().size(), 5u) << "no row query after a view of another table";
}

TEST_F(TabrixRows, RefusesRepliesAndInputsItCannotUse) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string reply;
        int status;
        int exit_code;
        std::string err;
    };
    // Sent with HTTP status 200, so the command has to recognise the error from the body. In a
    // diagnostic path, keys are joined by dots and indexes put in brackets, giving
    // filter.and[0].column; an empty path is printed as "diagnostic" instead.
    const std::string rejected =
        R"({"status":"error","code":"query_invalid","message":"Bad filter","diagnostics":[)"
        R"({"code":"unknown_column","message":"no such column","path":[{"key":"filter"},{"key":"and"},{"index":0},{"key":"column"}]},)"
        R"({"code":"empty","message":"nothing","path":[]}],"requestId":"req-9"})";
    // The first case returns a single row but sets hasMore, which is enough for the lookup to
    // count as ambiguous. The limit case asks for 1 row and gets 2. The undecodable reply has rows
    // but no columns. Exit code 4 is used for the 401, and 5 for the other refusals here.
    const std::vector<Case> cases = {
        {"get with more rows", {"get", "t1", "r1"}, page(R"([{"id":"r1","cells":{}}])", true), 200, 5,
         "error: TABRIX row lookup returned more than one row.\n"},
        {"get with none", {"get", "t1", "r1"}, page("[]"), 200, 5, "error: TABRIX row was not found.\n"},
        {"rejected query", {"query", "t1"}, rejected, 200, 5,
         "error: Bad filter\n  code: query_invalid\n  filter.and[0].column: unknown_column: no such column\n"
         "  diagnostic: empty: nothing\n  request ID: req-9\n  hint: Use table and column IDs returned by `lmr tabrix tables get`.\n"},
        {"unauthorized", {"query", "t1"}, R"({"message":"no"})", 401, 4,
         "error: Failed to query TABRIX rows: unauthorized\n  hint: run `lmr login` to authenticate\n"},
        {"more rows than asked", {"query", "t1", "--limit", "1"}, page(kTwoRows), 200, 5,
         "error: TABRIX returned more rows than requested.\n"},
        {"undecodable", {"query", "t1"}, R"({"rows":[]})", 200, 5,
         "error: Failed to parse Failed to query TABRIX rows\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the reply of the previous case, so each command sees only its own.
        svc.on("POST", "/api/v3/tabrixCli", Reply::json(c.reply, c.status));
        auto r = tabrix(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code);
        // A refused reply must leave standard output empty, so that a caller reading it never
        // takes part of a result for the whole.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    }
}

TEST_F(TabrixRows, RefusesQueryInputsBeforeSendingAnything) {
    sandbox.write_file(sandbox.work() / "array.json", "[1]");
    sandbox.write_file(sandbox.work() / "object.json", R"({"a":1})");
    sandbox.write_file(sandbox.work() / "bad.json", "{");
    // The byte E9 on its own is not valid UTF-8, so this file is reported as a read failure and
    // not as bad JSON.
    sandbox.write_file(sandbox.work() / "latin1.json", "\"caf\xe9\"");
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string err;
    };
    // Exit code 1 goes with input that cannot be read or parsed, 5 with the wrong JSON type or
    // options that do not go together. array.json is refused as a whole query but accepted as a
    // filter, so in the case with object.json the error is about the sort file. An empty sorts
    // array does not count as a sort, and offset 0 still counts as an offset.
    const std::vector<Case> cases = {
        {{"--query", "{"}, 1, "error: Failed to parse --query JSON\n"},
        {{"--query", "[]"}, 5, "error: --query must be a JSON object.\n"},
        {{"--query", R"({"sorts":{}})"}, 5, "error: --query sorts must be a JSON array.\n"},
        {{"--query-file", "array.json"}, 5, "error: --query-file must contain a JSON object.\n"},
        {{"--query-file", "bad.json"}, 1, "error: Failed to parse --query-file JSON\n"},
        {{"--query-file", "missing.json"}, 1, "error: Failed to read --query-file missing.json\n"},
        {{"--filter-file", "latin1.json"}, 1, "error: Failed to read --filter-file latin1.json\n"},
        {{"--filter-file", "array.json", "--sort-file", "object.json"}, 5, "error: --sort-file must contain a JSON array.\n"},
        {{"--filter-file", "/dev/stdin", "--sort-file", "/dev/fd/0"}, 5,
         "error: --filter-file /dev/stdin and --sort-file /dev/fd/0 both read standard input.\n"
         "  hint: Only one of them can read it; let the other name a file.\n"},
        {{"--cursor", "  "}, 5, "error: Query cursor cannot be empty.\n"},
        {{"--query", R"({"sorts":[{"columnId":"c1"}]})", "--cursor", "x"}, 5,
         "error: Cursor pagination cannot be used with explicit sorts.\n"},
        {{"--query", R"({"sorts":[]})", "--offset", "0"}, 5, "error: Offset pagination requires a sort.\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"query", "t1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Indexes 2 and 3 are the first two arguments of the case, so each case must supply at
        // least two.
        SCOPED_TRACE(args[2] + " " + args[3]);
        auto r = tabrix(args);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
    }
    // Covers all the cases above, and must come before the accepted queries below add to the log.
    EXPECT_TRUE(svc.requests_to("/api/v3/tabrixCli").empty());

    // What the files make: "filter" and "sorts" from their own files; a view
    // may continue by offset without sorts.
    svc.on("POST", "/api/v3/tabrixCli", Reply::json(page("[]")));
    sandbox.write_file(sandbox.work() / "sorts.json", R"([{"columnId":"c1","direction":"asc"}])");
    EXPECT_EQ(tabrix({"query", "t1", "--filter-file", "array.json", "--sort-file", "sorts.json", "--offset", "4"}).exit_code, 0);
    EXPECT_EQ(tabrix({"query", "--view-id", "v1", "--offset", "0"}).exit_code, 0);
    EXPECT_EQ(tabrix({"query", "t1", "--cursor", " c 1 "}).exit_code, 0);
    auto sent = operations();
    ASSERT_EQ(sent.size(), 3u);
    // dump() sorts members, so this fixes the content of the request but not the order in which it
    // was sent.
    EXPECT_EQ(sent[0]["request"].dump(),
              R"({"limit":100,"offset":4,"query":{"filter":[1],"sorts":[{"columnId":"c1","direction":"asc"}]}})");
    EXPECT_EQ(sent[1]["request"]["offset"], 0);
    // The spaces survive: a cursor of blanks alone is refused, but any other is passed on
    // unchanged.
    EXPECT_EQ(sent[2]["request"]["cursor"], " c 1 ");
}

// A service that answers every query page from a script: `rows_for` gives
// the rows of the n-th request (counted from 0) and `next_for` its
// continuation, or none to end.
struct ScriptedPages {
    // paged() calls this again for each turn of its row loop, so it must give the same count for
    // the same request number.
    std::function<std::size_t(std::size_t)> rows_for;
    // Returns raw JSON members without a leading comma, such as "nextCursor":"k0". An empty string
    // also makes the reply say hasMore is false.
    std::function<std::string(std::size_t)> next_for;
    // The default repeats the same columns on each page; a test overrides it to change them
    // midway.
    std::function<std::string(std::size_t)> columns_for = [](std::size_t) { return std::string(kColumns); };
};

// The count sits behind a shared pointer because an atomic cannot be copied while a std::function
// must be copyable, and copies of the handler then share one count. Each call starts a new count
// at 0, so installing a fresh handler replays the script. The script is shared as well, so
// changing it also affects a handler already installed.
Handler paged(std::shared_ptr<ScriptedPages> script) {
    auto count = std::make_shared<std::atomic<std::size_t>>(0);
    return [script, count](const RecordedRequest&) {
        std::size_t n = (*count)++;
        std::string rows = "[";
        for (std::size_t i = 0; i < script->rows_for(n); ++i) {
            // The page number is part of the id, as in r0_5 and r1_5, so rows of different pages
            // do not share an id.
            rows += (i ? "," : "") + std::string(R"({"id":"r)") + std::to_string(n) + "_" + std::to_string(i) + R"(","cells":{}})";
        }
        rows += "]";
        std::string next = script->next_for(n);
        return Reply::json(R"({"columns":)" + script->columns_for(n) + R"(,"rows":)" + rows + (next.empty() ? "" : "," + next) +
                           R"(,"hasMore":)" + (next.empty() ? "false" : "true") + R"(,"limit":100})");
    };
}

TEST_F(TabrixRows, PagesUntilTheLimitAndNamesWhereToContinue) {
    auto script = std::make_shared<ScriptedPages>();
    // With a limit of 250, the pages needed are 100, 100 and 50 rows.
    script->rows_for = [](std::size_t n) { return n < 2 ? 100 : 50; };
    script->next_for = [](std::size_t n) { return R"("nextCursor":"k)" + std::to_string(n) + R"(")"; };
    svc.on("POST", "/api/v3/tabrixCli", paged(script));
    auto r = tabrix({"query", "t1", "--limit", "250"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The hint names the cursor from the last reply used, k2 from request number 2.
    EXPECT_EQ(r.err, "More rows available. Use --cursor k2 to continue.\n");
    // Two column lines and one line for each row.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2 + 250);
    auto sent = operations();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0]["request"].dump(), R"({"limit":100})");
    EXPECT_EQ(sent[1]["request"].dump(), R"({"cursor":"k0","limit":100})");
    // A page asks for at most 100 rows, and the last one only for what is left: 250 - 200 = 50.
    // Each cursor comes from the reply before.
    EXPECT_EQ(sent[2]["request"].dump(), R"({"cursor":"k1","limit":50})");

    // An offset wins over a cursor, in the request and in the hint; JSON
    // output gives no hint.
    script->rows_for = [](std::size_t n) { return n == 0 ? 100 : 50; };
    // Both continuations are offered: the offset is 100 after the first page and 200 after the
    // second.
    script->next_for = [](std::size_t n) { return R"("nextCursor":"k","nextOffset":)" + std::to_string(100 * (n + 1)); };
    svc.on("POST", "/api/v3/tabrixCli", paged(script));
    auto by_offset = tabrix({"query", "t1", "--limit", "150", "--plain"});
    EXPECT_EQ(by_offset.err, "More rows available. Use --offset 200 to continue.\n");
    // The first command made requests 0 to 2, so this one made 3 and 4, and 4 is its second page.
    EXPECT_EQ(operations().at(4)["request"].dump(), R"({"limit":50,"offset":100})");
    svc.on("POST", "/api/v3/tabrixCli", paged(script));
    auto json = tabrix({"query", "t1", "--limit", "150", "--json"});
    EXPECT_EQ(json.exit_code, 0);
    EXPECT_EQ(json.err, "");
    auto printed = nlohmann::json::parse(json.out);
    EXPECT_EQ(printed["rows"].size(), 150u);
    // The merged result reports the limit asked for, not the 100 that each page carries.
    EXPECT_EQ(printed["limit"], 150);
    EXPECT_EQ(printed["nextOffset"], 200);
}

TEST_F(TabrixRows, RefusesPagesThatBreakThePaging) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::function<std::string(std::size_t)> next_for;
        std::function<std::size_t(std::size_t)> rows_for;
        std::string err;
        // Requests the command may send, including the one whose reply it refuses.
        std::size_t requests;
    };
    auto ten = [](std::size_t) -> std::size_t { return 10; };
    // Long cursors, distinct but all of one library hash: the first given
    // with --cursor, the others one a page, then the first again.
    std::vector<std::string> colliding;
    for (auto& tail : testing::library_hash_texts(8, 6, testing::PairBytes::JsonPlain)) colliding.push_back(std::string(1024, 'c') + tail);
    // A precondition of the collision case: if these texts hashed differently, that case would no
    // longer test cursors that share a hash.
    ASSERT_EQ(std::hash<std::string>{}(colliding[1]), std::hash<std::string>{}(colliding[0]));
    const std::string sorted = R"({"sorts":[{"columnId":"c1","direction":"asc"}]})";
    // In the first case n / 2 gives k0 for requests 0 and 1, so the second reply is the repeat. In
    // the collision case, replies 0 to 6 bring cursors 1 to 7 and reply 7 wraps round to cursor 0,
    // the one given on the command line, so exactly 8 requests are sent and none of the distinct
    // cursors may be taken for a repeat. In the last case 100 of 150 rows have arrived, 50 are
    // asked for and 51 come back.
    const std::vector<Case> cases = {
        {"repeated cursor", {}, [](std::size_t n) { return R"("nextCursor":"k)" + std::to_string(n / 2) + "\""; }, ten,
         "TABRIX returned a repeated query cursor.", 2},
        {"cursor given again", {"--cursor", "k"}, [](std::size_t) { return std::string(R"("nextCursor":"k")"); }, ten,
         "TABRIX returned a repeated query cursor.", 1},
        {"cursors of one library hash, then the one given", {"--cursor", colliding[0]},
         [&](std::size_t n) { return R"("nextCursor":")" + colliding[(n + 1) % 8] + "\""; }, ten,
         "TABRIX returned a repeated query cursor.", 8},
        {"offset given again", {"--query", sorted, "--offset", "10"}, [](std::size_t) { return std::string(R"("nextOffset":10)"); },
         ten, "TABRIX returned a repeated query offset.", 1},
        {"empty cursor", {}, [](std::size_t) { return std::string(R"("nextCursor":"")"); }, ten,
         "TABRIX returned hasMore without a continuation cursor.", 1},
        {"sorted without offset", {"--query", sorted}, [](std::size_t) { return std::string(R"("nextCursor":"k")"); }, ten,
         "TABRIX returned hasMore without a continuation offset.", 1},
        {"later page too large", {"--limit", "150"}, [](std::size_t n) { return R"("nextCursor":"k)" + std::to_string(n) + "\""; },
         [](std::size_t n) -> std::size_t { return n == 0 ? 100 : 51; }, "TABRIX returned more rows than requested.", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto script = std::make_shared<ScriptedPages>();
        script->rows_for = c.rows_for;
        script->next_for = c.next_for;
        svc.on("POST", "/api/v3/tabrixCli", paged(script));
        auto before = svc.requests_to("/api/v3/tabrixCli").size();
        // A limit of 1000 keeps the ten-row cases from ending early: even 8 pages bring only 80
        // rows, so the paging error is what stops them.
        std::vector<std::string> args{"query", "t1", "--limit", "1000"};
        // Drops the default limit, leaving "query" and "t1", when the case brings its own.
        if (!c.args.empty() && c.args[0] == "--limit") args.resize(2);
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = tabrix(args);
        EXPECT_EQ(r.exit_code, 5);
        // Even rows from pages that were in order are not printed once a later page is refused.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "error: " + c.err + "\n");
        EXPECT_EQ(svc.requests_to("/api/v3/tabrixCli").size() - before, c.requests);
    }

    auto script = std::make_shared<ScriptedPages>();
    // One row a page stays below the default limit, so a second page is requested.
    script->rows_for = [](std::size_t) { return 1; };
    script->next_for = [](std::size_t n) { return R"("nextCursor":"k)" + std::to_string(n) + "\""; };
    script->columns_for = [](std::size_t n) {
        // The second page changes the title of c1 and leaves out c2, while its rows and cursor
        // remain valid.
        return n == 0 ? std::string(kColumns) : R"([{"id":"c1","name":"name","title":"Name!","physicalName":"name_1","type":"text"}])";
    };
    svc.on("POST", "/api/v3/tabrixCli", paged(script));
    auto changed = tabrix({"query", "t1"});
    EXPECT_EQ(changed.err, "error: TABRIX changed column metadata while paginating the query.\n");
}

TEST_F(TabrixRows, AllStopsAtItsBounds) {
    // 50 rows a page: the thousandth request is the last one sent.
    auto script = std::make_shared<ScriptedPages>();
    // 1000 pages of 50 rows make 50000, well under the row bound, so the page bound is the one
    // reached.
    script->rows_for = [](std::size_t) { return 50; };
    script->next_for = [](std::size_t n) { return R"("nextCursor":"k)" + std::to_string(n) + "\""; };
    svc.on("POST", "/api/v3/tabrixCli", paged(script));
    auto pages = tabrix({"query", "t1", "--all"});
    EXPECT_EQ(pages.exit_code, 5);
    EXPECT_EQ(pages.out, "");
    EXPECT_EQ(pages.err, "error: TABRIX row query exceeded the 1000-page safety bound.\n");
    EXPECT_EQ(svc.requests_to("/api/v3/tabrixCli").size(), 1000u);

    // 100 rows a page and more to come after the 100000th row.
    script->rows_for = [](std::size_t) { return 100; };
    // A new handler starts counting at 0 again, so the cursors run from k0 as in the first run.
    svc.on("POST", "/api/v3/tabrixCli", paged(script));
    auto rows = tabrix({"query", "t1", "--all", "--plain"});
    EXPECT_EQ(rows.exit_code, 5);
    EXPECT_EQ(rows.out, "");
    EXPECT_EQ(rows.err, "error: TABRIX row query exceeded the 100000-row --all safety bound.\n");
    // The log still holds the 1000 requests of the first run, so the second run also sent 1000.
    EXPECT_EQ(svc.requests_to("/api/v3/tabrixCli").size(), 2000u);
}

}  // namespace
}  // namespace lmr::e2e
