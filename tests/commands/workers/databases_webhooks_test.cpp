// `workers databases` and `workers webhooks` in process against the fake
// service: outputs in each mode, confirmations, conflict hints and the
// webhook-key cache.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/workers/databases/command.hpp"
#include "commands/workers/webhooks/command.hpp"
#include "completions/id_caches.hpp"
#include "fake_service.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::workers {
namespace {

constexpr char kWorker[] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
// Passed where a database is expected. The fixture answers its database lookup with 404, so the
// commands use it as a data source ID directly.
constexpr char kDataSource[] = "11111111-2222-3333-4444-555555555555";

// The fixture's own console writes to sinks that are not terminals, so it shows the tab-separated
// output and refuses to ask questions. Terminal below gives the readable form and can confirm.
class DatabasesAndWebhooks : public ::testing::Test {
protected:
    DatabasesAndWebhooks() {
        env.set("LUMORA_HOME", home.path().string());
        env.set("LUMORA_BASE_URL", svc.base_url());
        env.set("LUMORA_API_BASE_URL", svc.base_url());
        env.set("LUMORA_API_VERSION", "2025-09-03");
        env.set("LUMORA_API_TOKEN", "tok");
        env.set("LUMORA_WORKSPACE_ID", "ws-1");
        env.set("NO_COLOR", "1");
        // No test here writes this file, so each run has to name its worker through worker_id.
        context.project_file = home.path() / "workers.json";
        // An ID the public API does not know as a database is a data source.
        svc.on("GET", std::string("/v1/databases/") + kDataSource, e2e::Reply::json(R"({"object":"error"})", 404));
    }

    // A console whose standard error (and input) is a terminal.
    struct Terminal {
        // The members below are initialised in declaration order: the sinks must come before the
        // console that takes them, and the console before the context. The environment is the
        // fixture's, so settings are shared with it.
        explicit Terminal(MapEnv& env) : console{out, err, true, env} {}
        output::StringSink out{true};
        output::StringSink err{true};
        output::Console console;
        CommandContext context{console};
    };

    // The index counts the requests to that path since the test began, and the default 0 is the
    // first one, not the latest. at() throws when there are fewer, so a request that was never
    // sent fails the test.
    std::string body_of(const std::string& path, std::size_t i = 0) { return svc.requests_to(path).at(i).body; }

    e2e::FakeService svc;
    testing::TempDir home;
    MapEnv env;
    output::StringSink out, err;
    // Takes out, err and env, so it has to stay below them, and context below it.
    output::Console console{out, err, false, env};
    CommandContext context{console};
};

// Covers one reply in each output mode, then the narrowest table and the empty list. The sinks
// keep their text between runs, hence a new Terminal for each table and the clear() calls.
TEST_F(DatabasesAndWebhooks, ListInEachMode) {
    // The second entry has no collectionId, and each mode shows that in its own way: "(not
    // attached)" in the table, an empty last column in the plain lines, null in JSON.
    svc.on("POST", "/api/v3/workersListDatabases",
           e2e::Reply::json(std::string(R"({"databases":[{"key":"tasks","type":"managed","collectionId":")") + kDataSource +
                            R"(","primaryKeyProperty":"ID"},{"key":"ab","type":"managed"}]})"));
    Terminal tty(env);
    ASSERT_TRUE(run_workers_databases_list(tty.context, {.worker_id = kWorker}));
    // Columns are as wide as their longest cell plus two spaces. "tasks" makes the first 5 + 2 = 7
    // wide, so four spaces follow KEY, and "managed" makes the second 7 + 2 = 9, so five follow
    // TYPE.
    EXPECT_EQ(tty.out.text(), std::string("KEY    TYPE     DATABASE\n") + "tasks  managed  " + svc.base_url() + "/ds/" +
                                  kDataSource + "\nab     managed  (not attached)\n");
    EXPECT_EQ(body_of("/api/v3/workersListDatabases"), std::string(R"({"workerId":")") + kWorker + "\"}");

    ASSERT_TRUE(run_workers_databases_list(context, {.worker_id = kWorker}));
    // The row without a database still ends in a tab, which keeps three fields on every line for
    // scripts that split on tabs.
    EXPECT_EQ(out.text(), std::string("tasks\tmanaged\t") + kDataSource + "\nab\tmanaged\t\n");
    out.clear();
    // With both flags set, JSON wins over plain.
    ASSERT_TRUE(run_workers_databases_list(context, {.worker_id = kWorker, .json = true, .plain = true}));
    // Parsed values are compared here, so key order plays no part. A missing primaryKeyProperty is
    // left out of its entry, while a missing collectionId is written as null.
    EXPECT_EQ(nlohmann::json::parse(out.text()),
              nlohmann::json::parse(std::string(R"([{"key":"tasks","type":"managed","primaryKeyProperty":"ID","collectionId":")") +
                                    kDataSource + R"("},{"key":"ab","type":"managed","collectionId":null}])"));
    // Parsing hides the order of keys, so the text itself is checked: primaryKeyProperty comes
    // right after type.
    EXPECT_TRUE(out.text().starts_with("[\n  {\n    \"key\": \"tasks\",\n    \"type\": \"managed\",\n    \"primaryKeyProperty\""));

    svc.on("POST", "/api/v3/workersListDatabases", e2e::Reply::json(R"({"databases":[{"key":"k","type":"attached"}]})"));
    Terminal wide(env);
    ASSERT_TRUE(run_workers_databases_list(wide.context, {.worker_id = kWorker}));
    // The header sets the least width: "k" is padded to the 3 letters of KEY plus two spaces.
    EXPECT_EQ(wide.out.text(), "KEY  TYPE      DATABASE\nk    attached  (not attached)\n") << "three wide at least; eight for attached";

    svc.on("POST", "/api/v3/workersListDatabases", e2e::Reply::json(R"({"databases":[]})"));
    Terminal empty(env);
    ASSERT_TRUE(run_workers_databases_list(empty.context, {.worker_id = kWorker}));
    EXPECT_EQ(empty.out.text(), "");
    // The notice goes to standard error, so standard output has no table header and no text at
    // all.
    EXPECT_EQ(empty.err.text(), "No databases declared for this worker.\n");
    out.clear();
    ASSERT_TRUE(run_workers_databases_list(context, {.worker_id = kWorker, .json = true}));
    // JSON callers get an empty array instead of the notice, so the output can still be parsed.
    EXPECT_EQ(out.text(), "[]\n");
}

