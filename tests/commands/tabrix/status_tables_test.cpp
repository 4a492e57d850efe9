/*
 * Runs the Tabrix status and table commands in process against scripted service replies and
 * compares exact output, error text, exit codes and request bodies. A test sets a reply, calls a
 * run function with piped or terminal services, then reads the matching sink and the recorded
 * requests. Sinks and requests pile up within a test, so a later check depends on what earlier
 * calls left unless the sink is cleared or a count is taken first. The rendering tests skip the
 * service and print rows or parsed records directly. The declaration tests add a file on disk as
 * the command's input.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "commands/tabrix/runner.hpp"
#include "commands/tabrix/tables/render.hpp"
#include "commands/tabrix/tables/run.hpp"
#include "platform/temp_dir.hpp"
#include "run_fixture.hpp"
#include "support/library_hash_collisions.hpp"

namespace lmr::commands::tabrix {
namespace {

using e2e::Reply;

// The printed text is compared in failing cases too, so the command has to write the status before
// it turns an unready one into an error.
TEST_F(TabrixRun, StatusPrintsFirstAndCheckFailsUnlessReady) {
    struct Case {
        const char* status;
        OutputArgs output;
        bool check;
        bool terminal;
        const char* printed;
        int exit_code;  // 0: success
    };
    // The two "failed" rows differ only in `check`: the output is the same, but the exit code goes
    // from 1 to 0. With no output flag, a terminal gets the labelled line and a pipe gets the bare
    // word.
    const Case cases[] = {
        {"ready", {}, true, true, "Status  ready\n", 0},
        {"provisioning", {.plain = true}, true, false, "provisioning\n", 1},
        {"failed", {.json = true}, true, false, "{\n  \"status\": \"failed\"\n}\n", 1},
        {"failed", {.json = true}, false, false, "{\n  \"status\": \"failed\"\n}\n", 0},
        {"not_provisioned", {}, false, false, "not_provisioned\n", 0},
    };
    for (const auto& c : cases) {
        reply(Reply::json(std::string(R"({"status":")") + c.status + "\"}"));
        // Services and sink must be picked by the same flag, or the text would be looked for in a
        // sink the command did not write to.
        auto& svcs = c.terminal ? tty_services : services;
        auto& sink = c.terminal ? tty_out : out;
        // Both sinks live as long as the fixture, so text from an earlier case would otherwise be
        // part of this comparison.
        sink.clear();
        auto result = run_tabrix_status({.check = c.check, .output = c.output}, svcs);
        EXPECT_EQ(sink.text(), c.printed) << c.status;
        if (c.exit_code == 0) {
            EXPECT_TRUE(result) << c.status;
        } else {
            ASSERT_FALSE(result) << c.status;
            EXPECT_EQ(result.error().message(), std::string("TABRIX is not ready (status: ") + c.status + ").");
            EXPECT_EQ(result.error().exit_code(), 1);
        }
    }
    // Reads the request of the last case; the body holds the operation type and nothing else.
    EXPECT_EQ(bodies().back(), R"({"operation":{"type":"getStatus"}})");
}

TEST_F(TabrixRun, CallFailuresMapToTheirKinds) {
    // This is valid JSON with a status word the client does not know, so the failure comes from
    // decoding and gives exit code 5, unlike the refused login below with 4.
    reply(Reply::json(R"({"status":"sleeping"})"));
    auto undecodable = run_tabrix_status({}, services);
    ASSERT_FALSE(undecodable);
    EXPECT_EQ(undecodable.error().message(), "Failed to parse Failed to get TABRIX status");
    EXPECT_EQ(undecodable.error().exit_code(), 5);

    reply(Reply::json(R"({"message":"no"})", 401));
    auto unauthorized = run_tabrix_status({}, services);
    ASSERT_FALSE(unauthorized);
    EXPECT_EQ(unauthorized.error().exit_code(), 4);
    EXPECT_EQ(unauthorized.error().hint(), "run `lmr login` to authenticate");
    // One check covers both calls, since the sink was not cleared between them: neither failure
    // may leave anything on standard output.
    EXPECT_EQ(out.text(), "");
}

// A service whose listing answers page n (counted from 1) with `page(n)`.
struct Listing {
    std::function<std::string(int)> page;
};

TEST_F(TabrixRun, TableListingFollowsCursorsWithinItsBounds) {
    // Builds one complete table record; page 2, for example, carries the id "t2".
    auto table = [](int n) {
        return R"({"id":"t)" + std::to_string(n) +
               R"(","name":"n","title":"T","physicalName":"p","status":"active","updatedAt":"u"})";
    };
    // Long cursors, distinct but all of one library hash: a check that took
    // that hash for the cursor would see a repeat on the second page.
    std::vector<std::string> colliding;
    for (auto& tail : testing::library_hash_texts(8, 6, testing::PairBytes::JsonPlain)) colliding.push_back(std::string(1024, 'c') + tail);
    // Guards the premise of the collision case: if the hashes differed, that case would pass
    // without testing anything. It also shows that the shared prefix of 1024 characters keeps the
    // collision.
    ASSERT_EQ(std::hash<std::string>{}(colliding[1]), std::hash<std::string>{}(colliding[0]));
    struct Case {
        const char* name;
        std::function<std::string(int)> page;
        // The exact number of pages fetched, which shows that a refusal comes at once and not
        // after further requests.
        std::size_t requests;
        const char* error;  // empty: success
    };
    // The repeat on page 3 follows cursors c1, c2, c1, so comparing with just the previous cursor
    // would miss it. In the collision case page 9 takes index (9 - 1) % 8 = 0, the first cursor
    // again, after eight distinct ones were accepted. The lambdas refer to `table` and
    // `colliding`, so they must not be called after this test body ends.
    const Case cases[] = {
        {"last page keeps a cursor",
         [&](int n) {
             // Page 1 says hasMore with cursor c1; page 2 says false yet still sends c2. The
             // listing must stop there, since hasMore decides and not the presence of a cursor.
             return R"({"tables":[)" + table(n) + R"(],"hasMore":)" + (n < 2 ? "true" : "false") + R"(,"nextCursor":"c)" +
                    std::to_string(n) + "\"}";
         },
         2, ""},
        {"empty cursor", [&](int) { return std::string(R"({"tables":[],"hasMore":true,"nextCursor":""})"); }, 1,
         "TABRIX returned hasMore without a continuation cursor."},
        {"missing cursor", [&](int) { return std::string(R"({"tables":[],"hasMore":true})"); }, 1,
         "TABRIX returned hasMore without a continuation cursor."},
        {"cursor of page 1 again on page 3",
         [&](int n) { return R"({"tables":[],"hasMore":true,"nextCursor":"c)" + std::to_string(n == 3 ? 1 : n) + "\"}"; }, 3,
         "TABRIX returned a repeated table-list cursor."},
        {"cursors of one library hash, then the first again on page 9",
         [&](int n) { return R"({"tables":[],"hasMore":true,"nextCursor":")" + colliding[(n - 1) % 8] + "\"}"; }, 9,
         "TABRIX returned a repeated table-list cursor."},
        {"1000 pages, the last one final",
         [&](int n) {
             // Page 1000 is the first to say there is no more, so the listing ends exactly on its
             // bound and succeeds. The next case still wants more at that point and fails without
             // sending request 1001.
             return R"({"tables":[],"hasMore":)" + std::string(n < 1000 ? "true" : "false") + R"(,"nextCursor":"c)" +
                    std::to_string(n) + "\"}";
         },
         1000, ""},
        {"a 1001st page wanted",
         [&](int n) { return R"({"tables":[],"hasMore":true,"nextCursor":"c)" + std::to_string(n) + "\"}"; }, 1000,
         "TABRIX table listing exceeded the 1000-page safety bound."},
    };
    for (const auto& c : cases) {
        // A fresh counter for each case restarts the pages at 1. It is shared because the handler
        // outlives this loop pass and a copied handler must go on with the same count.
        auto n = std::make_shared<int>(0);
        svc.on("POST", "/api/v3/tabrixCli", [page = c.page, n](const e2e::RecordedRequest&) { return Reply::json(page(++*n)); });
        // The service keeps the requests of earlier cases, so the count for this one is a
        // difference.
        std::size_t before = bodies().size();
        auto result = run_tabrix_tables_command(TablesListArgs{{.json = true}}, services, "ws", config::Environment::Prod);
        EXPECT_EQ(bodies().size() - before, c.requests) << c.name;
        // Tests the first character: an empty text marks a case that should succeed.
        if (*c.error) {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error().message(), c.error) << c.name;
            EXPECT_EQ(result.error().exit_code(), 5);
            // The refusal comes from the contents of the pages, so the error carries no status.
            EXPECT_FALSE(result.error().status());
        } else {
            EXPECT_TRUE(result) << c.name << ": " << (result ? "" : result.error().message());
        }
    }
    // The first two bodies belong to the first case. The opening request leaves the cursor key out
    // altogether, and the second passes on the c1 that page 1 returned.
    auto all = bodies();
    EXPECT_EQ(all[0], R"({"operation":{"type":"listTables"}})");
    EXPECT_EQ(all[1], R"({"operation":{"type":"listTables","cursor":"c1"}})");
}

TEST_F(TabrixRun, AnEmptyListingSpeaksOnlyOnATerminal) {
    reply(Reply::json(R"({"tables":[],"hasMore":false})"));
    ASSERT_TRUE(run_tabrix_tables_command(TablesListArgs{}, tty_services, "ws", config::Environment::Prod));
    // The notice goes to standard error, so standard output stays empty even on a terminal.
    EXPECT_EQ(tty_out.text(), "");
    EXPECT_EQ(tty_err.text(), "No TABRIX tables found in this workspace.\n");
    ASSERT_TRUE(run_tabrix_tables_command(TablesListArgs{}, services, "ws", config::Environment::Prod));
    // Joining both sinks checks in one go that a pipe gets neither rows nor the notice.
    EXPECT_EQ(out.text() + err.text(), "");
    ASSERT_TRUE(run_tabrix_tables_command(TablesListArgs{{.json = true}}, services, "ws", config::Environment::Prod));
    // With JSON asked for, an empty listing is still a document, so a reader in a pipe can parse
    // it.
    EXPECT_EQ(out.text(), "[]\n");
}

// A column is as wide as its longest cell in bytes, but the padding counts characters. "Orders\tX"
// sets the width to 8; "Café" is 5 bytes and 4 characters, so it gets four spaces. The last column
// is padded as well.
TEST(TabrixTables, HumanColumnsAreByteWideAndPaddedToTheEnd) {
    auto table = tabrix_table({"ID", "NAME"});
    table.add_row({"t1", "Caf\xc3\xa9"});
    table.add_row({"t22", "Orders\tX"});
    EXPECT_EQ(table.render(output::OutputMode::Human, false),
              "ID   NAME    \n"
              "t1   Caf\xc3\xa9    \n"
              "t22  Orders\tX\n");
    // Plain rows have no header or padding. The tab inside a cell becomes a space, because tabs
    // separate the cells.
    EXPECT_EQ(table.render(output::OutputMode::Plain, false), "t1\tCaf\xc3\xa9\nt22\tOrders X\n");
    // The header is printed even when there are no rows.
    EXPECT_EQ(tabrix_table({"ID"}).render(output::OutputMode::Human, false), "ID\n");
}

TEST(TabrixTables, SchemaInItsThreeForms) {
    // In the raw string, the `\n` in the title is a JSON escape, so the parsed title holds a real
    // line feed. The two forms below treat it differently.
    auto schema = records::read<records::TableSchemaResponse>(R"({
        "table":{"id":"t1","name":"orders","title":"Or\nders","physicalName":"p","status":"active"},
        "columns":[{"id":"c1","name":"cust","title":"Customer","physicalName":"pc","type":"relation",
                    "config":{"entity_type":"collection","id":"11111111-2222-3333-4444-555555555555"},
                    "mutability":"read_write","status":"active","selectOptions":[]},
                   {"id":"c2","name":"st","title":"State","physicalName":"ps","type":"select","config":{},
                    "mutability":"read_only","status":"active",
                    "selectOptions":[{"id":"o1","name":"a","title":"A","color":"red"}]}],
        "uniqueConstraints":[{"id":"u1","columnIds":["c1","c2"],"status":"active"}]})");
    ASSERT_TRUE(schema) << schema.error().message;
    output::StringSink sink;
    ASSERT_TRUE(print_table_schema(sink, *schema, output::OutputMode::Plain));
    // Each line opens with its record kind, and the line feed in the title becomes a space so that
    // a record stays on one line. The option line names its column, c2, before its own id. Column
    // c2 has no related collection, which leaves an empty last field after the tab.
    EXPECT_EQ(sink.text(),
              "table\tt1\torders\tOr ders\tp\tactive\n"
              "column\tc1\tcust\tCustomer\tpc\trelation\tactive\tread_"
              "write\t11111111-2222-3333-4444-555555555555\n"
              "column\tc2\tst\tState\tps\tselect\tactive\tread_only\t\n"
              "option\tc2\to1\ta\tA\tred\n"
              "unique_constraint\tu1\tactive\tc1,c2\n");
    sink.clear();
    ASSERT_TRUE(print_table_schema(sink, *schema, output::OutputMode::Human));
    // Here the title keeps its line feed and mutability is shown with a hyphen. The select option
    // of c2 does not appear in this form. Its empty collection cell is filled with 36 spaces, the
    // length of the UUID above it.
    EXPECT_EQ(sink.text(),
              "ID             t1\n"
              "Name           orders\n"
              "Title          Or\nders\n"
              "Physical name  p\n"
              "Status         active\n"
              "\n"
              "COLUMN ID  NAME  TITLE     PHYSICAL  TYPE      MUTABILITY  STATUS "
              " RELATED COLLECTION                  \n"
              "c1         cust  Customer  pc        relation  read-write  active "
              " 11111111-2222-3333-4444-555555555555\n"
              "c2         st    State     ps        select    read-only   active "
              "                                     \n"
              "\n"
              "CONSTRAINT ID  STATUS  COLUMN IDS\n"
              "u1             active  c1,c2     \n");
}

TEST(TabrixTables, PlanInHumanAndPlainForm) {
    auto plan = records::read<records::TablePlanResponse>(R"({
        "currentFingerprint":"cf","planFingerprint":"pf","action":"update","destructive":true,
        "changes":[{"action":"add","desired":{"name":"status","title":"Status","type":"select","mutability":"read_write"}}],
        "selectOptionChanges":[]})");
    ASSERT_TRUE(plan) << plan.error().message;
    output::StringSink sink;
    ASSERT_TRUE(print_table_plan(sink, *plan, output::OutputMode::Human));
    // An added column has no current side, so that cell is blank. The desired text has 36
    // characters but 38 bytes, as the dash takes three, so the column is 38 wide and the row ends
    // in two spaces.
    EXPECT_EQ(sink.text(),
              "Action               update\n"
              "Destructive          true\n"
              "Current fingerprint  cf\n"
              "Plan fingerprint     pf\n"
              "\n"
              "Columns\n"
              "CHANGE  CURRENT  DESIRED                               \n"
              "add              status \u2014 Status (select, read-write)  \n");
    sink.clear();
    // The select option changes are empty already, so this leaves a plan with no changes, which
    // prints one "none" line in place of the sections.
    plan->changes.clear();
    plan->destructive = false;
    ASSERT_TRUE(print_table_plan(sink, *plan, output::OutputMode::Human));
    EXPECT_TRUE(sink.text().ends_with("Plan fingerprint     pf\nChanges              none\n")) << sink.text();
    sink.clear();
    ASSERT_TRUE(print_table_plan(sink, *plan, output::OutputMode::Plain));
    // The plain line carries the action, the destructive flag and the plan fingerprint, without
    // the current fingerprint.
    EXPECT_EQ(sink.text(), "update\tfalse\tpf\n");
}

// Adds a temporary directory in which a test writes the table declaration that the command reads.
class TabrixDeclarations : public TabrixRun {
protected:
    platform::TempDirectory dir = platform::TempDirectory::create("lmr-tabrix-").value();
    // Wraps the given column objects in a full declaration. The file name is fixed, so a second
    // call replaces the first file, and a path from an earlier call then shows the new columns.
    std::filesystem::path write(const std::string& columns) {
        auto path = dir.path() / "table.json";
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the path is returned.
        std::ofstream(path) << R"({"table":{"name":"orders","title":"Orders","schema":{"columns":[)" + columns + "]}}}";
        return path;
    }
};

TEST_F(TabrixDeclarations, RelationScopesAreCheckedInFileOrder) {
    struct Case {
        const char* columns;
        CliError::Kind kind;
        const char* message;  // after the path for Json errors
    };
    // An id of blanks counts as empty, and a refused id is quoted as typed, leading space
    // included. Where column a has a stray config and column b lacks one, the error names a, the
    // first in the file. The last three rows, a null config, an unknown key and a repeated key,
    // already fail as JSON, before the relation rules apply.
    const Case cases[] = {
        {R"({"name":"a","title":"A","type":"relation"})", CliError::Kind::Usage,
         "Column 'a' requires config with entity_type 'collection' and a "
         "non-empty id."},
        {R"({"name":"a","title":"A","type":"relation","config":{"entity_type":"collection","id":"  "}})", CliError::Kind::Usage,
         "Column 'a' requires config with entity_type 'collection' and a "
         "non-empty id."},
        {R"({"name":"a","title":"A","type":"array_relation","config":{"entity_type":"collection","id":" 00000000-0000-0000-0000-000000000000"}})",
         CliError::Kind::Usage,
         "Column 'a' config: Invalid collection ID ` "
         "00000000-0000-0000-0000-000000000000`. Expected a non-nil UUID."},
        {R"({"name":"a","title":"A","type":"text","config":{"id":""}},{"name":"b","title":"B","type":"relation"})",
         CliError::Kind::Usage,
         "Column 'a' has relation config, but its type is not relation or "
         "array_relation."},
        {R"({"name":"a","title":"A","type":"text","config":null})", CliError::Kind::Json, "Failed to parse table declaration "},
        {R"({"name":"a","title":"A","type":"text","config":{"x":1}})", CliError::Kind::Json,
         "Failed to parse table declaration "},
        {R"({"name":"a","name":"b","title":"A","type":"text"})", CliError::Kind::Json, "Failed to parse table declaration "},
    };
    for (const auto& c : cases) {
        auto path = write(c.columns);
        // Runs the checks that need no service; the assertion at the end of the test confirms that
        // nothing was sent.
        auto result = check_tabrix_command_locally(TablesCommand{TablePlanArgs{.file = path, .output = {}}});
        ASSERT_FALSE(result) << c.columns;
        EXPECT_EQ(result.error().kind(), c.kind) << c.columns;
        std::string expected = c.kind == CliError::Kind::Json ? c.message + path.string() : c.message;
        EXPECT_EQ(result.error().message(), expected);
    }
    // A file that cannot be read has its own message, distinct from one that cannot be parsed.
    auto missing = read_table_declaration(dir.path() / "none.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Failed to read table declaration " + (dir.path() / "none.json").string());
    EXPECT_TRUE(svc.requests().empty());
}

TEST_F(TabrixDeclarations, PlanSendsTheCanonicalCollectionAndDefaults) {
    auto path = write(
        R"({"name":"c","title":"C","type":"relation","config":{"entity_type":"collection","id":" 11111111222233334444AAAAAAAAAAAA "}},{"name":"d","title":"D","type":"text","config":{}})");
    reply(Reply::json(
        R"({"currentFingerprint":"cf","planFingerprint":"pf","action":"create","changes":[],"selectOptionChanges":[],"destructive":false})"));
    ASSERT_TRUE(run_tabrix_tables_command(TablePlanArgs{.file = path, .output = {.plain = true}}, services, "ws",
                                          config::Environment::Prod));
    // The id is sent trimmed, hyphenated and in lower case. The empty config of column d is left
    // out, and the missing mutability and constraints are filled in as read_only and an empty
    // list.
    EXPECT_EQ(
        bodies().back(),
        R"({"operation":{"type":"planTable","table":{"name":"orders","title":"Orders","schema":{"columns":[)"
        R"({"name":"c","title":"C","type":"relation","config":{"entity_type":"collection","id":"11111111-2222-3333-4444-aaaaaaaaaaaa"},"mutability":"read_only"},)"
        R"({"name":"d","title":"D","type":"text","mutability":"read_only"}],"uniqueConstraints":[]}}}})");
    EXPECT_EQ(out.text(), "create\tfalse\tpf\n");
}

// Each apply first requests a plan, and its destructive flag decides whether to go on, ask or
// refuse. The request counts run on through the whole test: 2, then 3, then 4.
TEST_F(TabrixDeclarations, ApplyAsksOnlyForDestructivePlans) {
    auto path = write(R"({"name":"d","title":"D","type":"text"})");
    auto plan = [](bool destructive) {
        return Reply::json(
            std::string(
                R"({"currentFingerprint":"cf","planFingerprint":"pf","action":"update","changes":[],"selectOptionChanges":[],"destructive":)") +
            (destructive ? "true" : "false") + "}");
    };
    auto applied = Reply::json(R"({"tableId":"t9"})");
    TableApplyArgs args{.file = path, .output = {}};

    // Not destructive: applied in a pipe without a question.
    replies({plan(false), applied});
    ASSERT_TRUE(run_tabrix_tables_command(args, services, "ws", config::Environment::Prod));
    EXPECT_EQ(out.text(), "t9\n");
    auto sent = bodies();
    ASSERT_EQ(sent.size(), 2u);
    // The apply request hands back both fingerprints from the plan reply, cf and pf, tying it to
    // the plan that was just made.
    EXPECT_TRUE(sent[1].ends_with(R"("expectedCurrentFingerprint":"cf","planFingerprint":"pf"}})")) << sent[1];
    EXPECT_EQ(questions, 0);

    // Destructive in a pipe: refused, with --json too.
    replies({plan(true), applied});
    args.output.json = true;
    auto refused = run_tabrix_tables_command(args, services, "ws", config::Environment::Prod);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "Cannot confirm destructive table changes in a non-interactive "
              "environment.");
    EXPECT_EQ(refused.error().hint(), "Review the plan, then use --yes to apply it.");
    // One request more than before: the plan was fetched, but the refusal came before the apply
    // request.
    EXPECT_EQ(bodies().size(), 3u);

    // Destructive on a terminal: "no" ends quietly, "yes" applies.
    replies({plan(true), applied});
    // Clears the JSON flag set for the refused run, since `args` is reused.
    args.output = {};
    ASSERT_TRUE(run_tabrix_tables_command(args, tty_services, "ws", config::Environment::Prod));
    EXPECT_EQ(last_question, "Apply destructive TABRIX table changes?");
    // `answer` is still false here, so again just the plan is added.
    EXPECT_EQ(bodies().size(), 4u);
    EXPECT_EQ(tty_out.text() + tty_err.text(), "");
    answer = true;
    replies({plan(true), applied});
    ASSERT_TRUE(run_tabrix_tables_command(args, tty_services, "ws", config::Environment::Prod));
    EXPECT_EQ(operation_type(bodies().back()), "applyTable");
    // On a terminal the result is a message on standard error, where the pipe got the bare id on
    // standard output.
    EXPECT_EQ(tty_out.text(), "");
    EXPECT_NE(tty_err.text().find("Table applied: t9"), std::string::npos);
}

}  // namespace
}  // namespace lmr::commands::tabrix
