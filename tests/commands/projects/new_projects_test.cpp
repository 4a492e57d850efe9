// The new-project commands in process: `workers new` and `apps new` against
// a fake code host serving a real `git archive` tarball, `lumora-as-code new`
// mounted in a test tree against a template URL; real git in and outside a
// work tree; conflicts found before anything is written; hostile archives
// from Python's tarfile writing nothing outside the project directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "cli/parser.hpp"
#include "commands/apps/new.hpp"
#include "commands/lumora_as_code/new.hpp"
#include "commands/workers/new.hpp"
#include "fake_service.hpp"
#include "platform/process.hpp"
#include "support/git_tools.hpp"
#include "projects/python_tar.hpp"
#include "projects/scaffolding.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands {
namespace {

namespace fs = std::filesystem;

// A repository holding `files`, archived the way the code host serves it:
// everything below one top folder, with git's pax global header.
std::string git_archive(const testing::TempDir& dir, const std::vector<std::pair<std::string, std::string>>& files,
                        const std::string& prefix = "lumora-cookbook-main/") {
    // The folder name is fixed, so two archives made from the same dir would share one repository,
    // and the second would contain the files of the first as well.
    auto repo = dir.mkdir("repo");
    for (const auto& [name, text] : files) dir.write("repo/" + name, text);
    testing::run_fixture_tool(repo, {"git", "init", "-q"});
    testing::run_fixture_tool(repo, {"git", "add", "-A"});
    // The archive is made from HEAD and not from the work tree, so without this commit there would
    // be nothing to pack.
    testing::run_fixture_tool(repo, {"git", "commit", "-qm", "template"});
    return testing::run_fixture_tool(repo, {"git", "archive", "--format=tar.gz", "--prefix=" + prefix, "HEAD"});
}

// Uses lstat so that a link counts as present even when its target does not exist. fs::exists
// follows links and would miss the dangling ones these tests create and look for.
bool present(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Shared ground for the project commands. The constructor prepares the environment and the recipe
// catalog, serve() puts an archive on the fake service, and host() points the code under test at
// that service. Commands run against context, which cannot ask questions, or tty_context, whose
// select and confirm callbacks a test replaces before use. Messages go to err or tty accordingly,
// while out is shared by both.
class NewProjects : public ::testing::Test {
protected:
    NewProjects() {
        // Points the program's home at a temporary directory, so that a run neither reads nor
        // changes the one of whoever runs the tests.
        env.set("LUMORA_HOME", home.path().string());
        env.set("NO_COLOR", "1");
        // A MapEnv holds only what is put into it, so the search path is copied from the real
        // environment.
        env.set("PATH", ::getenv("PATH"));
        // The catalog ties the recipe workers-default to the folder workers/default, whose files
        // the default worker project consists of in the tests below.
        svc.on("GET", "/raw/makelumora/lumora-cookbook/main/catalog.json",
               e2e::Reply::json(R"({"version":1,"recipes":[{"id":"workers-default","path":"workers/default","kind":"worker-ts","status":"ready"}]})"));
    }

    // Three base URLs that differ only in their first path segment, so a test can tell which host
    // a request was meant for: archives are served below /web, the probes for branches and tags go
    // to /archive, and the catalog comes from /raw.
    projects::CodeHost host() const { return {svc.base_url() + "/raw", svc.base_url() + "/web", svc.base_url() + "/archive"}; }
    void serve(const std::string& path, std::string bytes) {
        svc.on("GET", path, e2e::Reply{200, std::move(bytes), "application/gzip", {}});
    }
    // Holds a worker template, an app template and a file at the root, so that a test can see that
    // only the wanted folder is unpacked.
    void serve_cookbook() {
        serve("/web/makelumora/lumora-cookbook/archive/main.tar.gz",
              git_archive(fixtures, {{"workers/default/package.json", "{\"name\":\"w\"}\n"},
                                     {"workers/default/src/index.ts", "export default {};\n"},
                                     {"apps/templates/apps-default/APP.md", "# App\n"},
                                     {"README.md", "root\n"}}));
    }
    Result<void> workers_new(workers::NewArgs args, bool on_terminal = false) {
        // Both contexts get the same arguments and host, so a difference in outcome comes from the
        // terminal alone.
        return workers::create_worker_project(on_terminal ? tty_context : context, args, host());
    }

    // The consoles are built on the sinks and env, and the contexts on the consoles, so each
    // member has to stay below those it uses.
    e2e::FakeService svc;
    testing::TempDir home, work, fixtures;
    MapEnv env;
    output::StringSink out;
    output::StringSink err{false};
    output::Console console{out, err, false, env};
    CommandContext context{console};
    // A terminal on both sides, so that questions may be asked.
    output::StringSink tty{true};
    output::Console tty_console{out, tty, true, env};
    CommandContext tty_context{tty_console};
};

TEST_F(NewProjects, WorkersNewFromTheCookbookOutsideARepository) {
    serve_cookbook();
    const fs::path dir = work / "my-worker";
    workers::NewArgs args;
    args.directory = dir.string();
    args.git = true;
    auto made = workers_new(args);
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_EQ(testing::TempDir::read(dir / "package.json"), "{\"name\":\"w\"}\n");
    EXPECT_EQ(testing::TempDir::read(dir / "src/index.ts"), "export default {};\n");
    // The template folder becomes the root of the project:
    // lumora-cookbook-main/workers/default/package.json lands as my-worker/package.json, and files
    // outside that folder are left out.
    EXPECT_FALSE(present(dir / "README.md"));
    EXPECT_FALSE(present(dir / "APP.md"));
    EXPECT_TRUE(fs::is_directory(dir / ".git"));
    EXPECT_TRUE(projects::is_inside_git_repository(dir));
    // Progress and next steps go to the error stream, so standard output stays empty for scripts.
    EXPECT_EQ(err.text(), "✔ Worker project created\n\nNext steps:\n\n  1. cd " + dir.string() +
                              "\n  2. npm install\n  3. lmr workers deploy\n\n");
    EXPECT_EQ(out.text(), "");
}

TEST_F(NewProjects, WorkersNewInsideARepositoryNeverInitialises) {
    serve_cookbook();
    // The repository is made one level above the project directory, so it can only be found by
    // searching upwards.
    testing::run_fixture_tool(work.path(), {"git", "init", "-q"});
    const fs::path dir = work.mkdir("inner");
    EXPECT_TRUE(projects::is_inside_git_repository(dir));
    // serve_cookbook() has made a repository in the repo folder below this directory. One further
    // down must not count as being inside a repository.
    EXPECT_FALSE(projects::is_inside_git_repository(fixtures.path()));
    workers::NewArgs args;
    args.directory = dir.string();
    args.git = true;
    ASSERT_TRUE(workers_new(args));
    // Git was asked for, but a nested repository would hide the project's files from the outer
    // one, so the request gives way to the message checked next.
    EXPECT_FALSE(present(dir / ".git"));
    EXPECT_NE(err.text().find("  Git repository already exists\n✔ Worker project created\n"), std::string::npos) << err.text();
}

TEST_F(NewProjects, ConflictsRefusedBeforeAnythingIsWritten) {
    serve_cookbook();
    const fs::path dir = work.mkdir("existing");
    work.write("existing/src/mine.ts", "mine");
    fs::create_symlink("nowhere", dir / "package.json");  // a dangling link counts
    workers::NewArgs args;
    args.directory = dir.string();
    auto refused = workers_new(args);
    ASSERT_FALSE(refused);
    // Conflicts are compared by top-level name and listed in sorted order. The folder src is one
    // although the template has no src/mine.ts, and so is the link although its target does not
    // exist.
    EXPECT_EQ(refused.error().message(), "Directory has conflicting files: package.json, src");
    EXPECT_EQ(refused.error().hint(), "Use --force to overwrite.");
    EXPECT_TRUE(fs::is_symlink(dir / "package.json"));
    // The three entries are src, src/mine.ts and the link package.json, exactly what the test put
    // there.
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dir), {}), 3);

    // Interactive: "Cancel" leaves everything as it was.
    std::vector<std::string> asked;
    // Records the question followed by its choices, then picks index 1, the second choice, which
    // is "Cancel".
    tty_context.select = [&](const platform::SelectPrompt& prompt) -> Step<std::size_t> {
        asked.push_back(prompt.prompt);
        asked.insert(asked.end(), prompt.items.begin(), prompt.items.end());
        return 1;
    };
    tty_context.confirm = [](const platform::ConfirmPrompt&) -> Step<bool> { return false; };
    // Cancelling counts as success, as declining does elsewhere: the user got what they asked for,
    // so there is only a warning.
    ASSERT_TRUE(workers_new(args, true));
    EXPECT_EQ(asked, (std::vector<std::string>{"Directory has existing files (2 conflicts)",
                                               "Overwrite conflicting files (package.json, src)", "Cancel"}));
    EXPECT_TRUE(fs::is_symlink(dir / "package.json"));
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dir), {}), 3);
    EXPECT_NE(tty.text().find("warning: Cancelled.\n"), std::string::npos);

    // --force: no question, the file is replaced, the link never written through.
    args.force = true;
    auto forced = workers_new(args);
    ASSERT_TRUE(forced) << forced.error().message() << " / " << (forced.error().cause().empty() ? "" : forced.error().cause().text());
    // The link is replaced by a regular file. Writing through it would have created its target, so
    // the check below looks for a file named nowhere.
    EXPECT_FALSE(fs::is_symlink(dir / "package.json"));
    EXPECT_EQ(testing::TempDir::read(dir / "package.json"), "{\"name\":\"w\"}\n");
    // Force overwrites file by file and does not clear folders: src/mine.ts has no counterpart in
    // the template and stays.
    EXPECT_EQ(testing::TempDir::read(dir / "src/mine.ts"), "mine");
    EXPECT_FALSE(present(dir / "nowhere"));
}

