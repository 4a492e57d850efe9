// `workers env` in process against the fake service: the requests, the
// outputs in each mode, and the `.env` file that pull writes and push reads.
#include "commands/workers/env/command.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "fake_service.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::workers {
namespace {

constexpr char kWorker[] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";

// Keeps the permission, set-id and sticky bits and drops the file type. If stat fails, the zeroed
// struct yields 0, which matches none of the modes expected here.
mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Runs start off a terminal, with captured output. Tests that need questions or tables build a
// Terminal, which shares this fixture's service, project file and scripted answers.
class Env : public ::testing::Test {
protected:
    Env() {
        env.set("LUMORA_HOME", dir.path().string());
        env.set("LUMORA_BASE_URL", svc.base_url());
        env.set("LUMORA_API_TOKEN", "tok");
        env.set("LUMORA_WORKSPACE_ID", "ws-1");
        env.set("NO_COLOR", "1");
        context.project_file = dir.path() / "workers.json";
        // The worker id comes from this project file, which is why no test passes one in its
        // options.
        dir.write("workers.json", std::string(R"({"version":"1","environment":"prod","workerId":")") + kWorker + "\"}");
        // An interactive run answers with the next of `answers`.
        context.confirm = [this](const platform::ConfirmPrompt& prompt) -> Step<bool> {
            questions.push_back(prompt.prompt);
            // Set one answer for each question expected, because front() on an empty vector is
            // undefined. The type must be bool, not auto: vector<bool> hands out a proxy, which
            // would be read after the erase.
            bool yes = answers.front();
            answers.erase(answers.begin());
            return yes;
        };
    }

    // A context on a terminal (standard input and standard error), so that
    // questions may be asked.
    struct Terminal {
        // These sinks belong to the Terminal, so its output never mixes with the fixture's `out`
        // and `err`. They are declared first because the console is built from them.
        output::StringSink out{true}, err{true};
        output::Console console;
        CommandContext context;
        explicit Terminal(Env& test) : console{out, err, true, test.env}, context{console} {
            context.project_file = test.context.project_file;
            // The copied callback still captures the fixture, so questions asked here land in the
            // fixture's `questions` and use up its `answers`.
            context.confirm = test.context.confirm;
        }
    };

    // Returns the parsed bodies in the order the service lists its requests, or an empty vector if
    // the operation was never called. Compare the raw body instead where key order matters.
    std::vector<nlohmann::json> bodies(const std::string& operation) {
        std::vector<nlohmann::json> out;
        for (const auto& r : svc.requests_to("/api/v3/" + operation)) out.push_back(nlohmann::json::parse(r.body));
        return out;
    }
    // `pairs` is the inside of the JSON array, so an empty string means a remote with no
    // variables. A later call replaces the earlier answer, and a push does not change it.
    void remote_env(const std::string& pairs) { svc.on_operation("workersPullEnv", e2e::Reply::json(R"({"env":[)" + pairs + "]}")); }

