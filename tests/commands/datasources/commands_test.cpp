// `datasources query` and `datasources resolve` run in-process against the
// fake service: paging, output modes and the hints of failures.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/datasources/query.hpp"
#include "commands/datasources/query_request.hpp"
#include "commands/datasources/resolve.hpp"
#include "fake_service.hpp"
#include "output/console.hpp"
#include "support/public_api_fixture.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::datasources {
namespace {

using e2e::Reply;
using nlohmann::json;

// The query path, the lookup reply in SetUp and the ids put into arguments are all built from this
// value.
const std::string kId = "11111111-2222-3333-4444-555555555555";
// Built from kId during static initialization, so it must stay below it. Within one file,
// namespace-scope objects are initialized in the order they are written.
const std::string kQueryPath = "/v1/data_sources/" + kId + "/query";

// `n` pages named from `first` on.
std::string pages(int first, int n) {
    // Starts as an explicit array so that `n` = 0 dumps as `[]`. A default json value would dump
    // as `null`.
    json list = json::array();
    for (int i = first; i < first + n; ++i) {
        // The title holds a real tab, which lets the output tests tell a mode that keeps the cell
        // as it is from one that replaces the tab.
        list.push_back({{"id", "p" + std::to_string(i)},
                        {"properties", {{"Name", {{"type", "title"}, {"title", {{{"plain_text", "row\t" + std::to_string(i)}}}}}}}}});
    }
    return list.dump();
}

// `has_more` and `cursor` are independent, so a test can build a reply that contradicts itself,
// such as more rows promised with a null cursor. The cursor is pasted between quotes without
// escaping and must not hold quotes or backslashes.
Reply page_reply(int first, int n, bool has_more, std::optional<std::string> cursor) {
    // The parentheses around both conditionals are needed, because `+` binds tighter than `?:`.
    return Reply::json(R"({"object":"list","results":)" + pages(first, n) + R"(,"has_more":)" + (has_more ? "true" : "false") +
                       R"(,"next_cursor":)" + (cursor ? "\"" + *cursor + "\"" : "null") + "}");
}

class DatasourcesCommandTest : public ::testing::Test, protected lmr::testing::PublicApiFixture {
protected:
    std::string stdin_text;
    // Reads `stdin_text` when it is called, not when the fixture is built, so a test may set the
    // text at any point before its run.
    StdinReader read_stdin = [this] { return Step<std::string>(stdin_text); };

    // Makes the lookup of kId succeed in each test. A test that wants an unknown data source uses
    // an id with no reply registered.
    void SetUp() override { svc.on("GET", "/v1/data_sources/" + kId, Reply::json("{}")); }

