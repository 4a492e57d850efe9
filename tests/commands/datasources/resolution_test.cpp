// Data-source resolution against the fake service in-process: the request
// order, the fallback to the database, and which error wins.
#include "commands/datasources/resolution.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fake_service.hpp"
#include "output/console.hpp"
#include "support/compact_values.hpp"
#include "support/raw_http_server.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::datasources {
namespace {

using e2e::Reply;

// The smallest API description from which a version can be read: the enum under lumoraVersion. Its
// date differs from the other versions used here, so the header a request carries shows which
// source supplied it.
const std::string kSpec = R"({"components":{"parameters":{"lumoraVersion":{"schema":{"enum":["2030-01-01"]}}}},"paths":{}})";

// Members are built in the order they are declared, and that order is needed: env takes the URL of
// svc and the path of home, while console, tokens and http take env, and inputs takes console and
// tokens. Moving env above svc or home would read objects that do not exist yet.
class ResolutionTest : public ::testing::Test {
protected:
    e2e::FakeService svc;
    testing::TempDir home;
    output::StringSink out;
    output::StringSink err;
    // The API and the docs URL both lead to the fake service, so a version lookup would show up in
    // its request list too. LUMORA_HOME points to the temporary directory, which keeps the user's
    // own settings out of the test.
    MapEnv env{{"LUMORA_API_TOKEN", "tok-1"},
               {"LUMORA_API_BASE_URL", svc.base_url()},
               {"LUMORA_API_DOCS_BASE_URL", svc.base_url()},
               {"LUMORA_HOME", home.path().string()}};
    output::Console console{out, err, false, env};
    config::TokenStore tokens{env};
    api::HttpClient http = api::HttpClient::build(env);
    LookupInputs inputs{console, tokens};
    // With a version given, no lookup is needed, so the request lists below hold only the
    // data-source and database requests.
    std::optional<std::string> version = std::string("2026-03-11");

    // Requests since the start of the test, oldest first, as "GET /path". The local list hides the
    // sink of the same name.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : svc.requests()) out.push_back(r.method + " " + r.path);
        return out;
    }
};

TEST_F(ResolutionTest, ADataSourceIdTakesOneRequest) {
    svc.on("GET", "/v1/data_sources/ds1", Reply::json(R"({"object":"data_source"})"));
    auto resolved = resolve_data_source(inputs, version, http, "ds1");
    ASSERT_TRUE(resolved) << resolved.error().message();
    EXPECT_EQ(resolved->id, "ds1");
    // The reply that proved the ID is handed on with its bytes unchanged, so the caller need not
    // fetch the data source again.
    EXPECT_EQ(resolved->reply.bytes().value(), R"({"object":"data_source"})");
    EXPECT_EQ(paths(), std::vector<std::string>{"GET /v1/data_sources/ds1"});
    auto sent = svc.requests().at(0);
    EXPECT_EQ(sent.header("authorization"), "Bearer tok-1");
    EXPECT_EQ(sent.header("lumora-version"), "2026-03-11");
}

TEST_F(ResolutionTest, ADatabaseWithOneDataSourceFallsBackInThreeRequests) {
    svc.on("GET", "/v1/data_sources/db1", Reply::json(R"({"code":"object_not_found","message":"nope"})", 404));
    svc.on("GET", "/v1/databases/db1", Reply::json(R"({"data_sources":[{"id":"ds9","name":"Tasks"}]})"));
    svc.on("GET", "/v1/data_sources/ds9", Reply::json(R"({"id":"ds9"})"));
    // The 404 for db1 as a data source leads to the database, whose single entry names ds9, and
    // ds9 is then fetched for its reply. The result therefore carries ds9, not the ID that was
    // passed in.
    auto resolved = resolve_data_source(inputs, version, http, "db1");
    ASSERT_TRUE(resolved) << resolved.error().message();
    EXPECT_EQ(resolved->id, "ds9");
    EXPECT_EQ(resolved->reply.bytes().value(), R"({"id":"ds9"})");
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /v1/data_sources/db1", "GET /v1/databases/db1",
                                                 "GET /v1/data_sources/ds9"}));
}

TEST_F(ResolutionTest, WhenNeitherExistsTheFirstNotFoundErrorWins) {
    svc.on("GET", "/v1/data_sources/x", Reply::json(R"({"code":"object_not_found","message":"first"})", 404));
    svc.on("GET", "/v1/databases/x", Reply::json(R"({"code":"object_not_found","message":"second"})", 404));
    // Both lookups answer 404. The database's error is dropped and the data source's is returned,
    // which the two different messages make visible.
    auto resolved = resolve_data_source(inputs, version, http, "x");
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().status(), 404);
    EXPECT_NE(resolved.error().message().find("first"), std::string::npos) << resolved.error().message();
    EXPECT_EQ(paths().size(), 2u);
}

TEST_F(ResolutionTest, OtherFailuresEndTheLookup) {
    // A 500 on the data source: the database is never asked.
    svc.on("GET", "/v1/data_sources/a", Reply::json(R"({"message":"boom"})", 500));
    auto first = resolve_data_source(inputs, version, http, "a");
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().status(), 500);
    // A single request shows that the fallback is tied to the 404 and not to failure in general.
    EXPECT_EQ(paths().size(), 1u);

    // A 403 on the database after the data source's 404: the 403 is returned.
    svc.on("GET", "/v1/data_sources/b", Reply::json("{}", 404));
    svc.on("GET", "/v1/databases/b", Reply::json(R"({"message":"forbidden"})", 403));
    auto second = resolve_data_source(inputs, version, http, "b");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().status(), 403);
}

