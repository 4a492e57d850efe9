// `workers customblocks dev` and `sample` in process, with stub runners
// (shell scripts written here) first on PATH and the fake service: the
// runner and its arguments, exit codes passed on, the converter's answers,
// and every way the sample file is planned and written.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "commands/workers/custom_block/dev.hpp"
#include "commands/workers/custom_block/sample.hpp"
#include "commands/workers/custom_block/sample_write.hpp"
#include "error/report.hpp"
#include "fake_service.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::workers {
namespace {

namespace fs = std::filesystem;
using e2e::Reply;
using nlohmann::json;

constexpr char kPackage[] = "@vodevodo/ravuda-vevuru-rav-ezuvo";
constexpr char kDataSource[] = "11111111-2222-3333-4444-555555555555";
// Differs from kDataSource so that a test can tell the id it asked for from the data source that
// id leads to.
constexpr char kDatabase[] = "99999999-2222-3333-4444-555555555555";

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened reads as an
// empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The process's PATH and working directory for one test, given back after.
class ProcessSurroundings {
public:
    ProcessSurroundings(const std::string& path, const fs::path& cwd) : old_cwd_(fs::current_path()) {
        const char* old = std::getenv("PATH");
        // The text is copied before setenv, which may invalidate the pointer that getenv returned.
        old_path_ = old ? old : "";
        ::setenv("PATH", path.c_str(), 1);
        fs::current_path(cwd);
    }
    // PATH and the working directory belong to the whole process, so tests that use this class
    // must not overlap in one process.
    ~ProcessSurroundings() {
        ::setenv("PATH", old_path_.c_str(), 1);
        fs::current_path(old_cwd_);
    }

private:
    std::string old_path_;
    fs::path old_cwd_;
};

// PATH holds the test's own `bin` directory and nothing else, so a runner exists just when a test
// has written a stub for it, and a runner installed on the machine is not picked up. Stub bodies
// therefore call programs outside the shell by full path, such as `/bin/cat`.
class CustomBlockRunners : public ::testing::Test {
protected:
    CustomBlockRunners() : surroundings((tmp.path() / "bin").string(), tmp.mkdir("work")) {
        tmp.mkdir("bin");
        env.set("LUMORA_HOME", tmp.mkdir("home").string());
        env.set("LUMORA_API_BASE_URL", svc.base_url());
        env.set("LUMORA_API_TOKEN", "tok");
        env.set("NO_COLOR", "1");
    }

    // A runner that records its arguments (one a line) and its working
    // directory, then runs `body`.
    void stub(const std::string& name, const std::string& body) {
        // printf repeats its format for each argument, so `a b` passed as one argument stays on
        // one line. Both logs are truncated on each run and describe the last one. The body comes
        // last so that its exit status becomes the script's.
        auto script = tmp.write("bin/" + name, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + log().string() +
                                                   "'\npwd > '" + (tmp.path() / "cwd.log").string() + "'\n" + body + "\n");
        // The script is started as a program through its `#!` line, so it needs the execute bit.
        fs::permissions(script, fs::perms::owner_all);
    }
    fs::path log() const { return tmp.path() / "args.log"; }
    fs::path work() const { return tmp.path() / "work"; }