    e2e::FakeService svc;
    testing::TempDir dir;
    MapEnv env;
    output::StringSink out, err;
    output::Console console{out, err, false, env};
    CommandContext context{console};
    std::vector<std::string> questions;
    std::vector<bool> answers;
};

TEST(EnvAssignment, SplitsAtTheFirstEquals) {
    EXPECT_EQ(*parse_env_assignment("A=b=c"), (EnvAssignment{"A", "b=c"}));
    EXPECT_EQ(*parse_env_assignment("A="), (EnvAssignment{"A", ""}));
    // Nothing is trimmed: the leading space stays part of the key.
    EXPECT_EQ(*parse_env_assignment(" A=1"), (EnvAssignment{" A", "1"}));
    // An empty key is an error, though the empty value two lines up is accepted.
    EXPECT_EQ(parse_env_assignment("=1").error().message(), "Invalid format '=1': key must not be empty");
    EXPECT_EQ(parse_env_assignment("A").error().message(), "Invalid format 'A': expected KEY=VALUE");
    EXPECT_EQ(parse_env_assignment("A").error().exit_code(), 5);
}

TEST_F(Env, SetSendsThePairsInOrder) {
    svc.on_operation("workersUpsertSecrets", e2e::Reply::json("{}"));
    ASSERT_TRUE(run_env_set(context, {.vars = {"B=2", "A=x=y"}}));
    // The body is compared as text, so the order of the pairs counts: B stays ahead of A as typed,
    // and "A=x=y" splits at its first equals sign.
    EXPECT_EQ(svc.requests_to("/api/v3/workersUpsertSecrets").at(0).body,
              std::string(R"({"workerId":")") + kWorker + R"(","secrets":[{"key":"B","value":"2"},{"key":"A","value":"x=y"}]})");
    EXPECT_EQ(err.text(), "✔ Set 2 environment variables\n");
    err.clear();
    ASSERT_TRUE(run_env_set(context, {.vars = {"ONLY="}}));
    // A single variable is named in the message, while several are only counted. The name is shown
    // without its value.
    EXPECT_EQ(err.text(), "✔ Set environment variable 'ONLY'\n");

    auto bad = run_env_set(context, {.vars = {"OK=1", "=1"}});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "Invalid format '=1': key must not be empty");
    // Two requests remain from the two good runs. The bad pair stops the third before sending, so
    // its valid "OK=1" is not set on its own.
    EXPECT_EQ(svc.requests().size(), 2u);
}

TEST_F(Env, ListInEachMode) {
    svc.on_operation("workersListSecrets", e2e::Reply::json(R"({"secrets":[{"key":"A","createdAt":"2026-01-01"},)"
                                                            R"({"key":"LONGER_KEY","createdAt":"2026-02-02"}]})"));
    // With no mode chosen and no terminal, the output is the tab-separated form with no header,
    // fit for scripts.
    ASSERT_TRUE(run_env_list(context, {}));
    EXPECT_EQ(out.text(), "A\t2026-01-01\nLONGER_KEY\t2026-02-02\n");
    out.clear();
    ASSERT_TRUE(run_env_list(context, {.json = true}));
    EXPECT_EQ(out.text(),
              "[\n  {\n    \"key\": \"A\",\n    \"createdAt\": \"2026-01-01\"\n  },\n"
              "  {\n    \"key\": \"LONGER_KEY\",\n    \"createdAt\": \"2026-02-02\"\n  }\n]\n");
    Terminal tty(*this);
    ASSERT_TRUE(run_env_list(tty.context, {}));
    // The first column is as wide as its longest key plus two spaces: LONGER_KEY has 10
    // characters, so dates start after 12.
    EXPECT_EQ(tty.out.text(), "KEY         CREATED AT\nA           2026-01-01\nLONGER_KEY  2026-02-02\n");

    svc.on_operation("workersListSecrets", e2e::Reply::json(R"({"secrets":[]})"));
    out.clear();
    ASSERT_TRUE(run_env_list(context, {.plain = true}));
    ASSERT_TRUE(run_env_list(context, {.json = true}));
    // One check covers both runs: plain mode prints nothing for an empty list, and JSON mode still
    // prints a valid empty array.
    EXPECT_EQ(out.text(), "[]\n");
    Terminal empty(*this);
    ASSERT_TRUE(run_env_list(empty.context, {}));
    // The note for people goes to standard error, so it can't be mistaken for a listed variable.
    EXPECT_EQ(empty.err.text(), "No environment variables found for this worker.\n");

    // An object where the array belongs is reported as a parse failure and not treated as an empty
    // list.
    svc.on_operation("workersListSecrets", e2e::Reply::json(R"({"secrets":{}})"));
    auto broken = run_env_list(context, {});
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message(), "Failed to parse list environment variables response");
    EXPECT_EQ(broken.error().exit_code(), 5);
}