TEST_F(NewProjects, MissingTemplateFolderRemovesTheDirectoryItMade) {
    // The archive is valid but holds only the folder other, so the download succeeds and the
    // failure comes from looking up the folder.
    serve("/web/o/r/archive/main.tar.gz", git_archive(fixtures, {{"other/a.txt", "a"}}, "r-main/"));
    // A URL ending in tree/main/missing can mean a ref named main/missing or the folder missing at
    // the ref main. With 404 for both the branch and the tag of that longer name, the second
    // reading is left, and the error names the path as missing.
    svc.on("HEAD", "/archive/o/r/tar.gz/refs/heads/main/missing", e2e::Reply::text("", 404));
    svc.on("HEAD", "/archive/o/r/tar.gz/refs/tags/main/missing", e2e::Reply::text("", 404));
    workers::NewArgs args;
    args.directory = (work / "fresh").string();
    args.template_source = svc.base_url() + "/web/o/r/tree/main/missing";
    auto failed = workers_new(args);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "Template path 'missing' was not found in the GitHub repository.");
    EXPECT_EQ(failed.error().hint(), "Check the repository, ref, and template path.");
    // The directory was created by this run, so the failure has to take it away again.
    EXPECT_FALSE(present(work / "fresh"));
}

TEST_F(NewProjects, WorkflowTemplateGated) {
    workers::NewArgs args;
    args.template_source = "workflow";
    // Without a terminal the question cannot be asked, so the command stops and its hint names the
    // flag that answers it.
    auto refused = workers_new(args);
    EXPECT_EQ(refused.error().message(), "The workflow template is in a private, closed alpha.");
    EXPECT_EQ(refused.error().hint(), "Confirm the user's access, then pass --user-is-in-workflows-alpha.");
    tty_context.confirm = [](const platform::ConfirmPrompt& prompt) -> Step<bool> {
        EXPECT_EQ(prompt.prompt, "Are you in the private workflows alpha?");
        // The default has to be no, so that pressing Enter does not claim access.
        EXPECT_FALSE(prompt.default_yes);
        return false;
    };
    ASSERT_TRUE(workers_new(args, true));
    EXPECT_EQ(tty.text(), "warning: Cancelled. Workflows are in a private, closed alpha with no waitlist.\n");
    // Covers both runs: the gate comes before the first request, so neither the catalog nor an
    // archive has been fetched.
    EXPECT_TRUE(svc.requests().empty());
}

