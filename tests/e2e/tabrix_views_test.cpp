// `lmr tabrix views` through the real binary against the fake service: what
// each command prints in the three output modes, the exact operation bodies
// with the generation read in the same command, the hints of failed changes,
// and the two lookups of a join target, which both reach their services even
// when one of them fails, directly and through a real proxy.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>

#include "fake_service.hpp"
#include "sandbox.hpp"
#include "tabrix_sandbox.hpp"
#include "terminal.hpp"
#include "tinyproxy.hpp"

namespace lmr::e2e {
namespace {

// Runs the real binary against one fake service and compares its output, exit code and recorded
// requests with exact texts. The fixture registers a single handler for the operation endpoint: it
// notes the type and raw body of an incoming operation, then answers from the hook or from the
// reply scripted for that type. A test scripts replies first, runs a command, and reads the
// recorded operations afterwards, clearing them between runs where it counts from zero. The join
// target tests add routes for the data source and database lookups, which the service logs itself.
// Handler and test share the script and the record under one mutex, so no test may hold it while a
// command runs.
constexpr const char* kWs = kTabrixWorkspace;
constexpr const char* kTarget = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
constexpr const char* kCollection = "99999999-8888-4777-8666-555555555555";
// This path and the next end in the same ID as kTarget, so the three have to change together or
// the lookups miss their scripted routes.
constexpr const char* kSourcePath = "/v1/data_sources/aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
constexpr const char* kDatabasePath = "/v1/databases/aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";

// The fields are picked for their edge cases. The name holds a JSON-escaped tab, which
// tab-separated output has to turn into a space to keep its columns apart. There is no title, so
// the modes show an empty field, null or "(untitled)". Generation 7 is the number that later
// changes must send back.
const std::string kView =
    R"({"id":"v1","tableId":"t1","name":"Open\ttasks","role":"custom","generation":7,"externalOwnerId":"o1",)"
    R"("queryAddressable":true,"sqlAddressable":false,"updatedAt":"2026-01-02T03:04:05Z"})";
// Built from kView, which has to stay above it: strings at namespace scope in one source file are
// initialized in order of definition. The first column has a physical name and no config, the
// second the reverse, so each leaves a different output field empty.
const std::string kViewGet = R"({"view":)" + kView +
                             R"(,"query":{"filter":{"and":[]},"sorts":[{"columnId":"c1","direction":"desc"}]},"columns":[)"
                             R"({"id":"c1","name":"Due","physicalName":"due","type":"date","source":"base","mutability":"read_write"},)"
                             R"({"id":"c2","name":"Owner","type":"relation","config":{"entity_type":"collection","id":"col-1"},)"
                             R"("source":"view_column","mutability":"read_only"}]})";
// The three columns of j1 cover a columnId, a propertyId and neither: the expected list is
// "x1,p2", with s3 left out. j2 points at a collection and has no columns, which gives an empty
// last field.
const std::string kJoins = R"({"view":)" + kView +
                           R"(,"joins":[{"id":"j1","leftColumnId":"c1","joinType":"left","source":{"type":"tabrix","tableId":"t2",)"
                           R"("rightColumnId":"r1"},"columns":[{"id":"s1","columnId":"x1"},{"id":"s2","propertyId":"p2"},{"id":"s3"}]},)"
                           R"({"id":"j2","leftColumnId":"c2","joinType":"left","source":{"type":"collection","collectionId":"ds1",)"
                           R"("rightPropertyId":"rp"},"columns":[]}]})";

// The body is kept as the raw text received, so comparing it also checks key order and spacing,
// which a parsed comparison would let through.
struct Sent {
    std::string type;
    std::string body;
};

class TabrixViews : public ::testing::Test {
protected:
    TabrixViews() {
        prepare_tabrix_sandbox(sandbox, svc);
        // The shared set-up does not set this one. The join tests script and count the /v1 lookups
        // on the same fake service.
        sandbox.env()["LUMORA_API_BASE_URL"] = svc.base_url();
        svc.on("POST", "/api/v3/tabrixCli", [this](const RecordedRequest& request) {
            std::string type = nlohmann::json::parse(request.body)["operation"]["type"];
            // A unique_lock rather than a lock_guard, because the hook is handed the lock and may
            // wait on a condition variable with it.
            std::unique_lock lock(mutex);
            // Recorded before an answer is chosen, so operations that are answered with an error,
            // or that nobody scripted, still show up in the test's list.
            sent.push_back({type, request.body});
            if (hook) {
                // An empty result from the hook means "not mine", and the scripted replies decide
                // as usual.
                if (auto hooked = hook(type, lock)) return *hooked;
            }
            auto found = replies.find(type);
            // An operation nobody scripted gets a 500, so a command that sends an unexpected one
            // fails visibly instead of passing on a default answer.
            return found == replies.end() ? Reply::json(R"({"message":"unscripted"})", 500) : found->second;
        });
    }