TEST_F(ResolutionTest, DatabaseOutcomes) {
    struct Case {
        std::string reply;
        std::string message;
        std::string hint;
    };
    const Case cases[] = {
        {R"({"data_sources":[]})", "Database `d` has no data sources.", "Open the database in Lumora and confirm it contains a table."},
        {R"({"other":1})", "Database `d` has no data sources.", "Open the database in Lumora and confirm it contains a table."},
        {R"({"data_sources":{"id":"x"}})", "Database `d` has no data sources.", "Open the database in Lumora and confirm it contains a table."},
        {R"({"data_sources":[{"id":"x","name":"A"},{"id":"y","name":"B\u001b[2J"}]})",
         "Database `d` has 2 data sources: A (x), B[2J (y).", "Retry with one of the data source IDs."},
    };
    for (const auto& c : cases) {
        // Registering the path again replaces its reply, so each pass sees its own case.
        svc.on("GET", "/v1/databases/d", Reply::json(c.reply));
        auto id = resolve_database_data_source(inputs, version, "d");
        ASSERT_FALSE(id) << c.reply;
        EXPECT_EQ(id.error().kind(), CliError::Kind::User);
        EXPECT_EQ(id.error().message(), c.message);
        EXPECT_EQ(id.error().hint(), c.hint);
    }
    svc.on("GET", "/v1/databases/d", Reply::json(R"({"data_sources":[{"name":"only"}]})"));
    EXPECT_EQ(resolve_database_data_source(inputs, version, "d").value(), "") << "an entry without an ID gives the empty ID";
}

TEST_F(ResolutionTest, AnUnknownDatabaseIsTakenAsADataSourceId) {
    svc.on("GET", "/v1/databases/ds5", Reply::json("{}", 404));
    // This lookup asks for the database first, and a 404 returns the given ID as it stands. No
    // request checks that a data source of that ID exists, so an unknown ID only shows up when it
    // is used later.
    EXPECT_EQ(resolve_database_data_source(inputs, version, "ds5").value(), "ds5");
    EXPECT_EQ(paths(), std::vector<std::string>{"GET /v1/databases/ds5"});
}

TEST_F(ResolutionTest, AnEmptyVersionVariableCountsAsUnset) {
    // With no version argument the variable comes next, and the published API description last.
    // The empty variable must fall through to that last source instead of sending an empty header.
    env.set("LUMORA_API_VERSION", "");
    svc.on("GET", "/openapi.json", Reply::json(kSpec));
    svc.on("GET", "/v1/databases/d", Reply::json(R"({"data_sources":[{"id":"ds","name":"n"}]})"));
    EXPECT_EQ(resolve_database_data_source(inputs, std::nullopt, "d").value(), "ds");
    EXPECT_EQ(svc.requests_to("/v1/databases/d").at(0).header("lumora-version"), "2030-01-01");

    env.set("LUMORA_API_VERSION", "2025-01-01");
    ASSERT_TRUE(resolve_database_data_source(inputs, std::nullopt, "d"));
    // Index 1 is the second request to this path. The variable, now filled, wins over the
    // description that is still being served.
    EXPECT_EQ(svc.requests_to("/v1/databases/d").at(1).header("lumora-version"), "2025-01-01");
}

TEST_F(ResolutionTest, IdsGoIntoThePathAsOneEscapedSegment) {
    testing::RawHttpServer raw;
    // The URL is changed after http was built and still takes effect, because it is read from env
    // at the time of the request. The docs URL keeps pointing to svc.
    env.set("LUMORA_API_BASE_URL", raw.base_url());
    // Slash, question mark, equals sign, hash and percent become %2F, %3F, %3D, %23 and %25, while
    // dots stay. Without this the ID could climb to another path or start a query.
    auto entries = fetch_database_data_sources(inputs, version, http, "a/../pages?x=1#f%");
    ASSERT_TRUE(entries) << entries.error().message();
    // For the fetch, a reply without entries is a success with an empty list; turning that into an
    // error is left to the resolving call.
    EXPECT_TRUE(entries->empty());
    EXPECT_TRUE(raw.request().starts_with("GET /v1/databases/a%2F..%2Fpages%3Fx%3D1%23f%25 HTTP/1.1\r\n")) << raw.request();

    // Escaping cannot help these: an empty segment or a dot segment would change which path is
    // addressed. They are refused as a usage error before anything is sent.
    for (std::string id : {"", ".", ".."}) {
        auto refused = resolve_data_source(inputs, std::nullopt, http, id);
        ASSERT_FALSE(refused) << id;
        EXPECT_EQ(refused.error().kind(), CliError::Kind::Usage) << id;
        auto database = fetch_database_data_sources(inputs, std::nullopt, http, id);
        EXPECT_EQ(database.error().kind(), CliError::Kind::Usage) << id;
    }
    // A null version would normally cause a request for the API description, and svc still serves
    // the docs URL, so its empty list proves that the ID is checked first.
    EXPECT_TRUE(paths().empty()) << "nothing sent for an unusable ID, not even the version lookup";
}

TEST(DataSourceEntry, ReadsStringMembersOnly) {
    // The parsed value lives only until the return expression ends, so the entry has to be read
    // within it.
    auto entry = [](std::string_view text) { return read_data_source_entry(records::value_from_text(text).root()); };
    EXPECT_EQ(entry(R"({"id":"a"})"), (DataSourceEntry{"a", ""}));
    // A number is not turned into text: the ID 7 reads as empty, while the name beside it is kept.
    // Input that is no object gives an entry with both members empty.
    EXPECT_EQ(entry(R"({"id":7,"name":"n","x":1})"), (DataSourceEntry{"", "n"}));
    EXPECT_EQ(entry(R"("text")"), (DataSourceEntry{}));
    EXPECT_EQ(entry("null"), (DataSourceEntry{}));
}

}  // namespace
}  // namespace lmr::commands::datasources