    QueryArgs query(std::uint64_t limit = 25) {
        QueryArgs args;
        args.id = kId;
        args.limit = limit;
        args.lumora_version = "2026-03-11";
        return args;
    }
    // Chooses the command by the type held in the variant. Only the query gets the stdin reader,
    // since only it can take a filter from there.
    Result<void> run_with(const LookupInputs& in, const DatasourcesCommand& command) {
        if (const auto* query = std::get_if<QueryArgs>(&command)) return run_datasources_query(in, *query, read_stdin);
        return run_datasources_resolve(in, std::get<ResolveArgs>(command));
    }
    Result<void> run(const DatasourcesCommand& command) { return run_with(inputs, command); }
    // Collects the query requests of the whole test, not of the latest run. A test that runs the
    // command twice has to count both, as the stopping test does with 1 and then 2.
    std::vector<json> bodies() const {
        std::vector<json> out;
        for (const auto& r : svc.requests_to(kQueryPath)) out.push_back(json::parse(r.body));
        return out;
    }
};

// A limit of 250 is asked for as 100, 100 and 50. Each request after the first carries the cursor
// of the reply before it, and the first carries the one given by the user.
TEST_F(DatasourcesCommandTest, PagesOfAtMostOneHundredUpToTheLimit) {
    // The third reply holds 60 rows although only 50 are still wanted, which makes 260 in all and
    // leaves ten to drop.
    svc.on_sequence("POST", kQueryPath,
                    {page_reply(0, 100, true, "c1"), page_reply(100, 100, true, "c2"), page_reply(200, 60, true, "c3")});
    auto args = query(250);
    args.start_cursor = "c0";
    args.sort = {{"Name", false}};
    args.json = true;
    ASSERT_TRUE(run(args));
    auto sent = bodies();
    ASSERT_EQ(sent.size(), 3u);
    // Compares the whole body, so a stray key such as an empty `filter` would fail here too.
    EXPECT_EQ(sent[0], json::parse(R"({"page_size":100,"start_cursor":"c0","sorts":[{"direction":"ascending","property":"Name"}]})"));
    EXPECT_EQ(sent[1]["start_cursor"], "c1");
    EXPECT_EQ(sent[2]["page_size"], 50);
    EXPECT_EQ(sent[2]["start_cursor"], "c2");
    auto printed = json::parse(out.text());
    EXPECT_EQ(printed["results"].size(), 250u) << "the surplus of the last reply is dropped";
    EXPECT_EQ(printed["results"][249]["id"], "p249");
    EXPECT_EQ(printed["has_more"], true);
    // The paging fields printed are those of the last reply, not of the first.
    EXPECT_EQ(printed["next_cursor"], "c3");
    // Checked on the raw text because parsing would hide the key order and the two-space indent.
    EXPECT_TRUE(out.text().starts_with("{\n  \"has_more\": true,\n  \"next_cursor\": \"c3\",\n  \"results\": [")) << out.text().substr(0, 80);
}

TEST_F(DatasourcesCommandTest, JsonKeepsEveryValueAsTheServiceSpeltItAcrossPages) {
    svc.on_sequence("POST", kQueryPath,
                    {Reply::json(R"({"results":[{"z":1.0,"id":"a","n":[1e300,-0.0,0.1,18446744073709551615,-1]}],)"
                                 R"("has_more":true,"next_cursor":"c"})"),
                     Reply::json(R"({"next_cursor":null,"results":[{"\u00e9":"\u00e9","id":"b"}],"has_more":false})")});
    auto args = query(10);
    args.json = true;
    ASSERT_TRUE(run(args));
    EXPECT_EQ(out.text(), R"({
  "has_more": false,
  "next_cursor": null,
  "results": [
    {
      "id": "a",
      "n": [
        1e300,
        -0.0,
        0.1,
        18446744073709551615,
        -1
      ],
      "z": 1.0
    },
    {
      "id": "b",
      "é": "é"
    }
  ]
}
)");
}

TEST_F(DatasourcesCommandTest, StopsWhenAReplyClaimsMoreWithoutRowsOrCursor) {
    // No cursor: going on would ask for page 1 again.
    svc.on_sequence("POST", kQueryPath, {page_reply(0, 2, true, std::nullopt), page_reply(0, 2, true, "again")});
    // The limit of 10 is well above the two rows received, so the limit can't be what ends the
    // paging.
    auto args = query(10);
    args.json = true;
    ASSERT_TRUE(run(args));
    EXPECT_EQ(bodies().size(), 1u);
    auto printed = json::parse(out.text());
    EXPECT_EQ(printed["results"].size(), 2u);
    EXPECT_EQ(printed["has_more"], true) << "still reported";
    EXPECT_TRUE(printed["next_cursor"].is_null());

    // No rows: going on would loop for ever.
    out.clear();
    // Takes over from the second reply of the sequence, which the first run left unused. Otherwise
    // two rows would come back instead of none.
    svc.on("POST", kQueryPath, page_reply(0, 0, true, "same"));
    ASSERT_TRUE(run(args));
    // One request from each run, so the empty page was not followed by another.
    EXPECT_EQ(bodies().size(), 2u);
    EXPECT_EQ(json::parse(out.text())["results"], json::array());
}