TEST_F(DatabasesAndWebhooks, AttachWarnsAndNeedsConfirmation) {
    svc.on("POST", "/api/v3/workersAttachDatabase", e2e::Reply::json(R"({"collectionId":"c-9"})"));
    // There is neither a terminal to ask on nor --yes, so the command refuses. The warning is
    // printed before that, which the check of err below relies on.
    auto refused = run_workers_databases_attach(context, {.database_key = "tasks", .database = kDataSource, .worker_id = kWorker});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Attaching database 'tasks' requires confirmation.");
    EXPECT_EQ(refused.error().hint(), "Use --yes to attach without confirmation in a non-interactive environment.");
    EXPECT_EQ(refused.error().exit_code(), 1);
    EXPECT_EQ(err.text(), std::string("warning: This overwrites data in an existing Lumora database.\n") + "  Worker " +
                              kWorker +
                              " takes control of it as 'tasks'.\n"
                              "  Every column the manifest declares is added and locked read-only in Lumora.\n"
                              "  The sync then owns the rows: rows whose primary key the worker also produces\n"
                              "  are overwritten, and in replace mode, the default, rows it does not produce\n"
                              "  are deleted.\n"
                              "  `lmr workers databases detach tasks` releases the database, but\n"
                              "  overwritten and deleted rows are not restored.\n");
    EXPECT_TRUE(svc.requests_to("/api/v3/workersAttachDatabase").empty());

    Terminal tty(env);
    std::string question;
    // Stands in for the prompt: it records the question for the check below and answers no.
    tty.context.confirm = [&](const platform::ConfirmPrompt& p) -> Step<bool> {
        question = p.prompt;
        return false;
    };
    // Declining is a normal outcome and not an error, so the run succeeds although nothing was
    // sent.
    ASSERT_TRUE(run_workers_databases_attach(tty.context, {.database_key = "tasks", .database = kDataSource, .worker_id = kWorker}));
    EXPECT_EQ(question, std::string("Attach data source ") + kDataSource + " to worker " + kWorker + " as 'tasks'?");
    EXPECT_TRUE(svc.requests_to("/api/v3/workersAttachDatabase").empty()) << "a no changes nothing";

    // The warning from the refused run is still in this shared sink and would break the check for
    // silence after --yes.
    err.clear();
    ASSERT_TRUE(run_workers_databases_attach(context, {.database_key = "tasks", .database = kDataSource, .worker_id = kWorker,
                                                       .yes = true, .plain = true}));
    // "c-9" comes from the service's reply, not from the data source that was passed in. The JSON
    // and terminal forms below show the reply's ID too.
    EXPECT_EQ(out.text(), "tasks\tc-9\n");
    EXPECT_EQ(err.text(), "") << "--yes: no warning, no question";
    // Index 0 is right here because the refused and the declined run sent nothing, so this is the
    // first attach request of the test.
    EXPECT_EQ(body_of("/api/v3/workersAttachDatabase"),
              std::string(R"({"workerId":")") + kWorker + R"(","databaseKey":"tasks","collectionId":")" + kDataSource + "\"}");

    out.clear();
    ASSERT_TRUE(run_workers_databases_attach(context, {.database_key = "tasks", .database = kDataSource, .worker_id = kWorker,
                                                       .yes = true, .json = true}));
    EXPECT_EQ(out.text(), "{\n  \"databaseKey\": \"tasks\",\n  \"collectionId\": \"c-9\"\n}\n");

    Terminal human(env);
    ASSERT_TRUE(run_workers_databases_attach(human.context, {.database_key = "tasks", .database = kDataSource,
                                                             .worker_id = kWorker, .yes = true}));
    // On a terminal the result, link included, goes to standard error and leaves standard output
    // empty.
    EXPECT_EQ(human.out.text(), "");
    EXPECT_EQ(human.err.text(), "✔ Database 'tasks' attached\ndatabase: " + svc.base_url() + "/ds/c-9\n");
}