    // The order of these members matters. `surroundings` is built from `tmp`, and it is destroyed
    // first, so the process has left the working directory before the temporary tree goes away.
    // The console likewise needs the sinks and `env` declared before it.
    testing::TempDir tmp;
    ProcessSurroundings surroundings;
    e2e::FakeService svc;
    MapEnv env;
    output::StringSink out, err;
    output::Console console{out, err, false, env};
    CommandContext context{console};
};

// Both runners are present, so the choice depends on the project and not on what is installed: npx
// with `--yes` by default, `pnpm dlx` once a `pnpm-lock.yaml` is there.
TEST_F(CustomBlockRunners, DevShellRunsThroughTheProjectsRunner) {
    stub("npx", "exit 0");
    stub("pnpm", "exit 0");
    auto project = tmp.mkdir("work/project");
    // The relative path is taken from the working directory, while the message and the runner's
    // own directory show it in full. The message prints `a b` without quotes; the log shows that
    // it arrived as a single argument.
    ASSERT_TRUE(run_custom_block_dev(context, {.path = "project", .port = 4000, .passthrough = {"a b", "--verbose"}}));
    EXPECT_EQ(err.text(), "Running npx --yes " + std::string(kPackage) + " --port 4000 a b --verbose in " + project.string() + "\n");
    EXPECT_EQ(read_file(log()), "--yes\n" + std::string(kPackage) + "\n--port\n4000\na b\n--verbose\n");
    EXPECT_EQ(read_file(tmp.path() / "cwd.log"), project.string() + "\n");

    // Without a path: the current directory, and no " in …".
    tmp.write("work/pnpm-lock.yaml", "lockfileVersion: '9.0'\n");
    err.clear();
    // With no port given, `--port` is left out altogether.
    ASSERT_TRUE(run_custom_block_dev(context, {}));
    EXPECT_EQ(err.text(), "Running pnpm dlx " + std::string(kPackage) + "\n");
    EXPECT_EQ(read_file(tmp.path() / "cwd.log"), work().string() + "\n");
}

TEST_F(CustomBlockRunners, DevShellExitCodesPassOnWithoutAReport) {
    struct Case {
        std::string body;
        int code;
    };
    // `$$` is the stub's own process id, so the second stub ends by SIGTERM. A death by signal is
    // passed on the way a shell does it, as 128 plus the signal number, here 143.
    for (const auto& c : {Case{"exit 3", 3}, Case{"kill -TERM $$", 128 + 15}}) {
        stub("npx", c.body);
        auto ran = run_custom_block_dev(context, {});
        ASSERT_FALSE(ran) << c.body;
        EXPECT_EQ(ran.error().exit_code(), c.code);
        err.clear();
        report_error(console, ran.error(), true);
        EXPECT_EQ(err.text(), "") << "the shell has had its say";
    }
}

// No stub is written here, so `bin` is empty. The first three cases still report the directory,
// which shows that the path is checked before the runner is looked for.
TEST_F(CustomBlockRunners, DevShellRefusals) {
    auto file = tmp.write("work/file.txt", "x");
    struct Case {
        std::optional<fs::path> path;
        std::string message;
        std::optional<std::string> hint;
        int code;
    };
    // `file.txt/x` passes through a regular file, so resolving it fails with an error other than
    // "not found" and gets the general message with code 1. In this table a hint of `nullopt`
    // means that the hint is not compared.
    const std::vector<Case> cases = {
        {"missing", "Worker directory not found: missing", "Provide a valid path to a worker directory.", 5},
        {"file.txt", "Path is not a directory: " + file.string(), "Provide a path to a worker directory, not a file.", 5},
        {"file.txt/x", "Failed to resolve worker directory file.txt/x", std::nullopt, 1},
        {std::nullopt, "Could not find npx.", std::nullopt, 1},
    };
    for (const auto& c : cases) {
        err.clear();
        auto refused = run_custom_block_dev(context, {.path = c.path});
        ASSERT_FALSE(refused) << c.message;
        EXPECT_EQ(refused.error().message(), c.message);
        if (c.hint) {
            EXPECT_EQ(refused.error().hint(), c.hint);
        }
        EXPECT_EQ(refused.error().exit_code(), c.code);
    }
    EXPECT_TRUE(cases.back().message == "Could not find npx.");
    // Repeats the last case to look at its hint, of which just the opening words are fixed here.
    auto no_npx = run_custom_block_dev(context, {});
    EXPECT_TRUE(no_npx.error().hint() && no_npx.error().hint()->starts_with("Install Node.js (which provides npx): "));
}

// --- sample ---------------------------------------------------------------

json data_source_reply(std::string title, std::string padding = {}) {
    // The padding goes into a property description, which lets a test make the converter's input
    // as large as it likes without changing its structure.
    return {{"object", "data_source"},
            {"id", kDataSource},
            {"title", json::array({{{"plain_text", title}}})},
            {"properties", {{"Name", {{"type", "title"}, {"description", padding}}}}}};
}

// Adds service replies for one data source and its rows. Tests that register the same route again
// count on the later reply taking the place of this one.
class CustomBlockSample : public CustomBlockRunners {
protected:
    CustomBlockSample() {
        svc.on("GET", std::string("/v1/data_sources/") + kDataSource,
               Reply::json(data_source_reply("Customer Orders (2024)").dump()));
        svc.on("POST", query_path(), Reply::json(R"({"results":[{"id":"r1"},{"id":"r2"}],"has_more":true})"));
    }
    static std::string query_path() {
        // Appended in steps: g++ 12 warns about a temporary in the chained form.
        std::string path = "/v1/data_sources/";
        path += kDataSource;
        path += "/query";
        return path;
    }