TEST_F(DatasourcesCommandTest, PlainAndTableOutput) {
    // Two rows meet the limit of 2, so paging ends there and the reply's cursor goes into the
    // message for the user.
    svc.on("POST", kQueryPath, page_reply(0, 2, true, "next"));
    auto args = query(2);
    ASSERT_TRUE(run(args));
    EXPECT_EQ(out.text(), "p0\trow 0\np1\trow 1\n") << "no header, tabs in cells become spaces";
    // The message goes to the error stream, so a program reading the rows never meets it.
    EXPECT_EQ(err.text(), "\nMore results available. Use --start-cursor next to continue.\n");

    // `true` makes the sink count as a terminal, which switches the same arguments from plain
    // lines to a table. The error stream is shared with the fixture's console, hence the clearing
    // before each run.
    output::StringSink tty(true);
    output::Console terminal{tty, err, false, env};
    LookupInputs on_terminal{terminal, tokens};
    err.clear();
    ASSERT_TRUE(run_with(on_terminal, args));
    // The table keeps the tab that plain output turned into a space.
    EXPECT_EQ(tty.text(), "ID  Name\np0  row\t0\np1  row\t1\n");

    svc.on("POST", kQueryPath, page_reply(0, 0, false, std::nullopt));
    tty.clear();
    err.clear();
    ASSERT_TRUE(run_with(on_terminal, args));
    EXPECT_EQ(tty.text(), "");
    EXPECT_EQ(err.text(), "No pages found in this data source.\n");
    out.clear();
    err.clear();
    ASSERT_TRUE(run(args));
    EXPECT_EQ(out.text() + err.text(), "") << "plain output of nothing is nothing";
}

TEST_F(DatasourcesCommandTest, FilterFromStdinAndItsErrorsAfterTheToken) {
    svc.on("POST", kQueryPath, page_reply(0, 0, false, std::nullopt));
    stdin_text = R"({"property":"Done","checkbox":{"equals":true}})";
    auto args = query();
    args.filter_file = "-";
    ASSERT_TRUE(run(args));
    EXPECT_EQ(bodies().at(0)["filter"], json::parse(stdin_text));

    // Only one filter source may be in force, so the stdin one is removed before the inline text
    // is set.
    args.filter_file.reset();
    args.filter = "{not json";
    env.unset("LUMORA_API_TOKEN");
    testing::TempDir home;
    // An empty home directory gives no stored token to fall back on once the variable is unset.
    env.set("LUMORA_HOME", home.path().string());
    auto no_token = run(args);
    ASSERT_FALSE(no_token);
    // The broken filter is already in place here, yet the missing token is what gets reported.
    // With the token back, the same arguments fail on the filter, which pins the order of the two
    // checks.
    EXPECT_EQ(no_token.error().kind(), CliError::Kind::Auth) << no_token.error().message();
    env.set("LUMORA_API_TOKEN", "tok");
    auto bad = run(args);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "Failed to parse --filter JSON");
}

TEST_F(DatasourcesCommandTest, FailuresGetTheirHintsAndPrintNothing) {
    svc.on_sequence("POST", kQueryPath,
                    {page_reply(0, 100, true, "c1"), page_reply(100, 100, true, "c2"),
                     Reply::json(R"({"code":"validation_error","message":"Could not find sort property Due"})", 400)});
    // 300 rows take three pages, so the failure comes after 200 rows have arrived. The empty
    // output below shows that rows are held back until the last page is in.
    auto args = query(300);
    auto failed = run(args);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().status(), 400);
    EXPECT_EQ(failed.error().hint(),
              "Sort property names are case-sensitive. Sorting by page ID is not supported — pass the exact property name "
              "from the data source.");
    EXPECT_EQ(out.text(), "");

    // Differs from kId in its first group and has no reply registered, so the lookup ends in a 404
    // before a query could matter.
    const std::string missing = "22222222-2222-3333-4444-555555555555";
    args.id = missing;
    auto not_found = run(args);
    ASSERT_FALSE(not_found);
    EXPECT_EQ(not_found.error().status(), 404);
    EXPECT_EQ(not_found.error().hint(), "Could not find a data source or database with ID `" + missing +
                                            "`. Check that the ID or URL points to a data source or database shared "
                                            "with your integration.");
}