TEST_F(DatabasesAndWebhooks, AttachResolvesADatabaseAndExplainsConflicts) {
    const std::string database = "22222222-2222-3333-4444-555555555555";
    // Unlike kDataSource, this ID is known as a database. Its reply lists one data source, whose
    // ID the attach request must use.
    svc.on("GET", "/v1/databases/" + database,
           e2e::Reply::json(std::string(R"({"object":"database","data_sources":[{"id":")") + kDataSource + R"(","name":"T"}]})"));
    // Each row is status, service message and expected hint. The 404 hint names the resolved data
    // source, not the database ID that was typed. A 409 gets a hint when its message is about a
    // changed binding, and otherwise none.
    const std::vector<std::tuple<int, std::string, std::optional<std::string>>> cases = {
        {404, "not found", "Check that `" + std::string(kDataSource) +
                               "` is a database in this workspace and that the worker and database share the same workspace."},
        {409, "Binding was modified while attaching", "Run the attach command again."},
        {409, "other conflict", std::nullopt},
    };
    for (const auto& [status, message, hint] : cases) {
        // Registering the same path again replaces the reply of the previous row.
        svc.on("POST", "/api/v3/workersAttachDatabase",
               e2e::Reply::json(R"({"message":")" + message + R"(","code":"c"})", status));
        auto failed = run_workers_databases_attach(context, {.database_key = "k", .database = database, .worker_id = kWorker,
                                                             .yes = true});
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().exit_code(), 5);
        // Looks for the service's message as a part of the text, so wording around it does not
        // matter.
        EXPECT_NE(failed.error().message().find(message), std::string::npos) << failed.error().message();
        EXPECT_EQ(failed.error().hint(), hint) << status << " " << message;
    }
    // Checks the request of the first row. The rows differ in the reply alone, so one check is
    // enough.
    EXPECT_NE(body_of("/api/v3/workersAttachDatabase").find(std::string("\"collectionId\":\"") + kDataSource),
              std::string::npos)
        << "the database's one data source is sent";
}