TEST_F(NewProjects, HostileArchivesWriteNothingOutside) {
    // Each script adds its entries to an open tar file t. They cover parent segments, an absolute
    // path, a file placed through a link, links that lead out in two steps, a hard link to a
    // system file, and a FIFO and a device. The ordinary ok.txt in some of them allows an
    // extractor to skip the bad entry and carry on.
    const std::vector<std::string> scripts = {
        "add_file(t, 'top/../../escape.txt')",
        "add_file(t, '/tmp/absolute-escape.txt')",
        "add_link(t, 'top/out', '../../..'); add_file(t, 'top/out/escape.txt')",
        "add_link(t, 'top/a', 'b'); add_link(t, 'top/b', '../../outside.txt'); add_file(t, 'top/ok.txt')",
        "add_hardlink(t, 'top/hard', '/etc/hostname'); add_file(t, 'top/ok.txt')",
        "add_special(t, 'top/fifo', tarfile.FIFOTYPE); add_special(t, 'top/dev', tarfile.CHRTYPE); add_file(t, 'top/ok.txt')",
    };
    const fs::path parent = work.mkdir("parent");
    // A file next to the project whose text must survive, since one of the link chains points to
    // that name.
    work.write("parent/outside.txt", "keep");
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        const std::string name = "hostile" + std::to_string(i) + ".tar.gz";
        testing::run_python(fixtures.path(), "t = tarfile.open('" + name + "', 'w:gz')\n" + scripts[i] + "\nt.close()\n");
        serve("/web/o/r/archive/HEAD.tar.gz", testing::TempDir::read(fixtures / name));
        workers::NewArgs args;
        args.directory = (parent / "project").string();
        args.force = true;
        args.template_source = svc.base_url() + "/web/o/r";
        (void)workers_new(args);
        std::error_code ec;
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(parent)) left.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted before they are
        // compared.
        std::sort(left.begin(), left.end());
        // Two outcomes are allowed, which is why the command's result is ignored: the archive is
        // refused and no project remains, or it is unpacked without the offending entries.
        EXPECT_TRUE(left == std::vector<std::string>{"outside.txt"} || left == (std::vector<std::string>{"outside.txt", "project"}))
            << scripts[i];
        EXPECT_EQ(testing::TempDir::read(parent / "outside.txt"), "keep") << scripts[i];
        // The place depends on whether the top folder is stripped. From parent/project,
        // top/../../escape.txt leads to parent/escape.txt, but without its first segment it leads
        // one level higher, to work/escape.txt. Both are checked.
        EXPECT_FALSE(present(work / "escape.txt"));
        EXPECT_FALSE(present(parent / "escape.txt"));
        EXPECT_FALSE(present("/tmp/absolute-escape.txt"));
        if (present(parent / "project")) {
            for (const auto& entry : fs::recursive_directory_iterator(parent / "project")) {
                // is_regular_file and is_directory follow links, so a link to a file would pass
                // here. The separate is_symlink check is what rules it out.
                EXPECT_TRUE(entry.is_regular_file() || entry.is_directory()) << entry.path();
                EXPECT_FALSE(entry.is_symlink()) << entry.path();
            }
        }
        // Clears the way for the next archive. The error code form keeps a failed removal from
        // throwing out of the loop.
        fs::remove_all(parent / "project", ec);
    }
}