    // Scripting a type again replaces its earlier reply, which lets one test run the same command
    // against different answers.
    void on(const std::string& type, Reply reply) {
        std::lock_guard lock(mutex);
        replies[type] = std::move(reply);
    }
    // Returns a copy taken under the lock, so the caller can walk through it without holding up
    // the handler.
    std::vector<Sent> operations() {
        std::lock_guard lock(mutex);
        return sent;
    }
    // Takes no lock of its own: operations() does, and locking a std::mutex twice on one thread is
    // undefined and typically hangs.
    std::vector<std::string> types() {
        std::vector<std::string> out;
        for (const auto& s : operations()) out.push_back(s.type);
        return out;
    }
    // Clears the recorded operations only. The scripted replies stay, and so does the service's
    // own request log, which is why the data source lookups are counted by difference.
    void forget() {
        std::lock_guard lock(mutex);
        sent.clear();
    }

    // The arguments come by value, so adding the two leading words leaves the caller's case table
    // unchanged. Call this without holding the mutex: the handler needs it to answer while the
    // command runs.
    RunResult views(std::vector<std::string> args, RunOptions options = {}) {
        args.insert(args.begin(), {"tabrix", "views"});
        return sandbox.run(args, options);
    }

    FakeService svc;
    Sandbox sandbox;
    std::mutex mutex;
    std::map<std::string, Reply> replies;
    std::vector<Sent> sent;
    // Consulted before `replies`, with the lock held (and free to wait on it).
    std::function<std::optional<Reply>(const std::string& type, std::unique_lock<std::mutex>& lock)> hook;
};

TEST_F(TabrixViews, ListGetAndJoinsInEachMode) {
    on("listViews", Reply::json(R"({"views":[)" + kView + "]}"));
    on("getView", Reply::json(kViewGet));
    on("getViewJoins", Reply::json(kJoins));
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // In the tab-separated rows, two tabs in a row mark a missing value: after "Open tasks" it is
    // the absent title. The `get` row passes no mode flag and still expects tab-separated text,
    // because its output is captured and not a terminal.
    const Case cases[] = {
        {{"list", "t1", "--plain"}, "v1\tOpen tasks\t\tcustom\t7\tquery\t2026-01-02T03:04:05Z\n"},
        {{"ls", "t1", "--json"},
         "[\n  {\n    \"id\": \"v1\",\n    \"tableId\": \"t1\",\n    \"name\": \"Open\\ttasks\",\n    \"title\": null,\n    \"role\": \"custom\",\n"
         "    \"generation\": 7,\n    \"externalOwnerId\": \"o1\",\n    \"queryAddressable\": true,\n"
         "    \"sqlAddressable\": false,\n    \"updatedAt\": \"2026-01-02T03:04:05Z\"\n  }\n]\n"},
        {{"get", "v1"},
         "view\tv1\tt1\tOpen tasks\t\tcustom\t7\tquery\n"
         "column\tc1\tDue\tdue\tdate\tbase\tread_write\t\n"
         "column\tc2\tOwner\t\trelation\tview_column\tread_only\tcol-1\n"
         "query\t{\"filter\":{\"and\":[]},\"sorts\":[{\"columnId\":\"c1\",\"direction\":\"desc\"}]}\n"},
        {{"joins", "list", "v1", "--plain"}, "j1\ttabrix\tt2\tc1\tr1\tx1,p2\nj2\tcollection\tds1\tc2\trp\t\n"},
    };
    for (const auto& c : cases) {
        auto r = views(c.args);
        EXPECT_EQ(r.exit_code, 0) << c.args[0] << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.err, "") << c.args[0];
    }
    // One operation per row is expected, so the indexes below follow the order of the case table:
    // 0 is `list`, 2 is `get`, 3 is `joins list`. A row inserted earlier shifts them.
    auto bodies = operations();
    ASSERT_EQ(bodies.size(), 4u);
    EXPECT_EQ(bodies[0].body, R"({"operation":{"type":"listViews","tableId":"t1"}})");
    EXPECT_EQ(bodies[2].body, R"({"operation":{"type":"getView","viewId":"v1"}})");
    EXPECT_EQ(bodies[3].body, R"({"operation":{"type":"getViewJoins","viewId":"v1"}})");

