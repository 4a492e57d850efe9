/*
 * Checks how an as-code project is built and how the resulting intents file is read. The first two
 * tests feed tables of input straight to build_failure_excerpt and read_intents_file. The fixture
 * then drives build_as_code_project with a runner that starts a shell script in place of npm, so
 * real processes run without a real npm. Those tests first lay out the project directory and the
 * script, then build, then compare the returned path or error with what the script did.
 */
#include "commands/lumora_as_code/build.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "output/console.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::lumora_as_code {
namespace {

// Both ends are included, so numbered_lines(71, 100) gives thirty lines. Each line carries the
// terminator, the last one too, and a range with from above to gives an empty string.
std::string numbered_lines(int from, int to, std::string_view end = "\n") {
    std::string text;
    for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + std::string(end);
    return text;
}

TEST(AsCodeBuild, FailureExcerpt) {
    struct Case {
        std::string name;
        std::string out;
        std::string err;
        std::string excerpt;
    };
    // Of 100 lines the excerpt keeps 71 to 100. The excerpt does not end in a line feed, so the
    // last one is dropped here as well.
    std::string last_thirty = numbered_lines(71, 100);
    last_thirty.pop_back();
    const Case cases[] = {
        {"StderrFirst", "out", "boom\n", "boom"},
        {"EmptyStderrShowsStdout", "a\r\nb\r\n", "", "a\nb"},
        {"BlankStderrShowsStdout", "out", " \n\t\n", "out"},
        {"LastThirtyLines", "", numbered_lines(1, 100), last_thirty},
        {"TextAfterTheLastLineFeed", "", "x\ny", "x\ny"},
        {"InvalidUtf8Replaced", "", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"NothingAtAll", "", "", ""},
    };
    for (const auto& c : cases) {
        platform::ProcessResult result{1, std::nullopt, c.out, c.err};
        EXPECT_EQ(build_failure_excerpt(result), c.excerpt) << c.name;
    }
}

TEST(AsCodeBuild, IntentsFiles) {
    testing::TempDir dir;
    struct Case {
        std::string name;
        std::string text;
        // The intents as compact JSON, or the error message with {path}.
        std::string expected;
        bool ok = false;
    };
    // Rows that expect an error leave out the last field, and ok then stays false. An intents
    // array that is present but empty gets a different message from one that is missing or of
    // another type.
    const Case cases[] = {
        {"Array", R"([{"type":"space"},3,"x"])", R"([{"type":"space"},3,"x"])", true},
        {"ObjectWithIntents", R"({"intents":[1],"other":2})", "[1]", true},
        {"EmptyObjectList", R"({"intents":[]})", "The script produced no intents."},
        {"EmptyArray", "[]", "The script produced no intents."},
        {"ObjectWithoutIntents", R"({"x":[]})", "{path} does not contain an intents array."},
        {"IntentsNotAnArray", R"({"intents":{}})", "{path} does not contain an intents array."},
        {"Null", "null", "{path} does not contain an intents array."},
        {"Text", R"("x")", "{path} does not contain an intents array."},
    };
    for (const auto& c : cases) {
        auto path = dir.write(c.name + ".json", c.text);
        auto intents = read_intents_file(path);
        if (c.ok) {
            // The assertion has to come before the dereference below, because reading the value of
            // a failed result is undefined.
            ASSERT_TRUE(intents) << c.name << ": " << intents.error().message();
            EXPECT_EQ(nlohmann::json(*intents).dump(), c.expected) << c.name;
            continue;
        }
        ASSERT_FALSE(intents) << c.name;
        std::string expected = c.expected;
        // The directory is known only at run time, so the table holds a placeholder. The 6 is the
        // length of "{path}".
        if (auto at = expected.find("{path}"); at != std::string::npos) expected.replace(at, 6, path.string());
        EXPECT_EQ(intents.error().message(), expected) << c.name;
        EXPECT_EQ(intents.error().kind(), CliError::Kind::Project) << c.name;
    }
    // An empty file, text after a complete value and a value cut short. Just the start of the
    // message and the line position are compared, which leaves the parser free to word the rest.
    for (std::string broken : {"", "[1] x", "[1,"}) {
        auto path = dir.write("broken.json", broken);
        auto intents = read_intents_file(path);
        ASSERT_FALSE(intents) << broken;
        EXPECT_TRUE(intents.error().message().starts_with("Failed to parse " + path.string() + " as JSON: ")) << intents.error().message();
        EXPECT_NE(intents.error().message().find("line 1"), std::string::npos) << intents.error().message();
    }
    // The byte E9 followed by a quote is not valid UTF-8. Such a file gives the same Io error as
    // one that does not exist, not a JSON parse error.
    for (auto path : {dir.write("latin1.json", "[\"caf\xE9\"]"), dir.path() / "missing.json"}) {
        auto intents = read_intents_file(path);
        ASSERT_FALSE(intents);
        EXPECT_EQ(intents.error().kind(), CliError::Kind::Io);
        EXPECT_EQ(intents.error().message(), "Failed to read intents file " + path.string());
    }
}

// Holds a project directory, a separate directory for the fake npm, and a console that writes to
// strings. A test may call fake_npm again between builds to change how the next build behaves.
class AsCodeBuildRun : public ::testing::Test {
protected:
    // A fake npm in its own directory, run in place of the one on PATH.
    void fake_npm(const std::string& script) {
        // The script is started as a program by its path, so it needs both the interpreter line
        // and the execute permission set below.
        auto npm = bin.write("npm", "#!/bin/sh\n" + script);
        ::chmod(npm.c_str(), 0755);
    }
    Result<std::filesystem::path> build(const std::filesystem::path& dir) {
        auto runner = [this](const platform::ProcessSpec& spec) {
            // The spec is saved before argv[0] is replaced, so a test can check the command as the
            // build asked for it while the process that runs is the fake.
            seen = spec;
            platform::ProcessSpec local = spec;
            local.argv[0] = (bin.path() / "npm").string();
            return platform::run_process(local);
        };
        return build_as_code_project(console, runner, dir);
    }