    // A converter that keeps its input and answers with `document`.
    void converter(const json& document) {
        auto answer = tmp.write("answer.json", document.dump());
        // The stub reads its input to the end before it answers, so sending the sample cannot fail
        // on a closed pipe.
        stub("npx", "/bin/cat > '" + (tmp.path() / "input.json").string() + "'\n/bin/cat '" + answer.string() + "'");
    }
    // Usable only after a `converter` stub has run; before that there is no file, and parsing the
    // empty text throws.
    json input() const { return json::parse(read_file(tmp.path() / "input.json")); }

    CustomBlockSampleArgs args() const {
        CustomBlockSampleArgs a;
        a.id = kDataSource;
        a.lumora_version = "2026-03-11";
        return a;
    }
    // Two rows carry an id and the third has none, which is what separates skipped rows from added
    // ones when the same sample is written twice.
    const json document{{"schema", {{"Name", {{"type", "title"}}}}},
                        {"rows", json::array({{{"id", "r1"}, {"Name", "a"}}, {{"id", "r2"}, {"Name", "b"}}, {{"Name", "c"}}})}};
};

// The second run depends on the file left by the first, and both use the same arguments and
// converter answer.
TEST_F(CustomBlockSample, WritesThenAppendsToTheDefaultFile) {
    converter(document);
    auto a = args();
    // The second member set to true asks for descending order, as the request body below shows.
    a.sort = {{"Name", true}};
    ASSERT_TRUE(run_custom_block_sample(context, a)) << err.text();
    EXPECT_EQ(json::parse(svc.requests_to(query_path()).at(0).body),
              json::parse(R"({"page_size":10,"sorts":[{"direction":"descending","property":"Name"}]})"));
    EXPECT_EQ(read_file(log()), "--yes\n" + std::string(kPackage) + "\nconvert\n");
    // The `x` delimiter is needed because the text contains `)"` after 2024, which would end a
    // plain raw string. Of the service's replies just the name, properties and results are passed
    // on; the object type, ids of the source and `has_more` are not.
    const json sent = json::parse(R"x({"name":"Customer Orders (2024)",
        "properties":{"Name":{"description":"","type":"title"}}, "results":[{"id":"r1"},{"id":"r2"}]})x");
    EXPECT_EQ(input(), sent);
    // Comparing parsed JSON ignores key order and spacing, so the raw bytes are compared as well.
    EXPECT_EQ(read_file(tmp.path() / "input.json"),
              R"x({"name":"Customer Orders (2024)","properties":{"Name":{"description":"","type":"title"}},)x"
              R"x("results":[{"id":"r1"},{"id":"r2"}]})x")
        << "compact, keys in byte order";
    // The default name is the slug of the title, in a `data` directory that the run creates under
    // the working directory.
    const fs::path file = work() / "data" / "customer_orders_2024.json";
    EXPECT_EQ(read_file(file), document.dump(2) + "\n");
    EXPECT_EQ(err.text(), "✔ Wrote data/customer_orders_2024.json (3 row(s)).\n");

    // Again: the rows with an id are there already, the one without is added.
    err.clear();
    ASSERT_TRUE(run_custom_block_sample(context, a));
    EXPECT_EQ(err.text(),
              "warning: Skipped 2 row(s) already present in data/customer_orders_2024.json (same id).\n"
              "✔ Appended 1 row(s) to data/customer_orders_2024.json.\n");
    // The three rows of the first run plus the one without an id, which has nothing to be matched
    // by and is added on each run.
    EXPECT_EQ(json::parse(read_file(file))["rows"].size(), 4u);
}