    auto joins_json = views({"joins", "ls", "v1", "--json"});
    // The whole reply, an absent title written as null.
    auto expected_joins = nlohmann::json::parse(kJoins);
    expected_joins["view"]["title"] = nullptr;
    EXPECT_EQ(nlohmann::json::parse(joins_json.out), expected_joins);
    // The parsed comparison above ignores layout and key order. These first 12 characters show
    // that "view" comes first and that the indent is two spaces.
    EXPECT_EQ(joins_json.out.substr(0, 12), "{\n  \"view\": ");

    // On a terminal: label block, padded tables, the query indented.
    auto human = run_in_terminal(sandbox, {"tabrix", "views", "get", "v1"});
    EXPECT_EQ(human.exit_code, 0);
    // Unlike the tab-separated form, the label block keeps the real tab in the name. Table cells
    // are padded to the column width, the last column included, so the trailing spaces are part of
    // the expected text.
    EXPECT_EQ(human.out,
              "ID                 v1\n"
              "Table ID           t1\n"
              "Name               Open\ttasks\n"
              "Title              (untitled)\n"
              "Role               custom\n"
              "Generation         7\n"
              "Addressable        query\n"
              "Updated            2026-01-02T03:04:05Z\n"
              "\n"
              "COLUMN ID  NAME   PHYSICAL  TYPE      SOURCE       MUTABILITY  RELATED COLLECTION\n"
              "c1         Due    due       date      base         read_write                    \n"
              "c2         Owner            relation  view_column  read_only   col-1             \n"
              "\n"
              "Query\n"
              "{\n  \"filter\": {\n    \"and\": []\n  },\n  \"sorts\": [\n    {\n      \"columnId\": \"c1\",\n"
              "      \"direction\": \"desc\"\n    }\n  ]\n}\n");
    auto human_joins = run_in_terminal(sandbox, {"tabrix", "views", "joins", "list", "v1"});
    EXPECT_EQ(human_joins.out,
              "ID  SOURCE      TARGET  LEFT KEY  RIGHT KEY  PROPERTIES\n"
              "j1  tabrix      t2      c1        r1         x1,p2     \n"
              "j2  collection  ds1     c2        rp                   \n");
}

TEST_F(TabrixViews, NothingFoundSpeaksOnlyOnATerminal) {
    on("listViews", Reply::json(R"({"views":[]})"));
    on("getViewJoins", Reply::json(R"({"view":)" + kView + R"(,"joins":[]})"));
    // One row has no flag and the other asks for --plain; with captured output both must print
    // nothing on either stream and still exit with 0.
    for (const auto& args : std::vector<std::vector<std::string>>{{"list", "t1"}, {"joins", "list", "v1", "--plain"}}) {
        auto r = views(args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out + r.err, "") << args[0];
    }
    // JSON mode has to print an empty array even with no results, so that a script reading it
    // still gets a valid document.
    EXPECT_EQ(views({"list", "t1", "--json"}).out, "[]\n");
    EXPECT_EQ(run_in_terminal(sandbox, {"tabrix", "views", "list", "t1"}).out, "No TABRIX views found for this table.\n");
    EXPECT_EQ(run_in_terminal(sandbox, {"tabrix", "views", "joins", "list", "v1"}).out, "No saved joins found for this view.\n");
}

// The scripted changes answer with generations 8 and 9 while the view says 7. Finding 7 in every
// expected body therefore shows that the number comes from the read, not from an earlier change's
// reply.
TEST_F(TabrixViews, PropertyChangesCarryTheGenerationJustRead) {
    on("getView", Reply::json(kViewGet));
    on("addViewColumn", Reply::json(R"({"columnId":"c9","viewId":"v1","viewGeneration":8})"));
    on("removeViewColumn", Reply::json(R"({"columnId":"c2","viewId":"v1","viewGeneration":9})"));
    struct Case {
        std::vector<std::string> args;
        std::string body;
        std::string out;
    };
    // The first row also checks the clean-up of input: "  Owner " is sent as "Owner", and the type
    // array-relation as array_relation with the collection placed in its config. The text column
    // sends no config at all.
    const Case cases[] = {
        {{"properties", "create", "v1", "--name", "  Owner ", "--type", "array-relation", "--related-collection-id", kCollection,
          "--plain"},
         R"({"operation":{"type":"addViewColumn","viewId":"v1","expectedViewGeneration":7,"name":"Owner",)"
         R"("columnType":"array_relation","config":{"entity_type":"collection","id":")" +
             std::string(kCollection) + R"("}}})",
         "c9\n"},
        {{"properties", "create", "v1", "--name", "Note", "--type", "text", "--json"},
         R"({"operation":{"type":"addViewColumn","viewId":"v1","expectedViewGeneration":7,"name":"Note","columnType":"text"}})",
         "{\n  \"columnId\": \"c9\",\n  \"viewId\": \"v1\",\n  \"viewGeneration\": 8\n}\n"},
        {{"properties", "rm", "v1", "c2", "--yes"},
         R"({"operation":{"type":"removeViewColumn","viewId":"v1","columnId":"c2","expectedViewGeneration":7}})", "c2\n"},
    };
    for (const auto& c : cases) {
        forget();
        auto r = views(c.args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        auto sent_now = operations();
        // An ASSERT, since the next lines index both entries: the read has to come first, and the
        // change second.
        ASSERT_EQ(sent_now.size(), 2u);
        EXPECT_EQ(sent_now[0].body, R"({"operation":{"type":"getView","viewId":"v1"}})");
        EXPECT_EQ(sent_now[1].body, c.body);
    }
    // The related collection is offered by completion afterwards.
    auto cache = sandbox.read_file(sandbox.cache_dir() / "tabrix" / ("related-collections-prod-" + std::string(kWs) + ".json"));
    EXPECT_NE(cache.find(kCollection), std::string::npos);

    auto human = run_in_terminal(sandbox, {"tabrix", "views", "properties", "delete", "v1", "c2", "--yes"});
    EXPECT_EQ(human.out, "\u2714 View property deleted: c2\n");
}