    // The order of these members matters: console is initialised from out, err and env, and
    // members are initialised in the order they are declared.
    testing::TempDir bin;
    testing::TempDir project;
    MapEnv env;
    output::StringSink out, err;
    output::Console console{out, err, false, env};
    platform::ProcessSpec seen;
};

TEST_F(AsCodeBuildRun, RunsNpmRunBuildInTheProjectWithStdinClosed) {
    project.write("package.json", "{}");
    project.mkdir("node_modules");
    // The script uses relative paths, so finding args.txt in the project also proves the working
    // directory. The read succeeds only if a line arrives on stdin; at end of input stdin.txt is
    // never created.
    fake_npm("echo \"$@\" > args.txt\nif read line; then echo stdin-open > stdin.txt; fi\nmkdir -p dist\necho '[]' > dist/intents.json\n");
    auto intents = build(project.path());
    ASSERT_TRUE(intents) << intents.error().message();
    EXPECT_EQ(*intents, project.path() / "dist" / "intents.json");
    EXPECT_EQ(seen.argv, (std::vector<std::string>{"npm", "run", "build"}));
    EXPECT_EQ(seen.cwd, project.path().string());
    EXPECT_EQ(testing::TempDir::read(project.path() / "args.txt"), "run build\n");
    EXPECT_FALSE(std::filesystem::exists(project.path() / "stdin.txt"));
    EXPECT_EQ(out.text(), "") << "the build's output is captured";
    EXPECT_EQ(err.text(), "") << "no spinner off a terminal";
}

TEST_F(AsCodeBuildRun, Failures) {
    // The steps share one project directory and each adds what the step before was missing, so
    // their order can't be changed freely.
    auto no_package = build(project.path());
    ASSERT_FALSE(no_package);
    EXPECT_EQ(no_package.error().message(), project.path().string() + " is not a Lumora-as-Code project (no package.json).");
    // A directory is enough to get past the package.json check, as the next error is about the
    // dependencies.
    project.mkdir("package.json");
    auto no_modules = build(project.path());
    ASSERT_FALSE(no_modules);
    EXPECT_EQ(no_modules.error().message(), "Project dependencies are not installed.");
    EXPECT_EQ(no_modules.error().hint(), "Run `npm install` in " + project.path().string() + " first.");
    project.mkdir("node_modules");

    // Nothing goes to stderr, so the excerpt falls back to stdout and keeps its last thirty lines,
    // 71 to 100.
    fake_npm("i=1; while [ $i -le 100 ]; do echo \"out $i\"; i=$((i+1)); done; exit 3\n");
    auto failed = build(project.path());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), CliError::Kind::Project);
    EXPECT_TRUE(failed.error().message().starts_with("npm run build failed:\nout 71\nout 72\n")) << failed.error().message();
    EXPECT_TRUE(failed.error().message().ends_with("\nout 100")) << failed.error().message();

    project.write("dist/intents.json", "[1]");
    fake_npm("echo bad >&2; exit 1\n");
    failed = build(project.path());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "npm run build failed:\nbad") << "an old intents file is not read";

    // The file left by the step above must go, or the build that exits with 0 would find it.
    std::filesystem::remove(project.path() / "dist" / "intents.json");
    fake_npm("exit 0\n");
    auto none = build(project.path());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "The build did not produce dist/intents.json.");

    // With the script gone the process can't start at all, which is reported as Io, where a build
    // that ran and failed is Project.
    std::filesystem::remove(bin.path() / "npm");
    auto not_started = build(project.path());
    ASSERT_FALSE(not_started);
    EXPECT_EQ(not_started.error().kind(), CliError::Kind::Io);
    EXPECT_EQ(not_started.error().message(), "Failed to run npm run build");
}

}  // namespace
}  // namespace lmr::commands::lumora_as_code