TEST_F(DatabasesAndWebhooks, DetachByKeyOrDataSource) {
    // The reply leaves out databaseKey, so the command must name the database by what the user
    // passed, and released is false, which changes the success message.
    svc.on("POST", "/api/v3/workersDetachDatabase",
           e2e::Reply::json(std::string(R"({"collectionId":")") + kDataSource + R"(","released":false})"));
    auto refused = run_workers_databases_detach(context, {.database_key = "tasks", .worker_id = kWorker});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Detaching database 'tasks' requires confirmation.");
    // Attaching prints a warning before it refuses; detaching leaves the data in place and prints
    // none.
    EXPECT_EQ(err.text(), "") << "nothing is printed before the refusal";

    // Naming the data source instead of the key puts collectionId in the request and leaves
    // databaseKey out.
    ASSERT_TRUE(run_workers_databases_detach(context, {.data_source = kDataSource, .worker_id = kWorker, .yes = true, .plain = true}));
    EXPECT_EQ(body_of("/api/v3/workersDetachDatabase"),
              std::string(R"({"workerId":")") + kWorker + R"(","collectionId":")" + kDataSource + "\"}");
    // The ID appears twice: first in place of the key that the reply lacks, then as the
    // collection. The last field is the released flag.
    EXPECT_EQ(out.text(), std::string(kDataSource) + "\t" + kDataSource + "\tfalse\n") << "the argument names it";

    Terminal tty(env);
    std::string question;
    tty.context.confirm = [&](const platform::ConfirmPrompt& p) -> Step<bool> {
        question = p.prompt;
        return true;
    };
    ASSERT_TRUE(run_workers_databases_detach(tty.context, {.database_key = "tasks", .worker_id = kWorker}));
    EXPECT_EQ(question, std::string("Detach database 'tasks' from worker ") + kWorker +
                            "? The database and its data stay in place.");
    // Index 1 is the second request. The refused run sent none and the plain run sent index 0.
    EXPECT_EQ(body_of("/api/v3/workersDetachDatabase", 1), std::string(R"({"workerId":")") + kWorker + R"(","databaseKey":"tasks"})");
    // With released false, the message adds that the database was already gone. The name comes
    // from the key argument, as the reply has none.
    EXPECT_EQ(tty.err.text(), "✔ Database 'tasks' detached; database was already trashed or deleted\n");

    // Here the reply names a key that differs from the argument. The output shows "served" and not
    // "tasks", so a key from the service takes precedence.
    svc.on("POST", "/api/v3/workersDetachDatabase",
           e2e::Reply::json(R"({"databaseKey":"served","collectionId":"c","released":true})"));
    out.clear();
    ASSERT_TRUE(run_workers_databases_detach(context, {.database_key = "tasks", .worker_id = kWorker, .yes = true, .json = true}));
    EXPECT_EQ(out.text(), "{\n  \"databaseKey\": \"served\",\n  \"collectionId\": \"c\",\n  \"released\": true\n}\n");

    // This 409 means that the binding changed in the meantime. The command does not try again by
    // itself but fails with a hint to rerun it.
    svc.on("POST", "/api/v3/workersDetachDatabase",
           e2e::Reply::json(R"({"message":"DynamoConditionalCheckError: stale","code":"conflict"})", 409));
    auto raced = run_workers_databases_detach(context, {.database_key = "tasks", .worker_id = kWorker, .yes = true});
    ASSERT_FALSE(raced);
    EXPECT_EQ(raced.error().hint(),
              "The database binding changed while this command was running. Run the detach command again.");
}

// Covers a webhook with two URLs, one with none and an entry of another kind. The quote inside the
// first unique ID is there to check that the debug output escapes it.
constexpr char kCapabilities[] = R"({"capabilities":[
  {"_tag":"webhook","key":"hook","webhookUrls":["https://h/1","https://h/2"],"state":{"uniqueWebhookIds":["u\"1","u2"]}},
  {"_tag":"webhook","key":"bare"},
  {"_tag":"sync","key":"s"}]})";