TEST_F(NewProjects, AppsNewUsesTheBranchAndAppTemplate) {
    // An unset branch falls back to main, and a given one gets the refs/heads/ prefix, with
    // slashes in its name kept. An empty name is refused below and not treated as unset.
    EXPECT_EQ(apps::resolve_cookbook_branch(std::nullopt).value(), "refs/heads/main");
    EXPECT_EQ(apps::resolve_cookbook_branch("feature/x").value(), "refs/heads/feature/x");
    for (std::string ok : {"x.lock", "caf\xC3\xA9", "a#b%c"}) EXPECT_TRUE(apps::resolve_cookbook_branch(ok)) << ok;
    for (std::string bad : {"", "-x", "/x", "x/", "x.", "a..b", "a@{b", "a//b", "a~b", "a:b", "a b"}) {
        auto refused = apps::resolve_cookbook_branch(bad);
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().message(), "LUMORA_COOKBOOK_BRANCH is not a valid Git branch name.");
        EXPECT_EQ(refused.error().hint(), "Set it to a branch name such as add-apps-workflow-template.");
    }
    auto demo = apps::resolve_app_template(host(), "demo", "refs/heads/feature/a#b");
    // The slash in the branch stays a path separator, but # has to become %23, or the rest of the
    // URL would be taken as a fragment and never sent.
    EXPECT_EQ(demo.url, svc.base_url() + "/web/makelumora/lumora-cookbook/archive/refs/heads/feature/a%23b.tar.gz");
    EXPECT_EQ(demo.template_path, "apps/templates/demo");

    // The app command asks for the archive by its full ref, refs/heads/main, where the worker
    // command uses plain main, so serve_cookbook() would not answer this request.
    serve("/web/makelumora/lumora-cookbook/archive/refs/heads/main.tar.gz",
          git_archive(fixtures, {{"apps/templates/apps-default/APP.md", "# App\n"},
                                 {"apps/templates/apps-default/package.json", "{}\n"}}));
    apps::NewArgs args;
    args.directory = (work / "app").string();
    args.no_git = true;
    ASSERT_TRUE(apps::create_app_project(context, args, host()));
    EXPECT_EQ(testing::TempDir::read(work / "app" / "APP.md"), "# App\n");
    EXPECT_EQ(err.text(), "✔ App project created\n\nNext steps:\n\n  1. cd " + (work / "app").string() +
                              "\n  2. npm install\n  3. lmr apps deploy\n\n");
}