TEST_F(TabrixViews, FailuresAndTheirHints) {
    // The recheck hints are expected after a 502 or 503, where the change may or may not have been
    // made. The 409 row expects none, as the service has clearly refused that change.
    const std::string view_recheck = "  hint: The outcome is unknown. Run `lmr tabrix views get v1` before retrying.\n";
    const std::string joins_recheck = "  hint: The outcome is unknown. Run `lmr tabrix views joins list v1 --json` before retrying.\n";
    const std::string detach_hint =
        "  hint: Detach may have stopped partway. Run `lmr tabrix views detach-data-source v1 --yes` again to finish.\n";
    struct Case {
        const char* what;
        std::map<std::string, Reply> script;
        std::vector<std::string> args;
        int exit_code;
        std::string err;
        std::vector<std::string> sent;
    };
    const std::vector<std::string> remove_join{"joins", "rm", "v1", "j1", "--yes"};
    // The exit codes fall into groups: 2 for arguments that cannot be used, 1 when a confirmation
    // cannot be asked, 4 for a refused token and 5 for other failures at the service. Rows with an
    // empty script and an empty operation list must stop before anything is sent.
    const Case cases[] = {
        {"change answered 503",
         {{"getView", Reply::json(kViewGet)}, {"removeViewColumn", Reply::json(R"({"message":"busy"})", 503)}},
         {"properties", "delete", "v1", "c2", "--yes"},
         5,
         "error: Failed to delete TABRIX view property: 503 Service Unavailable {\"message\":\"busy\"}\n" + view_recheck,
         {"getView", "removeViewColumn"}},
        {"change refused 409",
         {{"getView", Reply::json(kViewGet)}, {"addViewColumn", Reply::json(R"({"message":"stale generation"})", 409)}},
         {"properties", "create", "v1", "--name", "N", "--type", "text"},
         5,
         "error: Failed to create TABRIX view property: 409 Conflict {\"message\":\"stale generation\"}\n",
         {"getView", "addViewColumn"}},
        {"generation read fails",
         {{"getView", Reply::json(R"({"message":"down"})", 503)}},
         {"properties", "create", "v1", "--name", "N", "--type", "text"},
         5,
         "error: Failed to get TABRIX view: 503 Service Unavailable {\"message\":\"down\"}\n",
         {"getView"}},
        {"join removal answered 502",
         {{"getViewJoins", Reply::json(kJoins)}, {"removeViewJoin", Reply::json(R"({"message":"gateway"})", 502)}},
         remove_join,
         5,
         "error: Failed to delete TABRIX view join: 502 Bad Gateway {\"message\":\"gateway\"}\n" + joins_recheck,
         {"getViewJoins", "removeViewJoin"}},
        {"unauthorized",
         {{"getViewJoins", Reply::json(R"({"message":"no"})", 401)}},
         remove_join,
         4,
         "error: Failed to read TABRIX view joins: unauthorized\n  hint: run `lmr login` to authenticate\n",
         {"getViewJoins"}},
        {"detach answered 502",
         {{"detachViewDataSource", Reply::json(R"({"message":"gateway"})", 502)}},
         {"detach-data-source", "v1", "--yes"},
         5,
         "error: Failed to detach TABRIX view data source: 502 Bad Gateway {\"message\":\"gateway\"}\n" + detach_hint,
         {"detachViewDataSource"}},
        {"detach refused 403",
         {{"detachViewDataSource", Reply::json(R"({"message":"forbidden"})", 403)}},
         {"detach-data-source", "v1", "--yes"},
         5,
         "error: Failed to detach TABRIX view data source: 403 Forbidden {\"message\":\"forbidden\"}\n",
         {"detachViewDataSource"}},
        {"detach reply undecodable",
         {{"detachViewDataSource", Reply::json(R"({"status":"gone"})")}},
         {"detach-data-source", "v1", "--yes"},
         5,
         "error: Failed to parse Failed to detach TABRIX view data source\n",
         {"detachViewDataSource"}},
        {"relation without a collection", {}, {"properties", "create", "v1", "--name", "N", "--type", "relation"}, 2,
         "error: Relation columns require --related-collection-id.\n", {}},
        {"repeated projected property",
         {},
         {"joins", "create", "v1", "--target-id", kTarget, "--left-key", "L", "--right-key", "R", "--property", "p1", "--property",
          " p1 "},
         2,
         "error: Projected property IDs must be non-empty and unique.\n",
         {}},
        {"no terminal for the question", {}, {"joins", "delete", "v1", "j1", "--json"}, 1,
         "error: Cannot confirm view join deletion in a non-interactive environment.\n"
         "  hint: Use --yes to skip the confirmation prompt.\n",
         {}},
        {"no terminal for the detach question", {}, {"detach-data-source", "v1", "--plain"}, 1,
         "error: Cannot confirm detaching a view in a non-interactive environment.\n"
         "  hint: Use --yes to skip the confirmation prompt.\n",
         {}},
    };
    for (const auto& c : cases) {
        {
            // The whole map is replaced, so no reply of an earlier row can answer this one. The
            // block ends before forget(), which locks the same mutex.
            std::lock_guard lock(mutex);
            replies = c.script;
        }
        forget();
        auto r = views(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        // Compares order as well as content. When the generation read fails, the list must end
        // there, with no change sent after it.
        EXPECT_EQ(types(), c.sent) << c.what;
    }

    // A detach whose request never reaches a service may have stopped partway.
    RunOptions dead;
    // Overrides the fake's address for this run only, with a local port where no service is
    // expected to listen, so the failure is one of connection rather than an HTTP status.
    dead.env["LUMORA_BASE_URL"] = "http://127.0.0.1:1";
    auto unreachable = views({"detach-data-source", "v1", "--yes"}, dead);
    EXPECT_EQ(unreachable.exit_code, 5);
    // With no response there is no status to print, yet the hint is the same as after a 502.
    EXPECT_EQ(unreachable.err, "error: Failed to detach TABRIX view data source\n" + detach_hint);
}

TEST_F(TabrixViews, DetachAndJoinRemovalResults) {
    on("getViewJoins", Reply::json(kJoins));
    on("removeViewJoin", Reply::json(R"({"joinId":"j1","sourceType":"tabrix","viewId":"v1","viewGeneration":8})"));
    auto removed = views({"joins", "delete", "v1", "j1", "--yes", "--json"});
    EXPECT_EQ(removed.exit_code, 0) << removed.err;
    EXPECT_EQ(removed.out, "{\n  \"joinId\": \"j1\",\n  \"sourceType\": \"tabrix\",\n  \"viewId\": \"v1\",\n  \"viewGeneration\": 8\n}\n");
    // The 7 here comes from the view inside the getViewJoins reply; this test scripts no getView,
    // so a read through that operation would get a 500.
    EXPECT_EQ(operations().back().body, R"({"operation":{"type":"removeViewJoin","viewId":"v1","joinId":"j1","expectedViewGeneration":7}})");

    on("detachViewDataSource", Reply::json(R"({"status":"detached","viewId":"v1","syncId":"s1","collectionId":"ds1"})"));
    EXPECT_EQ(views({"detach-data-source", "v1", "--yes"}).out, "detached\tds1\n");
    // Detaching carries no expected generation, unlike the property and join changes.
    EXPECT_EQ(operations().back().body, R"({"operation":{"type":"detachViewDataSource","viewId":"v1"}})");
    EXPECT_EQ(views({"detach-data-source", "v1", "--yes", "--json"}).out,
              "{\n  \"status\": \"detached\",\n  \"viewId\": \"v1\",\n  \"syncId\": \"s1\",\n  \"collectionId\": \"ds1\"\n}\n");
    EXPECT_EQ(run_in_terminal(sandbox, {"tabrix", "views", "detach-data-source", "v1", "--yes"}).out,
              "\u2714 View detached. Database data source ds1 is now editable.\n");
    // This reply has no collectionId, so the tab-separated line is the status alone, without a
    // second field.
    on("detachViewDataSource", Reply::json(R"({"status":"alreadyDetached","viewId":"v1"})"));
    EXPECT_EQ(views({"detach-data-source", "v1", "--yes"}).out, "alreadyDetached\n");
    EXPECT_EQ(run_in_terminal(sandbox, {"tabrix", "views", "detach-data-source", "v1", "--yes"}).out,
              "\u2714 View v1 is already detached.\n");
}

// The two lookups of --target-id: Tabrix's table schema and the public
// API's data source (then database).
class JoinTargets : public TabrixViews {
protected:
    // The base fixture is built first, so on() already works here. Only the steps after the
    // lookups are scripted; each test supplies the lookup answers itself.
    JoinTargets() {
        on("getViewJoins", Reply::json(kJoins));
        on("addViewJoin", Reply::json(R"({"joinId":"j9","sourceType":"tabrix","viewId":"v1","viewGeneration":8})"));
        on("updateViewJoin", Reply::json(R"({"joinId":"j1","sourceType":"collection","viewId":"v1","viewGeneration":8})"));
    }

    // The tail goes right after the view ID, where `update` takes the join ID. The first property
    // is padded with spaces on purpose: the sent source must hold "p1".
    std::vector<std::string> join_args(std::string verb, std::vector<std::string> tail = {}) {
        std::vector<std::string> args{"joins", std::move(verb), "v1"};
        args.insert(args.end(), tail.begin(), tail.end());
        for (const char* a : {"--target-id", kTarget, "--left-key", "L", "--right-key", "R", "--property", " p1 ", "--property", "p2",
                              "--lumora-version", "2026-03-11", "--plain"}) {
            args.push_back(a);
        }
        return args;
    }

    // How many requests each probe sent, and whether the data-source probe
    // carried the public API's headers.
    std::size_t table_probes() {
        // Each comparison adds 0 or 1, so this counts the table lookups since the last forget().
        std::size_t n = 0;
        for (const auto& t : types()) n += t == "getTableSchema";
        return n;
    }
    // Counts over the whole test, because the service's log is not cleared. Callers that run
    // several commands have to subtract an earlier count.
    std::size_t source_probes() { return svc.requests_to(kSourcePath).size(); }
};

// The table's ID here is t2, not kTarget. The join expected from it still names kTarget, so the ID
// given on the command line is what must be sent.
const std::string kSchema = R"({"table":{"id":"t2","name":"n","title":"T","physicalName":"p","status":"active",)"
                            R"("updatedAt":"u"},"columns":[],"uniqueConstraints":[]})";
const std::string kNotFound = R"({"object":"error","status":404,"code":"object_not_found","message":"missing"})";

TEST_F(JoinTargets, TheDecisionNeedsBothProbes) {
    const std::string both = "error: Join target `" + std::string(kTarget) +
                             "` matches both an TABRIX table and a Lumora data source.\n"
                             "  hint: Pass an ID that identifies exactly one join target.\n";
    const std::string neither = "error: Could not find join target `" + std::string(kTarget) +
                                "`.\n  hint: Pass an TABRIX table ID, Lumora database ID, data source ID, or Lumora database "
                                "link that is accessible in this workspace.\n";
    struct Case {
        const char* what;
        Reply table;
        Reply source;
        Reply database;
        int exit_code;
        // Standard output when the row expects exit code 0, standard error otherwise.
        std::string out_or_err;
        std::string source_json;  // the `source` sent, when the join was made
    };
    // A 404 counts as "not there" and lets the other lookup decide, while a 500 ends the command
    // even though the data source was found. In the second row both ID lookups miss, and the
    // database's single data source, kCollection, takes the place of the target. The key names
    // differ by kind: rightColumnId and selectedColumnIds for a table, rightPropertyId and
    // selectedPropertyIds for a collection.
    const Case cases[] = {
        {"a table only", Reply::json(kSchema), Reply::json(kNotFound, 404), Reply::json(kNotFound, 404), 0, "j9\n",
         R"({"type":"tabrix","tableId":")" + std::string(kTarget) + R"(","rightColumnId":"R","selectedColumnIds":["p1","p2"]})"},
        {"a database with one data source", Reply::json(R"({"message":"no table"})", 404), Reply::json(kNotFound, 404),
         Reply::json(R"({"data_sources":[{"id":")" + std::string(kCollection) + R"(","name":"Tasks"}]})"), 0, "j9\n",
         R"({"type":"collection","collectionId":")" + std::string(kCollection) +
             R"(","rightPropertyId":"R","selectedPropertyIds":["p1","p2"]})"},
        {"both", Reply::json(kSchema), Reply::json(R"({"object":"data_source"})"), Reply::json(kNotFound, 404), 5, both, ""},
        {"neither", Reply::json(R"({"message":"no table"})", 404), Reply::json(kNotFound, 404), Reply::json(kNotFound, 404), 5,
         neither, ""},
        {"the table probe fails", Reply::json(R"({"message":"down"})", 500), Reply::json(R"({"object":"data_source"})"),
         Reply::json(kNotFound, 404), 5, "error: Failed to get TABRIX table schema: 500 Internal Server Error {\"message\":\"down\"}\n", ""},
        {"a database with two data sources", Reply::json(R"({"message":"no table"})", 404), Reply::json(kNotFound, 404),
         Reply::json(R"({"data_sources":[{"id":"d1","name":"A"},{"id":"d2","name":"B"}]})"), 1,
         "error: Database `" + std::string(kTarget) + "` has 2 data sources: A (d1), B (d2).\n"
         "  hint: Retry with one of the data source IDs.\n",
         ""},
    };
    for (const auto& c : cases) {
        on("getTableSchema", c.table);
        svc.on("GET", kSourcePath, c.source);
        svc.on("GET", kDatabasePath, c.database);
        svc.on("GET", "/v1/data_sources/" + std::string(kCollection), Reply::json(R"({"object":"data_source"})"));
        forget();
        const std::size_t probes_before = source_probes();
        auto r = views(join_args("create"));
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what << ": " << r.err;
        EXPECT_EQ(c.exit_code == 0 ? r.out : r.err, c.out_or_err) << c.what;
        // Both probes were sent, whatever the first answer said.
        EXPECT_EQ(table_probes(), 1u) << c.what;
        EXPECT_EQ(source_probes() - probes_before, 1u) << c.what;
        auto sent_now = operations();
        if (c.exit_code == 0) {
            // The table lookup, the read of the generation and the change, in that order. The
            // first is covered by the table_probes() check above.
            ASSERT_EQ(sent_now.size(), 3u) << c.what;
            EXPECT_EQ(sent_now[1].type, "getViewJoins");
            EXPECT_EQ(sent_now[2].body, R"({"operation":{"type":"addViewJoin","viewId":"v1","leftColumnId":"L",)"
                                        R"("expectedViewGeneration":7,"source":)" +
                                            c.source_json + "}}")
                << c.what;
        } else {
            // Only the table lookup was sent: without a single clear target, neither the
            // generation read nor the change may follow.
            EXPECT_EQ(sent_now.size(), 1u) << c.what;
        }
    }
    auto probe = svc.requests_to(kSourcePath).back();
    EXPECT_EQ(probe.header("authorization"), "Bearer tok-1");
    EXPECT_EQ(probe.header("lumora-version"), "2026-03-11");
}

