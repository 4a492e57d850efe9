// `lmr workers new` through the real binary: the cookbook catalogue and a
// `git archive` tarball served by a fake code host on loopback (the test
// build's code-host settings), real git, a real `npm install`, and the
// template-ID completion read from the cache the first run wrote.
#include <gtest/gtest.h>

#include <filesystem>

#include "fake_service.hpp"
#include "platform/process.hpp"
#include "support/git_tools.hpp"
#include "sandbox.hpp"
#include "tmux_run.hpp"

namespace lmr::e2e {
namespace {

namespace fs = std::filesystem;

// Each test gets its own sandbox and its own fake host, with the catalogue and archive routes
// registered before the program first runs. Request counts therefore start at zero, and files
// written by one test are not seen by another.
class WorkersNew : public ::testing::Test {
protected:
    WorkersNew() {
        // A separate path prefix for each kind of address lets a test tell from the request path
        // which setting was used. Replies are registered under /raw and /web only.
        sandbox.env()["LMR_TEST_CODE_HOST_RAW_URL"] = host.base_url() + "/raw";
        sandbox.env()["LMR_TEST_CODE_HOST_WEB_URL"] = host.base_url() + "/web";
        sandbox.env()["LMR_TEST_CODE_HOST_ARCHIVE_URL"] = host.base_url() + "/archive";
        // The tests compare standard error character for character, so colour codes would break
        // them.
        sandbox.env()["NO_COLOR"] = "1";
        // Temporary files land inside the sandbox, where a test can check that the directory is
        // empty again. It has to exist before the program starts, hence the call that creates it.
        sandbox.env()["TMPDIR"] = (sandbox.root() / "tmp").string();
        fs::create_directories(sandbox.root() / "tmp");
        host.on("GET", "/raw/makelumora/lumora-cookbook/main/catalog.json",
                Reply::json(R"({"version":1,"recipes":[)"
                            R"({"id":"workers-default","path":"workers/default","kind":"worker-ts","status":"ready"},)"
                            R"({"id":"workers-sync","path":"workers/sync","kind":"worker-ts","status":"ready"}]})"));
        // The cookbook repository, archived the way the code host serves it.
        const fs::path repo = sandbox.root() / "cookbook";
        fs::create_directories(repo / "workers/default/src");
        // No dependencies are declared, so `npm install` has no packages to fetch but still writes
        // its lock file.
        sandbox.write_file(repo / "workers/default/package.json",
                           R"({"name":"my-worker","version":"1.0.0","private":true})" "\n");
        sandbox.write_file(repo / "workers/default/src/index.ts", "export default {};\n");
        // Lies outside workers/default, so its absence from a new project shows that only the
        // template's folder was copied.
        sandbox.write_file(repo / "README.md", "cookbook\n");
        testing::run_fixture_tool(repo, {"git", "init", "-q"});
        testing::run_fixture_tool(repo, {"git", "add", "-A"});
        // `git archive` packs the tree of HEAD, so the files must be committed first.
        testing::run_fixture_tool(repo, {"git", "commit", "-qm", "cookbook"});
        // The prefix puts everything under one top folder, for example
        // lumora-cookbook-main/workers/default/package.json, which the program has to strip along
        // with the template path. Only workers/default is in the archive; workers-sync exists just
        // as a catalogue entry.
        host.on("GET", "/web/makelumora/lumora-cookbook/archive/main.tar.gz",
                Reply{200, testing::run_fixture_tool(repo, {"git", "archive", "--format=tar.gz", "--prefix=lumora-cookbook-main/", "HEAD"}),
                      "application/gzip", {}});
    }