TEST_F(DatasourcesCommandTest, ResolveInEveryMode) {
    svc.on("GET", "/v1/databases/db1", Reply::json(R"({"data_sources":[{"id":"ds-1","name":"Tasks\tA"}]})"));
    ResolveArgs args{.id = "db1", .lumora_version = "v"};
    ASSERT_TRUE(run(args));
    EXPECT_EQ(out.text(), "ds-1\tTasks A\n");
    EXPECT_EQ(err.text(), "");

    out.clear();
    args.json = true;
    ASSERT_TRUE(run(args));
    // `database_id` is not in the service's reply. It is the id the user gave, added to the
    // output, and the tab in the name stays as a JSON escape.
    EXPECT_EQ(out.text(), "{\n  \"data_sources\": [\n    {\n      \"id\": \"ds-1\",\n      \"name\": \"Tasks\\tA\"\n    }\n  ],\n"
                          "  \"database_id\": \"db1\"\n}\n");

    output::StringSink tty(true);
    output::Console terminal{tty, err, false, env};
    LookupInputs on_terminal{terminal, tokens};
    args.json = false;
    ASSERT_TRUE(run_with(on_terminal, args));
    // The first column is as wide as its 14-character header, so `ds-1` is followed by ten spaces
    // of padding and the two-space gap.
    EXPECT_EQ(tty.text(), "DATA SOURCE ID  NAME\nds-1            Tasks\tA\n");
    // Shown only on a terminal; the plain run above left the error stream empty.
    EXPECT_EQ(err.text(), "\nQuery this data source with: lmr datasources query ds-1\n");

    svc.on("GET", "/v1/databases/db1", Reply::json(R"({"data_sources":[]})"));
    tty.clear();
    err.clear();
    ASSERT_TRUE(run_with(on_terminal, args));
    EXPECT_EQ(tty.text(), "");
    EXPECT_EQ(err.text(), "Database db1 has no data sources.\n");
}

TEST_F(DatasourcesCommandTest, ResolveFailures) {
    ResolveArgs args{.id = "x y", .lumora_version = "v"};
    svc.on("GET", "/v1/databases/x y", Reply::json(R"({"message":"gone"})", 404));
    auto missing = run(args);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().hint(),
              "Could not find a database with ID `x y`. `lmr datasources resolve` takes a Lumora database ID. If `x y` "
              "is already a data source ID, query it directly with `lmr datasources query x y`.");

    // A 403 doesn't mean the database is missing, so the not-found hint would mislead and must be
    // absent.
    svc.on("GET", "/v1/databases/x y", Reply::json(R"({"message":"no"})", 403));
    EXPECT_FALSE(run(args).error().hint());

    args.id = "";
    // Taken before the run so that the equal count afterwards proves an empty id is refused
    // without any request being sent.
    std::size_t before = svc.requests().size();
    auto empty = run(args);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind(), CliError::Kind::Usage);
    EXPECT_EQ(empty.error().exit_code(), 2);
    EXPECT_EQ(svc.requests().size(), before);
}

// Calls the function directly to cover what the command runs don't: a hint already present is
// kept, and an error without an API status gets none. Message and status must survive when a hint
// is added.
TEST(DatabaseNotFoundHint, OnlyForAHintlessApi404) {
    auto hinted = add_database_not_found_hint(CliError::api_status("m", "own", 404), "x");
    EXPECT_EQ(hinted.hint(), "own");
    EXPECT_FALSE(add_database_not_found_hint(CliError::api_status("m", std::nullopt, 403), "x").hint());
    EXPECT_FALSE(add_database_not_found_hint(CliError::http("m", std::nullopt, Cause("c")), "x").hint());
    auto added = add_database_not_found_hint(CliError::api_status("m", std::nullopt, 404), "x");
    EXPECT_EQ(added.message(), "m");
    EXPECT_EQ(added.status(), 404);
}

}  // namespace
}  // namespace lmr::commands::datasources