TEST_F(JoinTargets, TheProbesAreInFlightTogether) {
    // The table probe is answered only once the data-source probe has
    // arrived: a program that waited for one lookup before starting the
    // other would see the table probe time out here.
    std::condition_variable arrived;
    bool source_seen = false;
    bool table_waited_for_source = false;
    svc.on("GET", kSourcePath, [&](const RecordedRequest&) {
        {
            // The flag is set under the mutex that the waiting hook uses, so the wake-up cannot
            // slip in between its check and its wait.
            std::lock_guard lock(mutex);
            source_seen = true;
        }
        arrived.notify_all();
        return Reply::json(kNotFound, 404);
    });
    svc.on("GET", kDatabasePath, Reply::json(kNotFound, 404));
    hook = [&](const std::string& type, std::unique_lock<std::mutex>& lock) -> std::optional<Reply> {
        if (type != "getTableSchema") return std::nullopt;
        // Waiting releases the fixture's mutex, which the data source handler needs to set the
        // flag. If the data source request came first, the predicate is already true and this
        // returns at once; after five seconds without it, the result is false.
        table_waited_for_source = arrived.wait_for(lock, std::chrono::seconds(5), [&] { return source_seen; });
        return Reply::json(kSchema);
    };
    auto r = views(join_args("create"));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Exit code 0 would not prove this alone, since the hook answers with the schema even after
    // its wait has timed out.
    EXPECT_TRUE(table_waited_for_source);
    // The hook refers to local variables of this test, so it is removed, under the lock, before
    // they go out of scope.
    std::lock_guard lock(mutex);
    hook = nullptr;
}