TEST_F(DatabasesAndWebhooks, WebhooksListJoinsTheWorkerNameAndCachesKeys) {
    svc.on("POST", "/api/v3/workersListCapabilities", e2e::Reply::json(kCapabilities));
    svc.on("POST", "/api/v3/workersGetWorker",
           e2e::Reply::json(std::string(R"({"worker":{"workerId":")") + kWorker +
                            R"(","name":"Mail","spaceId":"ws-1","createdAt":"a","updatedAt":"b"}})"));
    Terminal tty(env);
    tty.context.verbose = true;
    ASSERT_TRUE(run_workers_webhooks_list(tty.context, {.worker_id = kWorker}));
    // The first of the two URLs is shown. "bare" has no URL and gets no line, and the sync entry
    // is not a webhook.
    EXPECT_EQ(tty.out.text(), std::string("Webhook URLs for Mail (") + kWorker + "):\n  hook → https://h/1\n");
    const std::string& log = tty.err.text();
    // Searches for this block inside the log, since other debug lines may surround it. "bare" is
    // logged with 0 entries although the list itself passes over it.
    EXPECT_NE(log.find("[debug] capability hook webhookUrls (2 entries):\n"
                       "[debug]   [0] https://h/1 <- picked by webhook_url()\n"
                       "[debug]   [1] https://h/2\n"
                       "[debug]   uniqueWebhookIds: [\"u\\\"1\", \"u2\"]\n"
                       "[debug] capability bare webhookUrls (0 entries):\n"),
              std::string::npos)
        << log;
    // The cache takes in each webhook key, including "bare", which the list does not show, and
    // returns them sorted. The sync key "s" must not get in.
    EXPECT_EQ(completions::load_cached_webhook_keys(env, config::Environment::Prod, kWorker),
              (std::vector<std::string>{"bare", "hook"}));

    // The worker lookup failing only takes the name away.
    svc.on("POST", "/api/v3/workersGetWorker", e2e::Reply::json(R"({"message":"gone"})", 404));
    // The JSON form has no field for the worker's name, so the failed lookup does not change its
    // shape.
    ASSERT_TRUE(run_workers_webhooks_list(context, {.worker_id = kWorker, .json = true}));
    EXPECT_EQ(nlohmann::json::parse(out.text()),
              nlohmann::json::parse(std::string(R"([{"key":"hook","url":"https://h/1","worker_id":")") + kWorker +
                                    R"(","workspace_id":"ws-1"}])"));
    out.clear();
    ASSERT_TRUE(run_workers_webhooks_list(context, {.worker_id = kWorker}));
    // Plain lines start with the worker ID, so they do not depend on the name lookup either.
    EXPECT_EQ(out.text(), std::string(kWorker) + "\thook\thttps://h/1\n");

    svc.on("POST", "/api/v3/workersListCapabilities", e2e::Reply::json(R"({"capabilities":[]})"));
    Terminal none(env);
    ASSERT_TRUE(run_workers_webhooks_list(none.context, {.worker_id = kWorker}));
    EXPECT_EQ(none.err.text(), "No webhook capabilities found for this worker.\n");
    out.clear();
    ASSERT_TRUE(run_workers_webhooks_list(context, {.worker_id = kWorker, .json = true}));
    EXPECT_EQ(out.text(), "[]\n");

    svc.on("POST", "/api/v3/workersListCapabilities", e2e::Reply::json(R"({"message":"down"})", 500));
    // Without the capabilities there is nothing to list, so this failure ends the command, unlike
    // a failed worker lookup.
    EXPECT_FALSE(run_workers_webhooks_list(context, {.worker_id = kWorker}));
}

TEST_F(DatabasesAndWebhooks, VerificationSwitchesAndRemembersTheKey) {
    // The reply names "zeta" while the command asks for "beta". The output and the cache below
    // must use the key from the arguments.
    svc.on("POST", "/api/v3/workersUpdateWebhookSyncVerificationEnabled",
           e2e::Reply::json(R"({"capability":{"_tag":"webhook","key":"zeta"}})"));
    // Fills the cache first, with keys on either side of "beta", to show that the new key is
    // merged in at its sorted place and the old ones stay.
    completions::save_cached_webhook_keys(env, config::Environment::Prod, kWorker, {"alpha", "omega"});
    // The last argument is the wanted state: false turns verification off and goes into the
    // request as "enabled".
    ASSERT_TRUE(run_workers_webhook_verification(context, {.key = "beta", .worker_id = kWorker, .json = true}, false));
    EXPECT_EQ(out.text(), "{\n  \"key\": \"beta\",\n  \"sync_verification_enabled\": false\n}\n");
    EXPECT_EQ(body_of("/api/v3/workersUpdateWebhookSyncVerificationEnabled"),
              std::string(R"({"workerId":")") + kWorker + R"(","capabilityKey":"beta","enabled":false})");
    EXPECT_EQ(completions::load_cached_webhook_keys(env, config::Environment::Prod, kWorker),
              (std::vector<std::string>{"alpha", "beta", "omega"}));

    Terminal tty(env);
    ASSERT_TRUE(run_workers_webhook_verification(tty.context, {.key = "beta", .worker_id = kWorker}, true));
    EXPECT_EQ(tty.err.text(), "✔ Enabled synchronous verification for webhook 'beta'\n");

    // The request succeeds over HTTP, but a reply without a capability does not confirm the
    // change, so the command reports a parse failure instead of success.
    svc.on("POST", "/api/v3/workersUpdateWebhookSyncVerificationEnabled", e2e::Reply::json("{}"));
    auto unreadable = run_workers_webhook_verification(context, {.key = "beta", .worker_id = kWorker}, true);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().message(), "Failed to parse webhook verification response");
    EXPECT_EQ(unreadable.error().exit_code(), 5);
}

}  // namespace
}  // namespace lmr::commands::workers