TEST_F(NewProjects, AppsNewGrammar) {
    cli::Command root = cli::Command("lmr").subcommand(cli::Command("apps").subcommand(apps::apps_new_command()));
    // Puts the words below `lmr apps`, parses them, and steps down two subcommands to reach the
    // matches of the leaf. A usage error comes back as its message, so a test can check success
    // and refusal in the same way.
    auto read = [&](std::vector<std::string> words) -> std::expected<apps::NewArgs, std::string> {
        words.insert(words.begin(), {"lmr", "apps"});
        auto outcome = cli::parse(root, words, MapEnv{});
        if (auto* e = std::get_if<cli::UsageError>(&outcome)) return std::unexpected(e->message);
        return cli::read<apps::NewArgs>(*std::get<cli::Matches>(outcome).subcommand()->subcommand());
    };
    EXPECT_EQ(read({"new"}).value(), apps::NewArgs{});
    // `init` is accepted as another name for `new`. The template name keeps its leading space, so
    // the grammar does not trim it.
    auto init = read({"init", "dir", "--no-git", "--install", "--pnpm", "--template", " t"}).value();
    EXPECT_EQ(init.directory, "dir");
    EXPECT_TRUE(init.no_git && init.install && init.pnpm);
    EXPECT_EQ(init.template_name, " t");
    // An empty directory passes the grammar, while an empty template name is refused further down.
    EXPECT_EQ(read({"new", ""}).value().directory, "");
    EXPECT_FALSE(read({"new", "--git", "--no-git"}));
    // Choosing a package manager makes no sense without installing. Both orders are tried, because
    // the conflict must not depend on which flag comes first.
    EXPECT_FALSE(read({"new", "--pnpm", "--no-install"}));
    EXPECT_FALSE(read({"new", "--no-install", "--pnpm"}));
    EXPECT_FALSE(read({"new", "--template", ""}));
}

// Runs the command through its full grammar instead of calling a function with filled-in
// arguments, so flags, aliases and the reader attached to the command are tested together.
// Everything else comes from NewProjects.
class AsCodeNew : public NewProjects {
protected:
    AsCodeNew() { root = cli::Command("lmr").subcommand(cli::Command("lumora-as-code").subcommand(lumora_as_code::lumora_as_code_new_command())); }

    Result<void> run(std::vector<std::string> words) {
        words.insert(words.begin(), {"lmr", "lumora-as-code"});
        auto outcome = cli::parse(root, words, env);
        if (auto* e = std::get_if<cli::UsageError>(&outcome)) return fail(CliError::usage(e->message));
        const auto& leaf_matches = *std::get<cli::Matches>(outcome).subcommand()->subcommand();
        // The leaf is looked up as `new` whatever the user typed, because `create` names the same
        // command. Its reader turns the matches into an action, which is then run with the
        // context.
        const cli::Command* leaf = root.subcommand_named("lumora-as-code")->subcommand_named("new");
        return leaf->reader()(leaf_matches)(context);
    }
    // Builds the archive, serves it and points the template URL at it. A second call in the same
    // test replaces the file and the reply, so the next run sees the new template.
    void template_with(const std::string& files_script) {
        testing::run_python(fixtures.path(), "t = tarfile.open('nac.tar.gz', 'w:gz')\n" + files_script + "\nt.close()\n");
        serve("/nac.tar.gz", testing::TempDir::read(fixtures / "nac.tar.gz"));
        env.set("LUMORA_NAC_TEMPLATE_URL", svc.base_url() + "/nac.tar.gz");
    }

    cli::Command root{"lmr"};
};