TEST_F(JoinTargets, UpdateSendsTheJoinIdSecondAndTheWholeSource) {
    on("getTableSchema", Reply::json(R"({"message":"no table"})", 404));
    // The data source answers directly under the target's own ID, so no database route is
    // scripted, and the body below must carry kTarget as the collection.
    svc.on("GET", kSourcePath, Reply::json(R"({"object":"data_source"})"));
    auto r = views(join_args("update", {"j1"}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "j1\n");
    EXPECT_EQ(operations().back().body,
              R"({"operation":{"type":"updateViewJoin","viewId":"v1","joinId":"j1","leftColumnId":"L","expectedViewGeneration":7,)"
              R"("source":{"type":"collection","collectionId":")" +
                  std::string(kTarget) + R"(","rightPropertyId":"R","selectedPropertyIds":["p1","p2"]}}})");
}

TEST_F(JoinTargets, BothProbesGoThroughARealProxy) {
    TinyProxy proxy;
    // The failing table lookup ends the command after the two lookups, so exactly one request per
    // path is expected below. The data source request must be there all the same.
    on("getTableSchema", Reply::json(R"({"message":"down"})", 500));
    svc.on("GET", kSourcePath, Reply::json(R"({"object":"data_source"})"));
    RunOptions proxied;
    proxied.env["HTTP_PROXY"] = proxy.url();
    auto r = views(join_args("create"), proxied);
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_EQ(r.err, "error: Failed to get TABRIX table schema: 500 Internal Server Error {\"message\":\"down\"}\n");
    auto schema = svc.requests_to("/api/v3/tabrixCli");
    ASSERT_EQ(schema.size(), 1u);
    auto source = svc.requests_to(kSourcePath);
    ASSERT_EQ(source.size(), 1u);
    // The proxy announces itself on both requests it forwarded.
    EXPECT_NE(schema[0].header("via").value_or("").find("tinyproxy"), std::string::npos);
    // A missing header becomes an empty string, so a request that bypassed the proxy fails this
    // check instead of throwing.
    EXPECT_NE(source[0].header("via").value_or("").find("tinyproxy"), std::string::npos);
}

}  // namespace
}  // namespace lmr::e2e
