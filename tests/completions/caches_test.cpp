// The completion ID caches and the completers that read them, over a real
// LUMORA_HOME in a temporary directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "completions/completers.hpp"
#include "completions/id_caches.hpp"
#include "records/value_access.hpp"
#include "support/compact_values.hpp"

namespace lmr::completions {
namespace {

namespace fs = std::filesystem;
using config::Environment;
using Ids = std::vector<std::string>;

constexpr const char* kWorker = "aaaaaaaa-0000-0000-0000-000000000001";

// Gives each test its own LUMORA_HOME, so the cache functions work on real files that the test can
// plant with write and inspect with read. The directory is removed with everything in it when the
// test ends.
class Caches : public testing::Test {
protected:
    // The process ID keeps test processes running at the same time apart, and the counter keeps
    // the tests of one process apart.
    Caches() : home_(fs::temp_directory_path() / ("lmr-caches-" + std::to_string(::getpid()) + "-" + std::to_string(++count_))) {
        fs::create_directories(home_);
        env_.set("LUMORA_HOME", home_.string());
    }
    ~Caches() override { fs::remove_all(home_); }

    void write(const fs::path& relative, const std::string& text) {
        fs::create_directories((home_ / relative).parent_path());
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the next call reads it. Earlier content is replaced.
        std::ofstream(home_ / relative) << text;
    }
    // A missing file reads as an empty string, which differs from the "[]" of a cached empty list.
    std::string read(const fs::path& relative) {
        std::ifstream in(home_ / relative);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // The last word is the one being completed, so words must not be empty. home_ also goes into
    // the context as the directory in which the data completer looks for files.
    std::vector<cli::Candidate> complete(const cli::Completer& completer, std::vector<std::string> words) {
        cli::CompletionContext context{words, env_, home_};
        return completer(context, words.back());
    }

    // Builds a run with just the ID fields set, the ones these tests depend on.
    static records::WorkflowRun run(std::string id, std::string latest, std::optional<std::string> attempt = std::nullopt) {
        records::WorkflowRun r;
        r.run_id = std::move(id);
        r.latest_attempt_run_id = std::move(latest);
        r.attempt_run_id = std::move(attempt);
        return r;
    }

    fs::path home_;
    MapEnv env_;
    static inline int count_ = 0;
};

TEST_F(Caches, RunAndAttemptListsPutTheNewestFirst) {
    cache_listed_run_ids(env_, Environment::Prod, kWorker, {run("r1", "a1"), run("r2", "a2")});
    // The new listing goes in front of the cached one and an ID already known moves up instead of
    // repeating: r3, r1 before r1, r2 gives r3, r1, r2.
    cache_listed_run_ids(env_, Environment::Prod, kWorker, {run("r3", "a3"), run("r1", "a1")});
    EXPECT_EQ(read(std::string("cache/apps/workflow-run-ids-prod-") + kWorker + ".json"), R"(["r3","r1","r2"])");

    records::WorkflowRunAttempt a1, a2, a3;
    a1.attempt_run_id = "A1";
    a2.attempt_run_id = "A2";
    a3.attempt_run_id = "A3";
    // Attempts are stored in the reverse of the order given, so A3 comes first, whereas runs keep
    // the order of their listing.
    cache_listed_attempt_ids(env_, Environment::Prod, kWorker, {a1, a2, a3});
    EXPECT_EQ(load_app_ids(env_, AppsIdKind::WorkflowAttemptRunIds, Environment::Prod, kWorker), (Ids{"A3", "A2", "A1"}));
    // The same ID passed in both places yields one entry at the front.
    cache_run_attempt_id(env_, Environment::Prod, kWorker, "A9", "A9");
    EXPECT_EQ(load_app_ids(env_, AppsIdKind::WorkflowAttemptRunIds, Environment::Prod, kWorker), (Ids{"A9", "A3", "A2", "A1"}));

    std::vector<records::WorkflowRun> many;
    // The list is cut at 200 from the back: n200 to n249 are dropped, and so are the older r3, r1
    // and r2.
    for (int i = 0; i < 250; ++i) many.push_back(run("n" + std::to_string(i), "x"));
    cache_listed_run_ids(env_, Environment::Prod, kWorker, many);
    Ids kept = load_app_ids(env_, AppsIdKind::WorkflowRunIds, Environment::Prod, kWorker);
    ASSERT_EQ(kept.size(), 200u);
    EXPECT_EQ(kept.front(), "n0");
    EXPECT_EQ(kept.back(), "n199");

    // Another environment is another file.
    EXPECT_EQ(load_app_ids(env_, AppsIdKind::WorkflowRunIds, Environment::Dev, kWorker), Ids{});
}

TEST_F(Caches, WorkflowKeysAndRelatedCollectionsAreSortedSets) {
    records::WorkflowCapabilitySummary plain, manual;
    // Having a schema at all marks a workflow as manual; an empty object is enough.
    manual.manual_input_schema = records::value_from_text("{}");
    cache_workflow_keys_from_list(env_, Environment::Dev, kWorker, {{"b", plain}, {"a", manual}, {"b", plain}});
    EXPECT_EQ(load_app_ids(env_, AppsIdKind::WorkflowKeys, Environment::Dev, kWorker), (Ids{"a", "b"}));
    EXPECT_EQ(load_app_ids(env_, AppsIdKind::ManualWorkflowKeys, Environment::Dev, kWorker), Ids{"a"});
    // The lists are replaced, not merged. The fetched worker has no manual workflow, so the
    // earlier "a" must vanish and the file holds an empty list.
    cache_workflow_keys_from_get(env_, Environment::Dev, kWorker, {{"c", plain}});
    EXPECT_EQ(read(std::string("cache/apps/manual-workflow-keys-dev-") + kWorker + ".json"), "[]");

    // Related collections, by contrast, are merged with what the file holds: c and a plus the new
    // b, written sorted. The text column has no related ID and adds nothing.
    write("cache/tabrix/related-collections-prod-ws1.json", R"(["c","a"])");
    records::SchemaColumn relation, text;
    relation.config.id = "b";
    update_related_collections_cache(env_, Environment::Prod, "ws1", {relation, text});
    EXPECT_EQ(read("cache/tabrix/related-collections-prod-ws1.json"), R"(["a","b","c"])");
    // An unreadable file is replaced by the next merge.
    write("cache/tabrix/related-collections-prod-ws1.json", "{oops");
    add_related_collection_id(env_, Environment::Prod, "ws1", "z");
    EXPECT_EQ(read_related_collections_cache(env_, Environment::Prod, "ws1"), Ids{"z"});
}

TEST_F(Caches, IdsThatCouldLeaveTheCacheDirectoryAreSkipped) {
    // The explicit length 3 keeps the zero byte inside the string; without it the constructor
    // would stop there and pass the harmless "a".
    for (const std::string& bad : Ids{"", "../../escape", "a/b", "a\\b", std::string("a\0b", 3), ".."}) {
        EXPECT_EQ(tabrix_tables_cache_path(env_, bad), std::nullopt) << bad;
        save_tabrix_tables_cache(env_, bad, {});
        write_app_ids(env_, AppsIdKind::WorkflowKeys, Environment::Prod, bad, {"k"});
        EXPECT_EQ(load_app_ids(env_, AppsIdKind::WorkflowKeys, Environment::Prod, bad), Ids{});
    }
    // The writes above return nothing to check, so the proof is that not even the cache directory
    // was created.
    EXPECT_FALSE(fs::exists(home_ / "cache"));
    EXPECT_FALSE(fs::exists(home_.parent_path() / "escape.json"));
    // Dots are allowed inside a key, although ".." as a whole is refused.
    EXPECT_TRUE(is_safe_cache_key("ws.1-a_b"));
}

TEST_F(Caches, UnresolvableCacheDirectoryIsSilent) {
    // Directories below LUMORA_HOME are created on demand, but LUMORA_HOME itself is not: when it
    // is missing, the write is dropped and the read gives an empty list.
    env_.set("LUMORA_HOME", (home_ / "missing").string());
    cache_app_id(env_, AppsIdKind::WorkflowRunIds, Environment::Prod, kWorker, "r1");
    EXPECT_EQ(load_app_ids(env_, AppsIdKind::WorkflowRunIds, Environment::Prod, kWorker), Ids{});
    EXPECT_FALSE(fs::exists(home_ / "missing"));
}

// The completer goes from the environment on the line to that environment's default workspace in
// config.json, and from there to the workspace's table cache.
TEST_F(Caches, TableIdCompleterFollowsTheLinesEnvironment) {
    write("config.json", R"({"version":"1","defaultWorkspaceIds":{"stg":"ws-stg","prod":"ws-prod"}})");
    write("cache/tabrix/tables-ws-stg.json",
          R"([{"id":"tbl_1","name":"orders","title":"Orders","physicalName":"t1","description":null,"status":"active",)"
          R"("rowCountEstimate":3,"updatedAt":"2024-01-01"},{"id":"TBL_2","name":"b","title":"B","physicalName":"t2",)"
          R"("description":"d","status":"archived","rowCountEstimate":null,"updatedAt":"2024-01-01"}])");
    write("cache/tabrix/tables-ws-prod.json", "[]");
    // The environment is matched regardless of case and by its long name, but the prefix is not:
    // "tbl" leaves out TBL_2. The table's title becomes the help text.
    EXPECT_EQ(complete(complete_tabrix_table_ids, {"lmr", "tabrix", "rows", "get", "--env=STAGING", "tbl"}),
              (std::vector<cli::Candidate>{{"tbl_1", "Orders"}}));
    // The separate word wins although --env=prod comes later. Two results can come only from the
    // stg file, as the prod list is empty; the archived table is offered too.
    EXPECT_EQ(complete(complete_tabrix_table_ids, {"lmr", "--env", "stg", "--env=prod", ""}).size(), 2u);
    // An unknown environment gives no candidates instead of falling back to a default one.
    EXPECT_EQ(complete(complete_tabrix_table_ids, {"lmr", "--env", "nowhere", ""}), std::vector<cli::Candidate>{});
    write("cache/tabrix/tables-ws-prod.json", "not json");
    EXPECT_EQ(complete(complete_tabrix_table_ids, {"lmr", ""}), std::vector<cli::Candidate>{});
}

TEST_F(Caches, AppCompletersReadTheAppConfig) {
    // The first raw string ends just after an opening quote and the last one begins with the
    // closing quote, so the worker ID lands between them as a JSON string.
    write("app.json", std::string(R"({"version":"1","environment":"dev","workerId":")") + kWorker + R"("})");
    write_app_ids(env_, AppsIdKind::WorkflowRunIds, Environment::Dev, kWorker, {"run-1", "run-2", "other"});
    const std::string app = "--apps-config-file=" + (home_ / "app.json").string();
    auto runs = complete(app_ids_completer(AppsIdKind::WorkflowRunIds), {"lmr", "apps", app, "runs", "get", "run"});
    EXPECT_EQ(runs, (std::vector<cli::Candidate>{{"run-1", ""}, {"run-2", ""}}));
    // The line's --env wins over the app config's environment.
    EXPECT_EQ(complete(app_ids_completer(AppsIdKind::WorkflowRunIds), {"lmr", app, "--env", "prod", ""}),
              std::vector<cli::Candidate>{});
    // Without an app config and without --worker-id there is no worker.
    EXPECT_EQ(complete(app_ids_completer(AppsIdKind::WorkflowRunIds), {"lmr", "--apps-config-file", "/nonexistent/app.json", ""}),
              std::vector<cli::Candidate>{});
    // With both the environment and the worker on the line, the missing config file does no harm.
    EXPECT_EQ(complete(app_ids_completer(AppsIdKind::WorkflowRunIds),
                       {"lmr", "--apps-config-file", "/nonexistent/app.json", "--env", "dev", "--worker-id", kWorker, "o"}),
              (std::vector<cli::Candidate>{{"other", ""}}));
}

TEST_F(Caches, DataSourceCompleterOffersStdinAndFiles) {
    // A file name starting with a hyphen shares the prefix "@-" with the word for standard input,
    // so both must be offered for it.
    write("-dash.json", "{}");
    write("body.json", "{}");
    auto values = [&](std::string word) {
        std::vector<std::string> out;
        for (auto& c : complete(complete_api_data_source, {"lmr", "api", "/v1/pages", "--data", word})) out.push_back(c.value + "|" + c.help);
        return out;
    };
    EXPECT_EQ(values("@"), (Ids{"@-|stdio", "@-dash.json|", "@body.json|"}));
    EXPECT_EQ(values("@b"), Ids{"@body.json|"});
    EXPECT_EQ(values("@-"), (Ids{"@-|stdio", "@-dash.json|"}));
    // Without the leading @ the word is not a file reference, so nothing is offered.
    EXPECT_EQ(values("x"), Ids{});
}

TEST(FindOptionValue, SeparateWordWinsOverEqualsForm) {
    std::vector<std::string> words{"lmr", "--env=stg", "x", "--env", "dev", "--", "--worker-id"};
    // The form --env=stg stands first, yet the separate word decides.
    EXPECT_EQ(find_option_value(words, "--env"), "dev");
    // The option stands behind "--" and has no word after it, so no value is found.
    EXPECT_EQ(find_option_value(words, "--worker-id"), std::nullopt);
    std::vector<std::string> equals{"lmr", "--env=stg"};
    EXPECT_EQ(find_option_value(equals, "--env"), "stg");
    // The name must match up to the equals sign; a mere prefix of --env does not count.
    EXPECT_EQ(find_option_value(equals, "--en"), std::nullopt);
}

}  // namespace
}  // namespace lmr::completions