TEST_F(AsCodeNew, CreatesAProjectAndKeepsTheUsersLicence) {
    template_with("add_file(t, 'nac-main/package.json', b'{}'); add_file(t, 'nac-main/AGENTS.md', b'a');"
                  "add_file(t, 'nac-main/src/intents.ts', b'x')");
    const fs::path dir = work.mkdir("nac");
    // The first template has no licence file, so this one is no conflict and the run goes ahead
    // without --force.
    work.write("nac/LICENSE.md", "mine");
    ASSERT_TRUE(run({"create", dir.string(), "--no-git"}));
    EXPECT_EQ(testing::TempDir::read(dir / "src/intents.ts"), "x");
    EXPECT_EQ(testing::TempDir::read(dir / "LICENSE.md"), "mine");
    EXPECT_EQ(err.text(), "✔ Lumora-as-Code project created\n\nNext steps:\n\n  1. cd " + dir.string() +
                              "\n  2. npm install\n  3. lmr login\n  4. lmr lumora-as-code apply .\n\n");

    // The template's own licence is dropped; conflicts need --force.
    template_with("add_file(t, 'nac-main/package.json', b'{}'); add_file(t, 'nac-main/AGENTS.md', b'a');"
                  "add_file(t, 'nac-main/LICENSE.md', b'theirs')");
    auto refused = run({"new", dir.string()});
    ASSERT_FALSE(refused);
    // The licence is on the list although the template's own copy would not be kept: the
    // comparison is with what the archive contains, not with what remains in the end.
    EXPECT_EQ(refused.error().message(), "Directory has conflicting files: AGENTS.md, LICENSE.md, package.json");
    EXPECT_EQ(testing::TempDir::read(dir / "LICENSE.md"), "mine");
    ASSERT_TRUE(run({"new", dir.string(), "--force"}));
    // With --force the template's licence takes the place of the user's and is then dropped, so no
    // licence is left.
    EXPECT_FALSE(present(dir / "LICENSE.md"));
}

TEST_F(AsCodeNew, FailuresLeaveNoNewDirectory) {
    template_with("add_file(t, 'nac-main/package.json', b'{}')");
    auto missing = run({"new", (work / "a").string()});
    // The check for required files runs after unpacking, which is why package.json is still there
    // afterwards.
    EXPECT_EQ(missing.error().message(), "Template is missing AGENTS.md");
    EXPECT_TRUE(present(work / "a" / "package.json"));  // what was unpacked stays

    // The entry climbs out of the project directory. The whole template is refused, and the
    // directory must not remain either.
    template_with("add_file(t, 'nac-main/../../escape', b'x')");
    auto unsafe = run({"new", (work / "b").string()});
    EXPECT_FALSE(unsafe);
    EXPECT_FALSE(present(work / "b"));
    EXPECT_FALSE(present(work / "escape"));

    env.set("LUMORA_NAC_TEMPLATE_URL", "");
    auto empty = run({"new", (work / "c").string()});
    EXPECT_EQ(empty.error().message(), "Failed to download template");
    EXPECT_FALSE(present(work / "c"));
    EXPECT_FALSE(run({"new", "--git", "--no-git"}));
}

TEST_F(AsCodeNew, ATemplateBombIsRefusedBeforeAnythingIsWritten) {
    // 600 MiB of zeros in a template of a few megabytes: past the 512 MiB
    // that every downloaded template may unpack to.
    testing::run_python(fixtures.path(), R"(
class Zeros:
    def __init__(self, n): self.n = n
    def read(self, k=-1):
        k = self.n if k < 0 else min(k, self.n); self.n -= k; return bytes(k)
t = tarfile.open('bomb.tar.gz', 'w:gz', compresslevel=1)
add_file(t, 'nac-main/package.json', b'{}')
i = info('nac-main/zeros'); i.size = 600 << 20; t.addfile(i, Zeros(i.size))
t.close()
)");
    serve("/bomb.tar.gz", testing::TempDir::read(fixtures / "bomb.tar.gz"));
    env.set("LUMORA_NAC_TEMPLATE_URL", svc.base_url() + "/bomb.tar.gz");
    auto refused = run({"new", (work / "bomb").string(), "--no-git"});
    ASSERT_FALSE(refused);
    // The entry declares 600 << 20, or 629,145,600 bytes, against a limit of 536,870,912. The
    // compressed download is far below that, so the size that counts is the unpacked one.
    EXPECT_EQ(refused.error().message(), "Template contents exceed the 512 MiB extraction limit.");
    EXPECT_EQ(refused.error().hint(), "Use a smaller template repository.");
    // The small package.json comes before the oversized entry. An extractor that wrote entries as
    // it met them, and did not clean up, would leave it behind.
    EXPECT_FALSE(present(work / "bomb"));
}

}  // namespace
}  // namespace lmr::commands