TEST_F(Env, UnsetDeletesOneKey) {
    svc.on_operation("workersDeleteSecret", e2e::Reply::json("{}"));
    // Unset takes a key that pull and push would skip as no variable name, so such a key can still
    // be removed from the remote.
    ASSERT_TRUE(run_env_unset(context, {.key = "A B"}));
    EXPECT_EQ(svc.requests_to("/api/v3/workersDeleteSecret").at(0).body,
              std::string(R"({"workerId":")") + kWorker + R"(","key":"A B"})");
    EXPECT_EQ(err.text(), "✔ Unset environment variable 'A B'\n");
    svc.on_operation("workersDeleteSecret", e2e::Reply::json(R"({"message":"gone"})", 404));
    auto refused = run_env_unset(context, {.key = "A"});
    ASSERT_FALSE(refused);
    // rfind with position 0 matches only at the start, so this tests a prefix and leaves the rest
    // of the message open.
    EXPECT_EQ(refused.error().message().rfind("Failed to unset environment variable", 0), 0u) << refused.error().message();
}

TEST_F(Env, PullCreatesAPrivateFileWithoutAsking) {
    remote_env(R"({"key":"B","value":" padded "},{"key":"A","value":"1"},{"key":"A","value":"2"})");
    auto file = dir / "new.env";
    ASSERT_TRUE(run_env_pull(context, {.file = file}));
    // The output is sorted by key, the later of the two A values wins, and the value with outer
    // spaces is quoted so that they survive reading back.
    EXPECT_EQ(dir.read(dir / "new.env"), "A=2\nB=\" padded \"\n");
    // The values may be secrets, so a newly created file is readable by its owner alone.
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(err.text(), "✔ Environment variables written to " + file.string() + "\n");
    EXPECT_TRUE(questions.empty());

    err.clear();
    // The file now exists and this context can't ask, so success shows that an unchanged result
    // needs no confirmation. It also shows that the quoted value reads back equal to the remote
    // one.
    ASSERT_TRUE(run_env_pull(context, {.file = file}));
    EXPECT_EQ(err.text(), "✔ " + file.string() + " is already up to date\n");
}

TEST_F(Env, PullMergesIntoAnExistingFileAfterConfirmation) {
    auto file = dir.write("app.env", "# keep me\nLOCAL=only here\nA=old\n\n");
    ::chmod(file.c_str(), 0640);
    remote_env(R"({"key":"A","value":"new"},{"key":"Z","value":"z"})");

    // Off a terminal the question cannot be asked.
    auto refused = run_env_pull(context, {.file = file});
    // Refusal is an error here, unlike the "no" given on a terminal below, which ends in success.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Cannot confirm in a non-interactive environment.");

    Terminal tty(*this);
    // The first run is declined and the second accepted.
    answers = {false, true};
    ASSERT_TRUE(run_env_pull(tty.context, {.file = file}));
    // Declining leaves the file byte for byte as it was.
    EXPECT_EQ(dir.read(dir / "app.env"), "# keep me\nLOCAL=only here\nA=old\n\n");
    ASSERT_TRUE(run_env_pull(tty.context, {.file = file}));
    EXPECT_EQ(questions, (std::vector<std::string>{"Apply changes?", "Apply changes?"}));
    // A is changed on its own line, the comment and LOCAL stay, and Z is appended after the
    // existing blank line.
    EXPECT_EQ(dir.read(dir / "app.env"), "# keep me\nLOCAL=only here\nA=new\n\nZ=z\n");
    // An existing file keeps its own mode; the 0600 is for files that pull creates.
    EXPECT_EQ(mode_of(file), 0640u);
    // The plan lists additions before changes and shows names without values. LOCAL, which the
    // remote lacks, is not mentioned because pull does not remove it.
    std::string plan = "The following changes will be made to " + file.string() + ":\n  + Z\n  ~ A\n";
    EXPECT_EQ(tty.err.text(), plan + plan + "✔ Environment variables written to " + file.string() + "\n");
}

TEST_F(Env, PullToStandardOutput) {
    remote_env(R"({"key":"B","value":"two\nlines"},{"key":"A","value":"1"})");
    auto refused = run_env_pull(context, {.file = ".env", .no_file = true});
    ASSERT_FALSE(refused);
    // The warning comes before the question that can't be asked, and no value has been printed by
    // then.
    EXPECT_EQ(err.text(), "warning: This will print potentially secret values to the terminal.\n");
    EXPECT_EQ(out.text(), "");
    ASSERT_TRUE(run_env_pull(context, {.file = ".env", .no_file = true, .yes = true}));
    // The line feed inside B is written as an escape within quotes, so one variable still takes
    // one line.
    EXPECT_EQ(out.text(), "A=1\nB=\"two\\nlines\"\n");
    // The path is relative to the process's working directory, so this check needs a directory
    // that held no .env beforehand.
    EXPECT_FALSE(std::filesystem::exists(".env"));
}

// Keys the service may send that are no variable names: one that would
// break its line and set NODE_OPTIONS, one that reads back as another key,
// one that reads as a comment, and control bytes; and two good ones.
const char kHostileRemote[] =
    R"({"key":"EVIL\nNODE_OPTIONS","value":"--require /tmp/x.js"},{"key":"A=B","value":"1"},{"key":"#C","value":"2"},)"
    R"({"key":"ESC\u001b[2J","value":"3"},{"key":"NUL\u0000","value":"4"},{"key":"C1\u009b","value":"5"},)"
    R"({"key":"1ST","value":"6"},{"key":"GOOD_1","value":"ok"},{"key":"_under","value":"u"})";
// The order is by key bytes, not the order sent, so "#C" comes first and "ESC" precedes "EVIL".
// Control characters appear as escapes, which keeps each warning on one line and the terminal
// unaffected.
const char kHostileWarnings[] =
    "warning: Skipping \"#C\": not a valid environment variable name\n"
    "warning: Skipping \"1ST\": not a valid environment variable name\n"
    "warning: Skipping \"A=B\": not a valid environment variable name\n"
    "warning: Skipping \"C1\\u009b\": not a valid environment variable name\n"
    "warning: Skipping \"ESC\\u001b[2J\": not a valid environment variable name\n"
    "warning: Skipping \"EVIL\\nNODE_OPTIONS\": not a valid environment variable name\n"
    "warning: Skipping \"NUL\\u0000\": not a valid environment variable name\n";

// The variables another reader finds in `file`, as a JSON object.
nlohmann::json read_back(const std::vector<std::string>& argv, const std::filesystem::path& file) {
    platform::ProcessSpec spec;
    spec.argv = argv;
    // The file goes last, after the inline program, so Python sees it as sys.argv[1] and Node as
    // process.argv[1].
    spec.argv.push_back(file.string());
    // Node's dotenv package, installed from tests/npm-local-run by scripts/install-deps.sh.
    spec.env_overrides["NODE_PATH"] = "/usr/local/lib/lmr-test-npm-local-run/node_modules";
    auto r = platform::run_process(spec);
    // The null returned on failure never equals the expected object, so the caller's comparison
    // fails as well, next to the reader's own error text.
    if (!r || r->exit_code != 0) {
        ADD_FAILURE() << argv[0] << " could not read " << file << ": " << (r ? r->err : r.error().text());
        return nullptr;
    }
    return nlohmann::json::parse(r->out);
}

TEST_F(Env, PullSkipsKeysThatAreNoVariableNames) {
    remote_env(kHostileRemote);
    auto file = dir / "pulled.env";
    ASSERT_TRUE(run_env_pull(context, {.file = file}));
    EXPECT_EQ(dir.read(file), "GOOD_1=ok\n_under=u\n");
    EXPECT_EQ(err.text(), kHostileWarnings + std::string("✔ Environment variables written to ") + file.string() + "\n");

    // Python's and Node's readers find exactly the good keys.
    const nlohmann::json good = {{"GOOD_1", "ok"}, {"_under", "u"}};
    // Interpolation is off so that the reader reports values as written, without expanding
    // references in them.
    EXPECT_EQ(read_back({"/usr/bin/python3", "-c",
                         "import json, sys\nfrom dotenv import dotenv_values\n"
                         "json.dump(dotenv_values(sys.argv[1], interpolate=False), sys.stdout)"},
                        file),
              good);
    EXPECT_EQ(read_back({"node", "-e",
                         "process.stdout.write(JSON.stringify(require('dotenv').parse(require('fs').readFileSync(process.argv[1]))))"},
                        file),
              good);

    // Into an existing file, and to standard output, the same keys are left out.
    auto existing = dir.write("mine.env", "# mine\nLOCAL=1\n");
    err.clear();
    ASSERT_TRUE(run_env_pull(context, {.file = existing, .yes = true}));
    // The two good keys are new to this file, so they are appended after the lines already there.
    EXPECT_EQ(dir.read(existing), "# mine\nLOCAL=1\nGOOD_1=ok\n_under=u\n");
    EXPECT_EQ(err.text(), kHostileWarnings + std::string("✔ Environment variables written to ") + existing.string() + "\n");
    err.clear();
    // With `yes` given there is no question, and the notice about printing secret values is absent
    // too: standard error holds just the skipped keys.
    ASSERT_TRUE(run_env_pull(context, {.file = ".env", .no_file = true, .yes = true}));
    EXPECT_EQ(out.text(), "GOOD_1=ok\n_under=u\n");
    EXPECT_EQ(err.text(), kHostileWarnings);
}

TEST_F(Env, PushSkipsKeysThatAreNoVariableNames) {
    // The names fail for different reasons: "export A" and "A B" hold a space, "1X" starts with a
    // digit and "A.B" holds a dot. The export prefix is not stripped.
    auto file = dir.write("p.env", "GOOD=1\nexport A=2\nA B=3\n1X=4\n_ok=5\nA.B=6\n");
    svc.on_operation("workersUpsertSecrets", e2e::Reply::json("{}"));
    // An empty remote makes both good keys additions, so there is something to push.
    remote_env("");
    ASSERT_TRUE(run_env_push(context, {.file = file, .yes = true}));
    EXPECT_EQ(bodies("workersUpsertSecrets").at(0)["secrets"],
              nlohmann::json::parse(R"([{"key":"GOOD","value":"1"},{"key":"_ok","value":"5"}])"));
    // Warnings follow byte order and not file order: the space in "A B" sorts before the dot in
    // "A.B", and lowercase "export A" comes last.
    EXPECT_EQ(err.text(),
              "warning: Skipping \"1X\": not a valid environment variable name\n"
              "warning: Skipping \"A B\": not a valid environment variable name\n"
              "warning: Skipping \"A.B\": not a valid environment variable name\n"
              "warning: Skipping \"export A\": not a valid environment variable name\n"
              "✔ Environment variables pushed successfully\n");
}

TEST_F(Env, PushSendsEveryLocalVariableWhenSomethingChanged) {
    auto missing = run_env_push(context, {.file = dir / "none.env"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Failed to read " + (dir / "none.env").string());
    EXPECT_EQ(missing.error().exit_code(), 1);
    // The local file is read first, so a missing one fails before the remote is asked.
    EXPECT_TRUE(svc.requests().empty());

    auto file = dir.write("p.env", "A=1\nB=\"q \\\" x\"\n# c\n");
    // EXTRA exists only remotely, and the run still reports that nothing differs: push compares
    // the local variables and leaves other remote keys alone.
    remote_env(R"({"key":"A","value":"1"},{"key":"B","value":"q \" x"},{"key":"EXTRA","value":"e"})");
    ASSERT_TRUE(run_env_push(context, {.file = file}));
    EXPECT_EQ(err.text(), "✔ Remote environment variables are already up to date\n");
    EXPECT_TRUE(svc.requests_to("/api/v3/workersUpsertSecrets").empty());

    svc.on_operation("workersUpsertSecrets", e2e::Reply::json("{}"));
    remote_env(R"({"key":"A","value":"0"})");
    err.clear();
    ASSERT_TRUE(run_env_push(context, {.file = file, .yes = true}));
    auto sent = bodies("workersUpsertSecrets").at(0)["secrets"];
    // A differs from the remote and B is missing there, so both are sent, in one request.
    EXPECT_EQ(sent, nlohmann::json::parse(R"([{"key":"A","value":"1"},{"key":"B","value":"q \" x"}])"));
    EXPECT_EQ(err.text(), "✔ Environment variables pushed successfully\n");

    // The fake remote still answers A=0 after the push, so the same file differs again and the
    // question comes up.
    Terminal tty(*this);
    answers = {false};
    ASSERT_TRUE(run_env_push(tty.context, {.file = file}));
    EXPECT_EQ(tty.err.text(), "The following changes will be pushed to the remote environment:\n  + B\n  ~ A\n");
    EXPECT_EQ(questions, std::vector<std::string>{"Push changes?"});
    // The one request is from the accepted push; a declined one sends nothing.
    EXPECT_EQ(bodies("workersUpsertSecrets").size(), 1u);
}

}  // namespace
}  // namespace lmr::commands::workers