// The id is tried as a data source first; the 404 leads to the database, whose single data source
// is then fetched.
TEST_F(CustomBlockSample, SchemaOnlyFromADatabaseIntoAnotherProject) {
    svc.on("GET", std::string("/v1/data_sources/") + kDatabase, Reply::json(R"({"code":"object_not_found"})", 404));
    svc.on("GET", std::string("/v1/databases/") + kDatabase,
           Reply::json(std::string(R"({"data_sources":[{"id":")") + kDataSource + R"(","name":"Orders"}]})"));
    svc.on("GET", std::string("/v1/data_sources/") + kDataSource, Reply::json(R"({"properties":{}})"));
    tmp.write("other/pnpm-lock.yaml", "");
    // The lock file lies beside the output file and not in the working directory, so the runner
    // follows from where the sample is written. No npx stub exists, so the wrong choice would
    // fail.
    stub("pnpm", "/bin/cat > /dev/null; echo '{\"schema\":{}}'");
    auto a = args();
    a.id = kDatabase;
    a.schema_only = true;
    a.out = tmp.path() / "other" / "tasks.json";
    ASSERT_TRUE(run_custom_block_sample(context, a)) << err.text();
    EXPECT_EQ(read_file(log()), "dlx\n" + std::string(kPackage) + "\nconvert\n");
    // A schema alone needs no rows, so the query is not sent at all.
    EXPECT_TRUE(svc.requests_to(query_path()).empty());
    // The name comes from the fetched data source, which has neither title nor name here; the
    // "Orders" in the database's list is not used.
    EXPECT_EQ(err.text(), "Sampling data source (unnamed) (" + std::string(kDataSource) + ").\n✔ Wrote " +
                              a.out->string() + " (0 row(s)).\n");
    // The converter gave no `rows` member, and none is added; the message counts that as 0 rows.
    EXPECT_EQ(json::parse(read_file(*a.out)), json::parse(R"({"schema":{}})"));
}

TEST_F(CustomBlockSample, ConverterFailures) {
    // Larger than a pipe holds, so that a converter which does not read it
    // makes the write fail.
    svc.on("GET", std::string("/v1/data_sources/") + kDataSource,
           Reply::json(data_source_reply("Orders", std::string(1 << 20, 'x')).dump()));
    struct Case {
        std::string body;
        std::optional<int> exit_code;
        std::string message;
    };
    // The first two stubs do not read their input either, yet their exit status is what gets
    // reported. The failure to send shows only when the converter itself ends with 0. The last two
    // answers are valid JSON but not a data source document: one is an array, the other has `rows`
    // that is not an array.
    const std::vector<Case> cases = {
        {"exit 2", 2, ""},
        {"kill -KILL $$", 128 + 9, ""},
        {"exit 0", std::nullopt, "Failed to send the sample to the convert command"},
        {"/bin/cat > /dev/null; echo nope", std::nullopt, "Failed to parse the convert command output"},
        {"/bin/cat > /dev/null; echo '[1]'", std::nullopt, "The convert command returned an unexpected data source document."},
        {"/bin/cat > /dev/null; echo '{\"rows\":{}}'", std::nullopt,
         "The convert command returned an unexpected data source document."},
    };
    for (const auto& c : cases) {
        stub("npx", c.body);
        auto failed = run_custom_block_sample(context, args());
        ASSERT_FALSE(failed) << c.body;
        if (c.exit_code) {
            // An Exit error carries a code and no message of its own, as the converter has already
            // spoken; a KILL gives 128 + 9 = 137.
            EXPECT_EQ(failed.error().kind(), CliError::Kind::Exit) << c.body;
            EXPECT_EQ(failed.error().message(), "");
            EXPECT_EQ(failed.error().exit_code(), *c.exit_code);
        } else {
            EXPECT_EQ(failed.error().message(), c.message) << c.body;
        }
    }
    EXPECT_FALSE(fs::exists(work() / "data")) << "nothing written";
    // Has to follow the loop, which writes the npx stub anew for each case.
    fs::remove(tmp.path() / "bin" / "npx");
    auto missing = run_custom_block_sample(context, args());
    EXPECT_EQ(missing.error().message(), "Could not find npx.");
}

TEST(CustomBlockSamplePlan, OutcomeOfEachExistingFile) {
    const json schema{{"Name", {{"type", "title"}}}};
    const json other_schema{{"Title", {{"type", "title"}}}};
    // Shares r1 with the existing file below but gives it another Name, so the results show which
    // version of a row survives.
    const json sampled{{"schema", schema}, {"rows", json::array({{{"id", "r1"}, {"Name", "x"}}, {{"id", "r2"}}})}};
    const json with_r1{{"schema", schema}, {"rows", json::array({{{"id", "r1"}, {"Name", "old"}}})}};
    using K = SamplePlan::Kind;
    struct Case {
        std::string name;
        std::optional<json> existing;
        json sampled;
        bool row_only, overwrite;
        // A kind when the plan should succeed, the error text when it should be refused.
        std::variant<K, std::string> outcome;
    };
    // An existing file without schema or rows has nothing to lose, so it is overwritten without
    // the flag, and in rows-only mode it counts as Create. The overwrite flag does not help
    // rows-only mode when the file is absent, since no schema exists to check against. Rows may
    // carry `id` although the schema does not name it, but another unknown member such as `Other`
    // is refused.
    const std::vector<Case> cases = {
        {"new file", std::nullopt, sampled, false, false, K::Create},
        {"new file, rows only", std::nullopt, sampled, true, true,
         "The target file does not exist, so there is no schema to append rows to."},
        {"empty object", json::object(), sampled, false, false, K::Overwrite},
        {"overwrite", with_r1, sampled, false, true, K::Overwrite},
        {"same schema", with_r1, sampled, false, false, K::Append},
        {"nothing sampled", with_r1, json{{"schema", schema}}, false, false, K::Unchanged},
        {"other schema", json{{"schema", other_schema}, {"rows", json::array({1})}}, sampled, false, false,
         "The sampled schema conflicts with the target file's schema."},
        {"schema only on one side", json{{"rows", json::array({1})}}, sampled, false, false,
         "The sampled schema conflicts with the target file's schema."},
        {"rows only, no schema, rows", json{{"rows", json::array({1})}}, sampled, true, false,
         "The target file has rows but no schema; appending rows would keep it unbindable."},
        {"rows only, no schema, no rows", json::object(), sampled, true, false, K::Create},
        {"rows only, unknown member", with_r1, json{{"rows", json::array({{{"Other", 1}}})}}, true, false,
         "The sampled rows do not match the target file's schema."},
        {"rows only, row not an object", with_r1, json{{"rows", json::array({1})}}, true, false,
         "The sampled rows do not match the target file's schema."},
        {"rows only, replace", with_r1, sampled, true, true, K::ReplaceRows},
        {"rows only, append", with_r1, sampled, true, false, K::Append},
    };
    for (const auto& c : cases) {
        auto plan = plan_sample_write(c.existing, c.sampled, c.row_only, c.overwrite);
        if (const auto* kind = std::get_if<K>(&c.outcome)) {
            // Must stop the test on failure, because the next line reads the plan.
            ASSERT_TRUE(plan) << c.name << ": " << plan.error().message();
            EXPECT_EQ(plan->kind, *kind) << c.name;
        } else {
            ASSERT_FALSE(plan) << c.name;
            EXPECT_EQ(plan.error().message(), std::get<std::string>(c.outcome)) << c.name;
            EXPECT_EQ(plan.error().exit_code(), 1);
        }
    }
    // r1 is matched by id and skipped, so its old Name stays; only r2 is added, at the end.
    auto appended = plan_sample_write(with_r1, sampled, false, false).value();
    EXPECT_EQ(appended.added, 1u);
    EXPECT_EQ(appended.skipped, 1u);
    EXPECT_EQ(appended.document["rows"], json::parse(R"([{"id":"r1","Name":"old"},{"id":"r2"}])"));
    // The file's schema with the sampled rows equals the whole sample here because the two schemas
    // are the same.
    auto replaced = plan_sample_write(with_r1, sampled, true, true).value();
    EXPECT_EQ(replaced.document, sampled);
    EXPECT_EQ(replaced.count, 2u);
}

// One file is carried through these steps, each starting from what the one before left, so their
// order cannot be changed freely.
TEST(CustomBlockSampleFile, ReadsReplacesAndReports) {
    testing::TempDir dir;
    MapEnv env{{"NO_COLOR", "1"}};
    output::StringSink out, err;
    output::Console console{out, err, false, env};
    // The keys are given out of order and the id is not ASCII, to show that the output is sorted
    // by key and keeps é as it is instead of escaping it.
    const json sampled{{"schema", json::object()}, {"rows", json::array({{{"id", "é"}, {"b", 1}, {"a", 2}}})}};
    const fs::path path = dir.path() / "nested" / "deeper" / "f.json";
    const std::string shown = path.string();

    ASSERT_TRUE(write_sample_file(console, sampled, path, false, false));
    EXPECT_EQ(read_file(path), "{\n  \"rows\": [\n    {\n      \"a\": 2,\n      \"b\": 1,\n      \"id\": \"é\"\n    }\n  ],\n"
                               "  \"schema\": {}\n}\n");
    // Every row already there and nothing new: written again, the same.
    err.clear();
    ASSERT_TRUE(write_sample_file(console, sampled, path, false, false));
    EXPECT_EQ(err.text(), "warning: Skipped 1 row(s) already present in " + shown + " (same id).\n✔ Appended 0 row(s) to " +
                              shown + ".\n");
    err.clear();
    // A sample without rows leaves the file alone, unlike the step above, where rows were sampled
    // but all were skipped and the file was still written.
    ASSERT_TRUE(write_sample_file(console, json{{"schema", json::object()}}, path, false, false));
    EXPECT_EQ(err.text(), "✔ " + shown + " already matches the sample; nothing to write.\n");
    // This schema differs from the empty one in the file, so the write needs the overwrite flag.
    // It also declares `a`, which the rows-only step after it relies on.
    const json typed{{"schema", {{"a", {{"type", "number"}}}, {"b", {{"type", "number"}}}}}, {"rows", sampled["rows"]}};
    err.clear();
    ASSERT_TRUE(write_sample_file(console, typed, path, false, true));
    EXPECT_EQ(err.text(), "✔ Overwrote " + shown + " (1 row(s)).\n");
    err.clear();
    ASSERT_TRUE(write_sample_file(console, json{{"rows", json::array({{{"a", 5}}})}}, path, true, true));
    EXPECT_EQ(err.text(), "warning: Replaced the rows in " + shown + "; the existing schema was kept.\n✔ Wrote 1 row(s) to " +
                              shown + ".\n");
    // The extra parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_EQ(json::parse(read_file(path)), (json{{"schema", typed["schema"]}, {"rows", json::array({{{"a", 5}}})}}));

    dir.write("nested/deeper/f.json", "not json");
    auto refused = write_sample_file(console, sampled, path, false, false);
    EXPECT_EQ(refused.error().message(), shown + " exists but is not valid JSON.");
    EXPECT_EQ(refused.error().hint(), "Fix or delete the file, or pass --overwrite to replace it.");
    // A refused file keeps its content to the byte.
    EXPECT_EQ(read_file(path), "not json");
    dir.write("nested/deeper/f.json", R"({"rows":{}})");
    EXPECT_EQ(write_sample_file(console, sampled, path, false, false).error().message(),
              shown + " exists but is not a JSON data source object.");
    err.clear();
    // The flag gets past a file whose content cannot be used. The message says "Wrote" and not
    // "Overwrote", the same as for a new file.
    ASSERT_TRUE(write_sample_file(console, sampled, path, false, true));
    EXPECT_EQ(err.text(), "✔ Wrote " + shown + " (1 row(s)).\n");

    // Written through a temporary file: nothing else is left beside it; a
    // file in the way of the path is reported, not taken for no file.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
    dir.write("plain", "x");
    // `plain` is a regular file, so opening a path below it fails for another reason than absence,
    // and the write stops at the read.
    auto blocked = write_sample_file(console, sampled, dir.path() / "plain" / "f.json", false, false);
    EXPECT_EQ(blocked.error().message(), "Failed to read " + (dir.path() / "plain" / "f.json").string());
}

}  // namespace
}  // namespace lmr::commands::workers