    // Members are built before the constructor body runs, so the host already has its address when
    // the environment is filled in.
    Sandbox sandbox;
    FakeService host;
};

TEST_F(WorkersNew, FromTheCookbookWithGitAndARealInstall) {
    auto r = sandbox.run({"workers", "new", "my-worker", "--git", "--install"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // The install is already done, so the next steps go straight from `cd` to deploy. All of it
    // goes to standard error, and standard output stays empty.
    EXPECT_EQ(r.err,
              "✔ Dependencies installed with npm\n"
              "✔ Worker project created\n\nNext steps:\n\n  1. cd my-worker\n  2. lmr workers deploy\n\n");
    const fs::path dir = sandbox.work() / "my-worker";
    EXPECT_EQ(sandbox.read_file(dir / "src/index.ts"), "export default {};\n");
    EXPECT_FALSE(fs::exists(dir / "README.md"));
    EXPECT_TRUE(fs::is_directory(dir / ".git"));
    EXPECT_TRUE(fs::exists(dir / "package-lock.json"));
    // No download is left behind.
    EXPECT_TRUE(fs::is_empty(sandbox.root() / "tmp"));
    // An assertion rather than an expectation, because the next check indexes the first request.
    ASSERT_EQ(host.requests_to("/web/makelumora/lumora-cookbook/archive/main.tar.gz").size(), 1u);
    EXPECT_FALSE(host.requests_to("/web/makelumora/lumora-cookbook/archive/main.tar.gz")[0].header("authorization"));

    // The catalogue cache now completes template IDs, without a request.
    const auto before = host.requests().size();
    // With COMPLETE set, the program answers a completion query instead of running the command.
    // The words after `--` are the typed line and the last is the unfinished one: `workers-s` fits
    // workers-sync but not workers-default. The reply is the candidate, a tab and its description.
    auto completed = sandbox.run({"--", "lmr", "workers", "new", "--template", "workers-s"},
                                 RunOptions{{{"COMPLETE", "fish"}}, {}, {}, {}, {}});
    EXPECT_EQ(completed.out, "workers-sync\tlumora-cookbook Worker template\n") << completed.err;
    EXPECT_EQ(host.requests().size(), before);
}

TEST_F(WorkersNew, InsideARepositoryAndInTheCurrentDirectory) {
    testing::run_fixture_tool(sandbox.work(), {"git", "init", "-q"});
    auto r = sandbox.run({"workers", "new", "--git"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // No directory was named, so there is no `cd` step, and without `--install` the npm step comes
    // first. An existing repository is reported, not treated as an error.
    EXPECT_EQ(r.err,
              "  Git repository already exists\n✔ Worker project created\n\nNext steps:\n\n  1. npm install\n"
              "  2. lmr workers deploy\n\n");
    EXPECT_TRUE(fs::exists(sandbox.work() / "package.json"));
}

TEST_F(WorkersNew, ConflictsAndAMissingManagerFailBeforeOrAfterUnpacking) {
    sandbox.write_file(sandbox.work() / "package.json", "mine");
    auto conflict = sandbox.run({"workers", "new"});
    EXPECT_EQ(conflict.exit_code, 1);
    EXPECT_EQ(conflict.err, "error: Directory has conflicting files: package.json\n  hint: Use --force to overwrite.\n");
    EXPECT_EQ(sandbox.read_file(sandbox.work() / "package.json"), "mine");
    // Conflicts are checked before anything is written: src would not have clashed, yet it is not
    // created either.
    EXPECT_FALSE(fs::exists(sandbox.work() / "src"));

    // npm cannot be started: the unpacked files stay.
    fs::create_directories(sandbox.root() / "bin");
    // PATH will hold this directory alone, so git can still be found while npm cannot.
    fs::create_symlink("/usr/bin/git", sandbox.root() / "bin" / "git");
    auto no_npm = sandbox.run({"workers", "new", "p", "--install", "--no-git"},
                              RunOptions{{{"PATH", (sandbox.root() / "bin").string()}}, {}, {}, {}, {}});
    EXPECT_EQ(no_npm.exit_code, 1);
    EXPECT_EQ(no_npm.err, "error: Failed to run npm install\n  hint: Install npm, or make sure it is available on PATH.\n");
    EXPECT_TRUE(fs::exists(sandbox.work() / "p" / "package.json"));
}

TEST_F(WorkersNew, ShippedProgramIgnoresTheCodeHostSettings) {
    // Refused before any request: the shipped program's web address is the
    // real one, so the test host's URL is just another address.
    auto r = sandbox.run({"workers", "new", "--template", host.base_url() + "/web/o/r"},
                         RunOptions{{}, {}, {}, {}, shipped_lmr_binary()});
    // The last field of RunOptions selects the program to run, here the shipped one. It inherits
    // the same sandbox environment, so the code-host settings are present and have no effect.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("error: Worker templates must use a public GitHub URL.\n", 0), 0u) << r.err;
    EXPECT_TRUE(host.requests().empty());
}

TEST_F(WorkersNew, AsksOnATerminal) {
    if (!TmuxLmr::available()) GTEST_SKIP() << "tmux is not installed";
    {
        TmuxLmr term(sandbox);
        term.start({"workers", "new", "--template", "workers-default"});
        ASSERT_TRUE(term.wait_for_screen("Directory (" + sandbox.work().string() + ")")) << term.screen();
        term.keys({"proj", "Enter"});
        ASSERT_TRUE(term.wait_for_screen("Initialize a git repository?")) << term.screen();
        // Enter alone takes the default answer, which is yes: the .git directory is checked below.
        term.keys({"Enter"});
        EXPECT_EQ(term.wait_for_exit(), 0) << term.screen();
        const std::string screen = term.screen();
        // A template was named: no install question.
        EXPECT_EQ(screen.find("Install dependencies?"), std::string::npos) << screen;
        EXPECT_NE(screen.find("Worker project created"), std::string::npos) << screen;
        // Step 1 is the `cd` into proj, so the npm step that was not run comes second.
        EXPECT_NE(screen.find("2. npm install"), std::string::npos) << screen;
        EXPECT_TRUE(fs::is_directory(sandbox.work() / "proj" / ".git"));
    }
    // The first session left package.json and src in proj, which makes the two conflicts below.
    // The new content shows whether a later run overwrites the file.
    sandbox.write_file(sandbox.work() / "proj" / "package.json", "mine");
    {
        TmuxLmr term(sandbox);
        term.start({"workers", "new", "proj"});
        ASSERT_TRUE(term.wait_for_screen("Directory has existing files (2 conflicts)")) << term.screen();
        EXPECT_NE(term.screen().find("Overwrite conflicting files (package.json, src)"), std::string::npos) << term.screen();
        // Down moves from overwriting to cancelling. A chosen cancel counts as a normal end with
        // status 0, unlike Escape below, which gives 1.
        term.keys({"Down", "Enter"});
        EXPECT_EQ(term.wait_for_exit(), 0) << term.screen();
        EXPECT_NE(term.screen().find("Cancelled."), std::string::npos) << term.screen();
        EXPECT_EQ(sandbox.read_file(sandbox.work() / "proj" / "package.json"), "mine");
    }
    // Esc is no answer: the prompt fails and nothing is written.
    TmuxLmr term(sandbox);
    // The cancelled run changed nothing, so the same two conflicts come up again.
    term.start({"workers", "new", "proj"});
    ASSERT_TRUE(term.wait_for_screen("Directory has existing files (2 conflicts)")) << term.screen();
    term.keys({"Escape"});
    EXPECT_EQ(term.wait_for_exit(), 1) << term.screen();
    const std::string screen = term.screen();
    EXPECT_NE(screen.find("\nerror: Prompt failed\n"), std::string::npos) << screen;
    // The newline makes this match a row of the list and not the word `Cancelled.`.
    EXPECT_EQ(screen.find("Cancel\n"), std::string::npos) << "the list is cleared: " << screen;
    EXPECT_EQ(sandbox.read_file(sandbox.work() / "proj" / "package.json"), "mine");
}

}  // namespace
}  // namespace lmr::e2e
