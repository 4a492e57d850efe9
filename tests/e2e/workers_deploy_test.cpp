// `lmr workers deploy` through the real binary against the fake service:
// create then update, a failed build, the linked-database question on a real
// terminal, build lines shown while the build still runs, and the manifest of
// a local build.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "no_proc.hpp"
#include "platform/process.hpp"
#include "sandbox.hpp"
#include "support/alias_lockfiles.hpp"
#include "support/pinned_pnpm.hpp"
#include "tmux_run.hpp"
#include "workers_deploy_fixture.hpp"

namespace lmr::e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kRunsHint[] =
    "  hint: Run `lmr workers runs list` to see recent runs, or `lmr workers runs logs <run-id>` to view logs.\n";

// What a deploy whose stub pnpm fails the install says.
constexpr char kPnpmInstallRan[] =
    "Deploying to workspace: Acme\nerror: Production dependency install with pnpm failed:\ninstall-ran\n\n"
    "  hint: Check the package manager error and ensure production dependencies can be installed in a clean directory "
    "before retrying deployment.\n";

TEST_F(WorkersDeploy, CreatesThenUpdates) {
    // Names that are not ASCII, and one that is not UTF-8: read by its bytes.
    sandbox.write_file(sandbox.work() / "café.ts", "1\n");
    sandbox.write_file(sandbox.work() / "\xff.txt", "2\n");
    auto created = sandbox.run({"workers", "deploy", "--no-git", "--name", "demo"});
    ASSERT_EQ(created.exit_code, 0) << created.err;
    EXPECT_EQ(created.err, "Deploying to workspace: Acme\n[build:out] compiling\n");
    EXPECT_EQ(created.out, std::string(kWorker) + "\nsync\tcontacts\n");
    auto names = archive_names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"caf\xC3\xA9.ts", "package.json", "src/index.ts", "\xEF\xBF\xBD.txt"}));
    auto saved = nlohmann::json::parse(sandbox.read_file(sandbox.work() / "workers.json"));
    EXPECT_EQ(saved, nlohmann::json::parse(std::string(R"({"version":"1","environment":"prod","workspaceId":")") + kWs +
                                           R"(","workerId":")" + kWorker + "\"}"));

    // The second deploy updates the worker that the project file names.
    svc.on_operation("workersListCapabilities", Reply::json(R"({"capabilities":[{"_tag":"tool","key":"gone"}]})"));
    auto updated = sandbox.run({"workers", "deploy", "--no-git", "--json", "--yes"});
    ASSERT_EQ(updated.exit_code, 0) << updated.err;
    auto summary = nlohmann::json::parse(updated.out);
    EXPECT_EQ(summary["is_update"], true);
    EXPECT_EQ(summary["worker_url"], svc.base_url() + "/developers/workers/" + kWorker);
    EXPECT_EQ(summary["database_links"], nlohmann::json::parse(R"([{"key":"contacts","url":")" + svc.base_url() + R"(/ds/col-1"}])"));
    EXPECT_EQ(svc.requests_to("/api/v3/workersUpdateWorker").at(0).body,
              std::string(R"({"workerId":")") + kWorker + R"(","uploadType":"source"})");
    EXPECT_EQ(svc.requests_to("/api/v3/workersCreateWorker").size(), 1u);

    // --name is refused on an update before anything is sent.
    std::size_t sent = svc.requests().size();
    auto refused = sandbox.run({"workers", "deploy", "--name", "again"});
    EXPECT_EQ(refused.exit_code, 5);
    EXPECT_EQ(refused.err,
              "Deploying to workspace: Acme\n"
              "error: Cannot use --name when updating an existing worker.\n"
              "  hint: Remove --name to update, or pass --workers-config-file <path> to create a new worker with a "
              "different config file.\n");
    EXPECT_EQ(svc.requests().size(), sent);
}

// The worker is created before its project file is written: when the file
// cannot be written, the error names the new worker, or the next deploy
// would create a second one.
TEST_F(WorkersDeploy, AProjectFileThatCannotBeWrittenNamesTheCreatedWorker) {
    auto r = sandbox.run({"workers", "deploy", "--no-git", "--name", "demo", "--workers-config-file", "missing/w.json"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, std::string("Deploying to workspace: Acme\nerror: Failed to write missing/w.json\n"
                                 "  hint: The worker ") +
                         kWorker + " was created, but its ID is saved nowhere. Write {\"version\":\"1\",\"environment\":\"prod\","
                         "\"workspaceId\":\"" + kWs + "\",\"workerId\":\"" + kWorker +
                         "\"} into the project file before the next deploy, or that deploy creates another worker.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(svc.requests_to("/api/v3/workersCreateWorker").size(), 1u);
    EXPECT_TRUE(svc.requests_to("/upload").empty());
}

// Someone renames the project and puts a link to another tree at its path
// once the deploy has begun: a `git` first on PATH makes that swap, then
// runs the real git. The deploy packs the directory it runs in, through
// git's listing in a repository and through the walk in a plain directory
// alike, with /proc and without: the other tree's files never reach the
// upload.
TEST_F(WorkersDeploy, TheProjectSwappedForALinkOnceTheDeployBeganIsNotUploaded) {
    const fs::path project = sandbox.work();
    const fs::path other = sandbox.root() / "other";
    sandbox.write_file(other / "package.json", R"({"name":"other"})");
    sandbox.write_file(other / "src" / "index.ts", "stolen\n");
    sandbox.write_file(other / "secret.txt", "secret\n");
    const auto real_git = platform::find_on_path("git");
    ASSERT_TRUE(real_git);
    const fs::path bin = sandbox.root() / "bin";
    sandbox.write_file(bin / "git", "#!/bin/sh\n"
                                    "if [ ! -L \"$SWAP_PATH\" ]; then\n"
                                    "  mv \"$SWAP_PATH\" \"$SWAP_PATH.old\" && ln -s \"$SWAP_OTHER\" \"$SWAP_PATH\"\n"
                                    "fi\n"
                                    "exec " + *real_git + " \"$@\"\n");
    fs::permissions(bin / "git", fs::perms::owner_all);
    RunOptions swapping;
    swapping.env["PATH"] = bin.string() + ":" + sandbox.env()["PATH"];
    swapping.env["SWAP_PATH"] = project.string();
    swapping.env["SWAP_OTHER"] = other.string();
    const fs::path moved = project.string() + ".old";
    swapping.cwd = project;

    const bool proc_optional = !without_proc_refused(sandbox);
    for (const bool repository : {true, false}) {
        for (const bool with_proc : {true, false}) {
            if (!with_proc && !proc_optional) continue;
            SCOPED_TRACE(std::string(repository ? "git repository" : "plain directory") +
                         (with_proc ? ", with /proc" : ", without /proc"));
            if (repository) {
                platform::ProcessSpec init;
                init.argv = {*real_git, "init", "-q"};
                init.cwd = project.string();
                auto done = platform::run_process(init);
                ASSERT_TRUE(done && done->exit_code == 0);
            }
            const std::size_t uploads = svc.requests_to("/upload").size();
            const std::vector<std::string> args = {"workers", "deploy", "--name", "demo"};
            auto deployed = with_proc ? sandbox.run(args, swapping) : run_without_proc(sandbox, args, swapping);
            ASSERT_TRUE(fs::is_symlink(project)) << "the swap was made";
            EXPECT_EQ(deployed.exit_code, 0) << deployed.err;
            ASSERT_EQ(svc.requests_to("/upload").size(), uploads + 1);
            EXPECT_EQ(archive_files(uploads), (std::map<std::string, std::string>{{"package.json", R"({"name":"demo"})"},
                                                                                  {"src/index.ts", "export {};\n"}}));
            // Back as it was, without what the deploy recorded, for the next case.
            fs::remove(project);
            fs::rename(moved, project);
            fs::remove(project / "workers.json");
            fs::remove_all(project / ".git");
        }
    }
}

// What one deploy ended with and uploaded.
struct Deployed {
    int exit_code = -1;
    std::string out;
    std::string err;
    std::string archive;  // the bytes of the first upload
};

// The deploy packs the project through the directory it opened: where /proc
// is not mounted, the walk and git's listing (a link to a directory of the
// project and an ignored file among the files) end as they do with /proc and
// upload the same archive, byte for byte.
TEST_F(WorkersDeploy, PacksTheSameArchiveWithoutProc) {
    if (auto refused = without_proc_refused(sandbox)) GTEST_SKIP() << *refused;
    const fs::path project = sandbox.work();
    sandbox.write_file(project / ".gitignore", "ignored.txt\n");
    sandbox.write_file(project / "ignored.txt", "ignored\n");
    fs::create_directory_symlink("src", project / "linked");
    for (const bool repository : {false, true}) {
        SCOPED_TRACE(repository ? "git repository" : "the walk");
        if (repository) {
            platform::ProcessSpec init;
            init.argv = {"git", "init", "-q"};
            init.cwd = project.string();
            auto done = platform::run_process(init);
            ASSERT_TRUE(done && done->exit_code == 0);
        }
        std::vector<std::string> args = {"workers", "deploy", "--name", "demo"};
        if (!repository) args.push_back("--no-git");
        std::vector<Deployed> runs;
        for (const bool with_proc : {true, false}) {
            const std::size_t uploads = svc.requests_to("/upload").size();
            RunResult r = with_proc ? sandbox.run(args) : run_without_proc(sandbox, args);
            const auto sent = svc.requests_to("/upload");
            runs.push_back({r.exit_code, r.out, r.err, sent.size() > uploads ? sent[uploads].parts.back().content : ""});
            fs::remove(project / "workers.json");
        }
        EXPECT_EQ(runs[0].exit_code, 0) << runs[0].err;
        EXPECT_FALSE(runs[0].archive.empty());
        EXPECT_EQ(runs[1].exit_code, runs[0].exit_code) << runs[1].err;
        EXPECT_EQ(runs[1].out, runs[0].out);
        EXPECT_EQ(runs[1].err, runs[0].err);
        EXPECT_EQ(runs[1].archive, runs[0].archive) << "the same archive, byte for byte";
    }
}

// The project removed once the deploy has begun (a `git` first on PATH
// removes it, then runs the real git, which fails there): the walk that
// follows says the directory cannot be read, not that it holds nothing.
TEST_F(WorkersDeploy, AProjectRemovedWhileItIsPackedIsReportedAsSuch) {
    const fs::path project = sandbox.work() / "project";
    sandbox.write_file(project / "package.json", R"({"name":"demo"})");
    const auto real_git = platform::find_on_path("git");
    ASSERT_TRUE(real_git);
    const fs::path bin = sandbox.root() / "bin";
    sandbox.write_file(bin / "git", "#!/bin/sh\nrm -rf \"$REMOVE_PATH\"\nexec " + *real_git + " \"$@\"\n");
    fs::permissions(bin / "git", fs::perms::owner_all);
    RunOptions removing;
    removing.env["PATH"] = bin.string() + ":" + sandbox.env()["PATH"];
    removing.env["REMOVE_PATH"] = project.string();
    removing.cwd = project;
    const std::string shown = fs::canonical(project).string();
    auto failed = sandbox.run({"workers", "deploy", "--name", "demo"}, removing);
    ASSERT_FALSE(fs::exists(project)) << "the project was removed";
    EXPECT_EQ(failed.exit_code, 1) << failed.err;
    EXPECT_EQ(failed.err, "Deploying to workspace: Acme\nerror: Failed to read directory " + shown + "\n");
    EXPECT_TRUE(svc.requests_to("/upload").empty());
}

TEST_F(WorkersDeploy, AFailedBuildEndsWithItsError) {
    svc.on_operation("workersBuildWorker",
                     Reply::streamed({log_line("step 1"), R"({"_tag":"error","error":"tsc exited with code 2"})"
                                                          "\n",
                                      log_line("never shown"), kOk}));
    auto failed = sandbox.run({"workers", "deploy", "--no-git", "--name", "demo"});
    EXPECT_EQ(failed.exit_code, 5);
    EXPECT_EQ(failed.err, std::string("Deploying to workspace: Acme\n[build:out] step 1\n[build:error] tsc exited with code 2\n"
                                      "error: Worker build failed: tsc exited with code 2\n") +
                              kRunsHint);
    EXPECT_EQ(failed.out, "");
    EXPECT_TRUE(svc.requests_to("/api/v3/workersFetchAndSaveCapabilities").empty());
    // The worker stays created and recorded: the next deploy updates it.
    EXPECT_NE(sandbox.read_file(sandbox.work() / "workers.json").find(kWorker), std::string::npos);

    svc.on_operation("workersBuildWorker", Reply::streamed({log_line("only output")}));
    fs::remove(sandbox.work() / "workers.json");
    auto no_result = sandbox.run({"workers", "deploy", "--no-git", "--name", "demo"});
    EXPECT_EQ(no_result.exit_code, 5);
    EXPECT_EQ(no_result.err, std::string("Deploying to workspace: Acme\n[build:out] only output\nerror: Worker build failed.\n") +
                                 kRunsHint);
}

// `count` %TAG directives, a line each.
std::string tag_directives(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += "%TAG !t" + std::to_string(i) + "! tag:x,\n";
    return text;
}

// What a local build that found local packages says before it uploads: the
// project's own node_modules, or, where it has none, only what the build
// wrote, with the install of `manager` to run first.
constexpr char kExistingNodeModulesDeployed[] =
    "Deploying to workspace: Acme\nwarning: Local or workspace dependencies detected; uploading the existing node_modules, "
    "including any dev dependencies.\n";
std::string no_node_modules_deployed(const std::string& manager) {
    return "Deploying to workspace: Acme\nwarning: Local or workspace dependencies detected, but there is no node_modules to "
           "upload; only the build output is uploaded. Run `" +
           manager + " install` first if the worker needs its dependencies.\n";
}

// A pnpm project's lockfile read as YAML events: aliases that would double
// at every level if copied, in values or in a mapping key, add nothing, and
// the deploy goes on to the install; a file that is no YAML, or nests past
// any lockfile, ends it with the reader's words and place before the worker
// is created or anything is sent. A lockfile whose only link: stands in a
// key that is a collection deploys the project's own node_modules. pnpm is a
// stub that builds an empty dist and fails the install: what is read here
// is the lockfile.
TEST_F(WorkersDeploy, TheLockfileIsReadAsEvents) {
    const RunOptions stub = stub_manager("pnpm");
    const std::string installed = kPnpmInstallRan;
    const std::pair<std::string, std::string> cases[] = {
        {lmr::testing::alias_bomb(20), installed},
        {lmr::testing::alias_bomb(60), installed},
        {lmr::testing::alias_bomb_key(60), installed},
        {"importers: [unclosed\n",
         "Deploying to workspace: Acme\nerror: Failed to parse pnpm-lock.yaml: while parsing a flow sequence at line 1, column 12: "
         "did not find expected ',' or ']' at line 2, column 1\n"},
        {std::string(1'000'000, '['),
         "Deploying to workspace: Acme\nerror: Failed to parse pnpm-lock.yaml: nesting deeper than 64 levels at line 1, column 65\n"},
        // The parser would compare each directive with all before it.
        {tag_directives(50'000) + "--- a\n",
         "Deploying to workspace: Acme\nerror: Failed to parse pnpm-lock.yaml: more than 64 directives before a document at line "
         "65, column 1\n"},
        // A local package named before a fault does not spare the file.
        {"a: link:x\nb: [unclosed\n",
         "Deploying to workspace: Acme\nerror: Failed to parse pnpm-lock.yaml: while parsing a flow sequence at line 2, column 4: "
         "did not find expected ',' or ']' at line 3, column 1\n"},
        {std::string((64 << 20) + 1, '\n'), "Deploying to workspace: Acme\nerror: Failed to read pnpm-lock.yaml\n"},
    };
    for (const auto& [lockfile, err] : cases) {
        SCOPED_TRACE(lockfile.substr(0, 40));
        sandbox.write_file(sandbox.work() / "pnpm-lock.yaml", lockfile);
        auto r = sandbox.run({"workers", "deploy", "--local-build", "--name", "demo"}, stub);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(svc.requests_to("/api/v3/workersCreateWorker").empty());
    EXPECT_TRUE(svc.requests_to("/upload").empty());

    sandbox.write_file(sandbox.work() / "pnpm-lock.yaml",
                       "importers:\n  ? {version: &l link:../s}\n  : {}\n  other:\n    dependencies:\n      s: {version: *l}\n");
    auto linked = sandbox.run({"workers", "deploy", "--local-build", "--name", "demo"}, stub);
    EXPECT_EQ(linked.exit_code, 0) << linked.err;
    EXPECT_EQ(linked.err, no_node_modules_deployed("pnpm"));
    EXPECT_EQ(svc.requests_to("/upload").size(), 1u);
}

// Runs `act` each time something reads `file`, `most` times at the most:
// a writer that stays ahead of its reader however fast it reads, or one that
// changes the file right after its reader began. The kernel queues a read's
// event as the read happens, so every read made before stop() is answered,
// however late this thread runs.
class ActsAsItIsRead {
public:
    ActsAsItIsRead(const fs::path& file, std::function<void()> act, int most)
        : inotify_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)), stop_(::eventfd(0, EFD_CLOEXEC)) {
        if (inotify_ < 0 || ::inotify_add_watch(inotify_, file.c_str(), IN_ACCESS) < 0) {
            unavailable_ = std::string("inotify is not available: ") + std::strerror(errno);
            return;
        }
        thread_ = std::thread([this, act = std::move(act), most] {
            pollfd fds[] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
            char events[4096];
            bool stopping = false;
            while (acted_ < most && (stopping || ::poll(fds, 2, -1) > 0)) {
                stopping = stopping || (fds[1].revents & POLLIN);
                // Once stopping, what is still queued is answered, then no more.
                if (::read(inotify_, events, sizeof events) <= 0) {
                    if (stopping) break;
                    continue;
                }
                act();
                ++acted_;
            }
        });
    }
    ~ActsAsItIsRead() {
        stop();
        if (inotify_ >= 0) ::close(inotify_);
        ::close(stop_);
    }
    // Why it cannot run here, or nothing.
    const std::optional<std::string>& unavailable() const { return unavailable_; }
    // Answers the reads made so far and stops: how many times it acted.
    int stop() {
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            EXPECT_EQ(::write(stop_, &one, sizeof one), 8);
            thread_.join();
        }
        return acted_;
    }

private:
    int inotify_;
    int stop_;
    std::optional<std::string> unavailable_;
    std::atomic<int> acted_{0};
    std::thread thread_;
};

// A lockfile that grows as fast as it is read is taken at the size it had
// when it was opened, for the check and for the copy staged for the
// install: the deploy ends, and what was appended (a link: in every piece)
// decides nothing. pnpm is a stub that fails the install.
TEST_F(WorkersDeploy, ALockfileThatGrowsWhileItIsReadEnds) {
    const RunOptions stub = stub_manager("pnpm");
    std::string lockfile = "packages:\n";
    while (lockfile.size() < 1'000'000) lockfile += "  - a\n";
    sandbox.write_file(sandbox.work() / "pnpm-lock.yaml", lockfile);
    std::string piece;
    while (piece.size() < 64 * 1024) piece += "  - link:x\n";
    const fs::path file = sandbox.work() / "pnpm-lock.yaml";
    ActsAsItIsRead writer(file, [&] { std::ofstream(file, std::ios::app | std::ios::binary) << piece; }, 2'000);
    if (writer.unavailable()) GTEST_SKIP() << *writer.unavailable();
    auto r = sandbox.run({"workers", "deploy", "--local-build", "--name", "demo"}, stub);
    const int appended = writer.stop();
    EXPECT_GT(appended, 0);
    EXPECT_LT(appended, 2'000);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, kPnpmInstallRan);
    EXPECT_TRUE(svc.requests_to("/upload").empty());
}

// An npm lockfile (version 3) of `packages` registry packages, about 200
// bytes each, no local package.
std::string ordinary_npm_lockfile(std::size_t packages) {
    std::string text = R"({"name":"demo","lockfileVersion":3,"requires":true,"packages":{"":{"name":"demo"})";
    for (std::size_t i = 0; i < packages; ++i) {
        const std::string name = "pkg-" + std::to_string(i);
        text += ",\n\"node_modules/" + name + "\":{\"version\":\"1.0.0\",\"resolved\":\"https://registry.npmjs.org/" + name +
                "/-/" + name + "-1.0.0.tgz\",\"integrity\":\"sha512-" + std::string(86, 'A') + "==\"}";
    }
    return text + "}}\n";
}

// What the stub manager's install says it was given: the size of the
// lockfile staged for it and how many of its lines name a link.
std::string given(const std::string& lockfile) {
    return "echo \"given $(wc -c < " + lockfile + ") bytes, $(grep -c link " + lockfile + ") links\" >&2; exit 1";
}

std::string install_failed(const std::string& manager, const std::string& said) {
    return "Deploying to workspace: Acme\nerror: Production dependency install with " + manager + " failed:\n" + said +
           "\n\n  hint: Check the package manager error and ensure production dependencies can be installed in a clean "
           "directory before retrying deployment.\n";
}

// Right after the check began to read the lockfile, it is swapped by a
// rename for one that names a linked ../shared (as an editor or a package
// manager writes a file), or it grows by 70 MB, past the limit of every
// project file. The install is given the bytes that were checked, at the
// size the file had when it was opened: no link, nothing appended, for
// pnpm's lockfile and npm's alike. The stub manager's install says what it
// was given.
TEST_F(WorkersDeploy, TheInstallIsGivenTheLockfileAsItWasChecked) {
    struct Lockfile {
        std::string manager;
        std::string name;
        std::string text;
        std::string linked;
    };
    const Lockfile lockfiles[] = {
        {"pnpm", "pnpm-lock.yaml", lmr::testing::ordinary_pnpm_lockfile(20'000),
         "lockfileVersion: '9.0'\nimporters:\n  .:\n    dependencies:\n      shared:\n        specifier: ^1.0.0\n"
         "        version: link:../shared\n"},
        {"npm", "package-lock.json", ordinary_npm_lockfile(30'000),
         R"({"name":"demo","lockfileVersion":3,"packages":{"":{"dependencies":{"shared":"^1.0.0"}},)"
         R"("node_modules/shared":{"resolved":"../shared","link":true}}})"},
    };
    for (const auto& lockfile : lockfiles) {
        const fs::path file = sandbox.work() / lockfile.name;
        const fs::path swap = sandbox.root() / "swap";
        const std::string checked = install_failed(lockfile.manager, "given " + std::to_string(lockfile.text.size()) +
                                                                         " bytes, 0 links");
        const RunOptions stub = stub_manager(lockfile.manager, given(lockfile.name));
        for (const bool swapped : {true, false}) {
            SCOPED_TRACE(lockfile.name + (swapped ? ", swapped" : ", grown"));
            sandbox.write_file(file, lockfile.text);
            sandbox.write_file(swap, lockfile.linked);
            ActsAsItIsRead changer(
                file,
                [&] {
                    // What this did is checked below, once it has stopped.
                    std::error_code ignored;
                    if (swapped) fs::rename(swap, file, ignored);
                    else fs::resize_file(file, lockfile.text.size() + 70'000'000, ignored);
                },
                1);
            if (changer.unavailable()) GTEST_SKIP() << *changer.unavailable();
            auto r = sandbox.run({"workers", "deploy", "--local-build", "--name", "demo"}, stub);
            EXPECT_EQ(changer.stop(), 1);
            if (swapped) {
                EXPECT_EQ(sandbox.read_file(file), lockfile.linked);
            } else {
                EXPECT_EQ(fs::file_size(file), lockfile.text.size() + 70'000'000);
            }
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.err, checked);
        }
        fs::remove(file);
    }
    EXPECT_TRUE(svc.requests_to("/upload").empty());
}

// The files staged beside the lockfile are each read from one open and held
// to the limit of every project file: one past it is refused before the
// install runs, with the limit named.
TEST_F(WorkersDeploy, AFileStagedForTheInstallPastTheLimitIsRefused) {
    for (const std::string manager : {"pnpm", "npm"}) {
        SCOPED_TRACE(manager);
        const RunOptions stub = stub_manager(manager);
        if (manager == "pnpm") sandbox.write_file(sandbox.work() / "pnpm-lock.yaml", "lockfileVersion: '9.0'\n");
        const fs::path npmrc = sandbox.work() / ".npmrc";
        sandbox.write_file(npmrc, "");
        fs::resize_file(npmrc, 70'000'000);
        auto r = sandbox.run({"workers", "deploy", "--local-build", "--name", "demo", "--verbose"}, stub);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "Deploying to workspace: Acme\nerror: Failed to stage .npmrc\n  caused by: larger than the 64 MiB limit\n");
        fs::remove(sandbox.work() / "pnpm-lock.yaml");
        fs::remove(npmrc);
    }
    EXPECT_TRUE(svc.requests_to("/upload").empty());
}

// A local build installs only in a cache directory that no other user can
// change: one writable by others, owned by another user, or below a shared
// directory that is not sticky is refused before the build, with nothing
// run or made in it; a private one below a sticky shared directory (as
// under /tmp) deploys. The shipped binary; npm is a stub that records each
// call and installs one package.
TEST_F(WorkersDeploy, TheInstallRunsOnlyInACacheDirectoryOthersCannotChange) {
    const fs::path calls = this->calls();
    const fs::path shared = sandbox.root() / "shared";
    fs::create_directories(shared);
    // The cache below a shared directory, named by XDG_CACHE_HOME; the
    // configuration is where it was.
    const RunOptions base = recording_npm();
    RunOptions in_shared = base;
    in_shared.unset = {"LUMORA_HOME"};
    in_shared.env["XDG_CONFIG_HOME"] = sandbox.root().string();
    in_shared.env["XDG_CACHE_HOME"] = shared.string();
    const fs::path own = fs::canonical(sandbox.root()) / "lumora" / "cache";
    const fs::path below_shared = fs::canonical(shared) / "lumora";
    const std::string hint = "\n  hint: Set LUMORA_HOME or XDG_CACHE_HOME to a directory that only you can write.\n";
    const std::string root_hint = "\n  hint: Set LUMORA_HOME or XDG_CACHE_HOME to a directory that root owns.\n";
    struct Case {
        const char* name;
        bool needs_root;
        std::function<void()> setup;
        const RunOptions& options;
        fs::path cache;
        std::string refused;  // empty: it deploys
    };
    const Case cases[] = {
        {"writable by others", false, [&] { fs::permissions(own, fs::perms::all); }, base, own,
         "it is writable by others (mode 0777)"},
        {"below a shared directory that is not sticky", false, [&] { fs::permissions(shared, fs::perms::all); }, in_shared,
         below_shared, shared.string() + " above it is writable by others and not sticky (mode 0777)"},
        {"below a sticky shared directory", false,
         [&] { fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit); }, in_shared, below_shared, ""},
        // Last: skipped where the tests cannot give a directory away. Root
        // is told of a directory that root owns.
        {"owned by another user", true, [&] { ASSERT_EQ(::chown(own.c_str(), 65534, static_cast<gid_t>(-1)), 0); }, base,
         own, "it is owned by uid 65534"},
    };
    fs::create_directories(own);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && ::geteuid() != 0) GTEST_SKIP() << "only root can give a directory to another user";
        c.setup();
        fs::remove(calls);
        const std::size_t uploads = svc.requests_to("/upload").size();
        auto r = sandbox.run({"workers", "deploy", "--local-build", "--name", "demo"}, c.options);
        fs::remove(sandbox.work() / "workers.json");
        EXPECT_TRUE(fs::is_empty(c.cache)) << "nothing is left or made in the cache directory";
        if (c.refused.empty()) {
            expect_deployed(r, uploads);
            continue;
        }
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "Deploying to workspace: Acme\nerror: The cache directory " + c.cache.string() +
                             " is not safe to build in: " + c.refused + (c.needs_root ? root_hint : hint));
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(calls)) << "neither the build nor the install ran";
        EXPECT_EQ(svc.requests_to("/upload").size(), uploads);
        // Back as it was, for the next case.
        fs::permissions(own, fs::perms::owner_all);
    }
}

// Local packages in a project with no node_modules (a fresh clone): the
// deploy goes on, since a worker that its bundler made whole needs nothing
// more, and says that only the build's output is uploaded and which install
// to run first; nothing claims an upload of node_modules. Once there is a
// node_modules, it is uploaded, and said to be. The stub managers build an
// empty dist.
TEST_F(WorkersDeploy, LocalPackagesWithoutNodeModulesSayOnlyTheBuildOutputIsUploaded) {
    sandbox.write_file(sandbox.work() / "package.json", R"({"name":"demo","dependencies":{"shared":"file:../shared"}})");
    for (const std::string manager : {"npm", "pnpm"}) {
        const RunOptions stub = stub_manager(manager);
        if (manager == "pnpm") sandbox.write_file(sandbox.work() / "pnpm-lock.yaml", "lockfileVersion: '9.0'\n");
        for (const bool installed : {false, true}) {
            SCOPED_TRACE(manager + (installed ? ", with node_modules" : ", without node_modules"));
            if (installed) sandbox.write_file(sandbox.work() / "node_modules" / "shared" / "index.js", "module.exports = 2;\n");
            const std::size_t uploads = svc.requests_to("/upload").size();
            auto r = sandbox.run({"workers", "deploy", "--local-build", "--name", "demo"}, stub);
            fs::remove(sandbox.work() / "workers.json");
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(r.err, installed ? std::string(kExistingNodeModulesDeployed) : no_node_modules_deployed(manager));
            ASSERT_EQ(svc.requests_to("/upload").size(), uploads + 1);
            const auto names = archive_names(uploads);
            EXPECT_EQ(std::find(names.begin(), names.end(), "node_modules/shared/index.js") != names.end(), installed);
        }
        fs::remove_all(sandbox.work() / "node_modules");
        fs::remove(sandbox.work() / "pnpm-lock.yaml");
    }
}

// A manifest or an npm lockfile is read to its end: a fault after a local
// package is named, or a NUL byte where the JSON reader would take the text
// to end, refuses it before anything is sent. npm is a stub that builds.
TEST_F(WorkersDeploy, AManifestOrLockfileMalformedAfterALocalPackageIsRefused) {
    const RunOptions stub = stub_manager("npm");
    const std::string manifest = R"({"name":"app","scripts":{"build":"true"})";
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"package.json", manifest + R"(,"dependencies":{"a":"file:x")", "package.json"},
        {"package.json", manifest + "}" + std::string(1, '\0') + R"({"workspaces":["x"]})", "package.json"},
        {"package-lock.json", R"({"name":"app","lockfileVersion":3,"a":"file:x",)", "package-lock.json"},
    };
    for (const auto& [file, text, named] : cases) {
        SCOPED_TRACE(text);
        sandbox.write_file(sandbox.work() / "package.json", manifest + "}");
        sandbox.write_file(sandbox.work() / file, text);
        auto r = sandbox.run({"workers", "deploy", "--local-build", "--name", "demo"}, stub);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "Deploying to workspace: Acme\nerror: Failed to parse " + named + "\n");
        EXPECT_EQ(r.out, "");
        fs::remove(sandbox.work() / "package-lock.json");
    }
    EXPECT_TRUE(svc.requests_to("/api/v3/workersCreateWorker").empty());
    EXPECT_TRUE(svc.requests_to("/upload").empty());
}

// The real pnpm writes the lockfile of a project that pins it in
// "packageManager" and links ../shared as two YAML documents: its own pins
// first, the project's link: only in the second. With package.json naming no
// local package and node_modules (whose link leads outside the project)
// removed, only that lockfile tells: the deploy warns and packs the project
// as it stands, without a production install.
TEST_F(WorkersDeploy, ALinkInTheLockfilesSecondDocumentIsFound) {
    if (auto missing = lmr::testing::pinned_pnpm_missing()) GTEST_SKIP() << *missing;
    RunOptions pnpm;
    pnpm.env = lmr::testing::pinned_pnpm_env(sandbox.root() / "pnpm", sandbox.env().at("PATH"));
    const fs::path project = sandbox.work();
    sandbox.write_file(sandbox.root() / "shared" / "package.json", R"({"name":"shared","version":"1.0.0"})");
    const std::string manifest = std::string(R"({"name":"demo","version":"1.0.0","packageManager":")") +
                                 lmr::testing::kPinnedPnpm + R"(","scripts":{"build":"mkdir -p dist"})";
    sandbox.write_file(project / "package.json", manifest + R"(,"dependencies":{"shared":"link:../shared"}})");
    RunOptions install = pnpm;
    install.program = (lmr::testing::kPinnedPnpmBin / "pnpm").string();
    auto installed = sandbox.run({"install", "--offline"}, install);
    ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
    const std::string lockfile = sandbox.read_file(project / "pnpm-lock.yaml");
    const std::size_t second = lockfile.find("\n---\n");
    ASSERT_TRUE(lockfile.starts_with("---\n") && second != std::string::npos) << lockfile;
    EXPECT_EQ(lockfile.find("\n---\n", second + 1), std::string::npos) << lockfile;
    EXPECT_EQ(lockfile.substr(0, second).find("link:"), std::string::npos) << lockfile;
    EXPECT_NE(lockfile.find("link:../shared", second), std::string::npos) << lockfile;

    sandbox.write_file(project / "package.json", manifest + "}");
    fs::remove_all(project / "node_modules");
    auto deployed = sandbox.run({"workers", "deploy", "--local-build", "--name", "demo"}, pnpm);
    EXPECT_EQ(deployed.exit_code, 0) << deployed.err;
    EXPECT_EQ(deployed.err, no_node_modules_deployed("pnpm"));
    EXPECT_EQ(svc.requests_to("/upload").size(), 1u);
}

TEST_F(WorkersDeploy, BuildLinesAppearAsEachLineFeedArrives) {
    const fs::path err_file = sandbox.root() / "deploy.err";
    std::atomic<bool> shown_in_time{false};
    // The second piece goes out only once the first complete line is on
    // standard error, though the first piece also holds half of the next line.
    auto wait_for_first_line = [&](std::size_t piece) {
        if (piece != 1) return;
        for (int i = 0; i < 1000; ++i) {
            std::error_code ec;
            if (fs::exists(err_file, ec) && sandbox.read_file(err_file).find("[build:out] first\n") != std::string::npos) {
                shown_in_time = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    const std::string second = log_line("second");
    svc.on_operation("workersBuildWorker",
                     Reply::streamed({log_line("first") + second.substr(0, 10), second.substr(10) + kOk}, wait_for_first_line));
    RunOptions options;
    options.program = "sh";
    auto r = sandbox.run({"-c", "exec \"$0\" workers deploy --no-git --name demo 2>\"$1\"", lmr_binary(), err_file.string()},
                         options);
    EXPECT_EQ(r.exit_code, 0) << sandbox.read_file(err_file);
    EXPECT_TRUE(shown_in_time);
    EXPECT_EQ(sandbox.read_file(err_file), "Deploying to workspace: Acme\n[build:out] first\n[build:out] second\n");
}

TEST_F(WorkersDeploy, LinkedDatabasesAreConfirmedOnATerminal) {
    if (!TmuxLmr::available()) GTEST_SKIP() << "tmux is not installed";
    sandbox.write_file(sandbox.work() / "workers.json",
                       std::string(R"({"version":"1","environment":"prod","workerId":")") + kWorker + "\"}");
    svc.on_operation("workersListCapabilities", Reply::json(R"({"capabilities":[{"_tag":"sync","key":"contacts"}]})"));
    const std::string question = std::string("Continue deploying worker ") + kWorker + "? [y/N]";
    {
        TmuxLmr term(sandbox);
        term.start({"workers", "deploy", "--no-git"});
        ASSERT_TRUE(term.wait_for_screen(question)) << term.screen();
        const std::string screen = term.screen();
        EXPECT_NE(screen.find("warning: This deploy may release linked databases.\n"
                              "  If this update stops declaring a linked database, Lumora releases it from\n"),
                  std::string::npos)
            << screen;
        EXPECT_NE(screen.find("  Linked databases:\n    " + svc.base_url() + "/ds/col-1\n"), std::string::npos) << screen;
        term.keys({"Enter"});
        EXPECT_EQ(term.wait_for_exit(), 0) << term.screen();
        EXPECT_TRUE(svc.requests_to("/api/v3/workersUpdateWorker").empty());
    }
    {
        TmuxLmr term(sandbox);
        term.start({"workers", "deploy", "--no-git"});
        ASSERT_TRUE(term.wait_for_screen(question)) << term.screen();
        term.keys({"y"});
        EXPECT_EQ(term.wait_for_exit(), 0) << term.screen();
        const std::string screen = term.screen();
        EXPECT_NE(screen.find("✔ Worker updated\n"), std::string::npos) << screen;
        EXPECT_NE(screen.find("      contacts\n"), std::string::npos) << screen;
        EXPECT_EQ(svc.requests_to("/api/v3/workersUpdateWorker").size(), 1u);
    }
    // Off a terminal the question is refused, naming --yes.
    auto refused = sandbox.run({"workers", "deploy", "--no-git"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("error: Deploying this worker with linked databases requires confirmation.\n"
                               "  hint: Use --yes to deploy without confirmation in a non-interactive environment.\n"),
              std::string::npos)
        << refused.err;
}

class LocalBuild : public WorkersDeploy {
protected:
    // A dependency-free project whose build writes dist/ and its manifest.
    LocalBuild() {
        sandbox.write_file(sandbox.work() / "package.json",
                           R"({"name":"demo","version":"1.0.0","scripts":{"build":"node build.js"}})");
        sandbox.write_file(sandbox.work() / "package-lock.json",
                           R"({"name":"demo","version":"1.0.0","lockfileVersion":3,"requires":true,)"
                           R"("packages":{"":{"name":"demo","version":"1.0.0"}}})");
        sandbox.write_file(sandbox.work() / "build.js",
                           "const fs = require('fs');\n"
                           "fs.mkdirSync('dist', {recursive: true});\n"
                           "fs.writeFileSync('dist/index.js', 'module.exports = {};\\n');\n"
                           "fs.writeFileSync('dist/manifest.json', '{\"capabilities\":[]}');\n");
    }

    // Skips where npm is missing.
    static bool npm_available() { return platform::find_on_path("npm").has_value(); }

    // A worker created with upload targets for the bundle and its manifest.
    void serve_manifest_upload() {
        svc.on_operation("workersCreateWorker",
                         Reply::json(std::string(R"({"worker":{"workerId":")") + kWorker +
                                     R"(","name":"demo","spaceId":"s","createdAt":"c","updatedAt":"u"},"url":")" +
                                     svc.base_url() + R"(/upload","fields":{},"manifestUpload":{"url":")" + svc.base_url() +
                                     R"(/upload","fields":{"m":"1"}}})"));
    }

    // npm never reaches a registry: nothing here needs one.
    RunOptions offline_npm() {
        RunOptions offline;
        offline.env["npm_config_offline"] = "true";
        offline.env["npm_config_cache"] = (sandbox.root() / "npm-cache").string();
        return offline;
    }

    // Deploys as a new worker: the exit code and stderr, and the names in
    // the bundle uploaded (none when nothing was).
    std::tuple<int, std::string, std::vector<std::string>> deploy_new(const RunOptions& options) {
        const std::size_t uploads = svc.requests_to("/upload").size();
        auto r = sandbox.run({"workers", "deploy", "--local-build", "--name", "demo"}, options);
        fs::remove(sandbox.work() / "workers.json");
        const bool sent = svc.requests_to("/upload").size() > uploads;
        return {r.exit_code, r.err, sent ? archive_names(uploads) : std::vector<std::string>{}};
    }
};

// The names among `names` below node_modules.
std::vector<std::string> installed_names(const std::vector<std::string>& names) {
    std::vector<std::string> below;
    std::copy_if(names.begin(), names.end(), std::back_inserter(below),
                 [](const std::string& name) { return name.starts_with("node_modules/"); });
    return below;
}

// --local-build runs npm in the directory it opened and reaches the project's
// files (dist, package.json, the lockfile, node_modules, the manifest)
// through it: where /proc is not mounted it ends as it does with /proc and
// uploads the same bundle and manifest, whether the production install runs
// or the project's own node_modules (a package linked from outside the
// project) is taken. The bundle's members are compared (what each is and
// holds): the staged lockfile and the build's output carry the time they
// were made.
TEST_F(LocalBuild, BuildsTheSameBundleWithoutProc) {
    if (!npm_available()) GTEST_SKIP() << "npm is not installed";
    if (auto refused = without_proc_refused(sandbox)) GTEST_SKIP() << *refused;
    svc.on_operation("workersCreateWorker",
                     Reply::json(std::string(R"({"worker":{"workerId":")") + kWorker +
                                 R"(","name":"demo","spaceId":"s","createdAt":"c","updatedAt":"u"},"url":")" +
                                 svc.base_url() + R"(/upload","fields":{},"manifestUpload":{"url":")" + svc.base_url() +
                                 R"(/upload","fields":{"m":"1"}}})"));
    // npm never reaches a registry: nothing here needs one.
    RunOptions offline;
    offline.env["npm_config_offline"] = "true";
    offline.env["npm_config_cache"] = (sandbox.root() / "npm-cache").string();
    sandbox.write_file(sandbox.root() / "shared" / "package.json", R"({"name":"shared","version":"1.0.0"})");
    sandbox.write_file(sandbox.root() / "shared" / "index.js", "module.exports = 2;\n");
    const std::string members =
        "[[m.name, m.type.decode(), oct(m.mode), m.linkname, t.extractfile(m).read().hex() if m.isfile() else ''] "
        "for m in t.getmembers()]";
    for (const bool own_modules : {false, true}) {
        SCOPED_TRACE(own_modules ? "the project's node_modules" : "a production install");
        if (own_modules) {
            sandbox.write_file(sandbox.work() / "package.json",
                               R"({"name":"demo","version":"1.0.0","scripts":{"build":"node build.js"},)"
                               R"("dependencies":{"shared":"file:../shared"}})");
            RunOptions install = offline;
            install.program = "npm";
            auto installed = sandbox.run({"install", "--no-audit", "--no-fund", "--install-links=false"}, install);
            ASSERT_EQ(installed.exit_code, 0) << installed.err;
            ASSERT_TRUE(fs::is_symlink(sandbox.work() / "node_modules" / "shared"));
        }
        std::vector<Deployed> runs;
        std::vector<nlohmann::json> bundles;
        std::vector<std::string> manifests;
        for (const bool with_proc : {true, false}) {
            const std::size_t uploads = svc.requests_to("/upload").size();
            const std::vector<std::string> args = {"workers", "deploy", "--local-build", "--name", "demo"};
            RunResult r = with_proc ? sandbox.run(args, offline) : run_without_proc(sandbox, args, offline);
            const auto sent = svc.requests_to("/upload");
            runs.push_back({r.exit_code, r.out, r.err, ""});
            bundles.push_back(sent.size() > uploads ? read_upload(uploads, members) : nlohmann::json());
            manifests.push_back(sent.size() > uploads + 1 ? sent[uploads + 1].parts.back().content : "");
            fs::remove(sandbox.work() / "workers.json");
        }
        EXPECT_EQ(runs[0].exit_code, 0) << runs[0].err;
        EXPECT_EQ(manifests[0], R"({"capabilities":[]})");
        EXPECT_NE(bundles[0].dump().find("index.js"), std::string::npos) << bundles[0].dump();
        if (own_modules) {
            EXPECT_NE(bundles[0].dump().find("node_modules/shared/index.js"), std::string::npos) << bundles[0].dump();
        }
        EXPECT_EQ(runs[1].exit_code, runs[0].exit_code) << runs[1].err;
        EXPECT_EQ(runs[1].out, runs[0].out);
        EXPECT_EQ(runs[1].err, runs[0].err);
        EXPECT_EQ(bundles[1], bundles[0]);
        EXPECT_EQ(manifests[1], manifests[0]);
    }
}

TEST_F(LocalBuild, AManifestNeedsItsUploadTarget) {
    auto failed = sandbox.run({"workers", "deploy", "--local-build", "--name", "demo"});
    if (!npm_available()) GTEST_SKIP() << failed.err;
    EXPECT_EQ(failed.exit_code, 5) << failed.err;
    EXPECT_NE(failed.err.find("error: The server did not provide an upload target for the worker manifest.\n"
                              "  hint: Update the target Lumora environment before deploying this alpha worker.\n"),
              std::string::npos)
        << failed.err;
    EXPECT_TRUE(svc.requests_to("/upload").empty());
    EXPECT_NE(sandbox.read_file(sandbox.work() / "workers.json").find(kWorker), std::string::npos);

    svc.on_operation("workersUpdateWorker",
                     Reply::json(R"({"url":")" + svc.base_url() + R"(/upload","fields":{},"manifestUpload":{"url":")" +
                                 svc.base_url() + R"(/upload","fields":{"m":"1"}}})"));
    svc.on_operation("workersListCapabilities", Reply::json(R"({"capabilities":[]})"));
    auto bundled = sandbox.run({"workers", "deploy", "--local-build", "--yes"});
    EXPECT_EQ(bundled.exit_code, 0) << bundled.err;
    EXPECT_EQ(svc.requests_to("/api/v3/workersUpdateWorker").at(0).body,
              std::string(R"({"workerId":")") + kWorker + R"(","uploadType":"bundle"})");
    EXPECT_TRUE(svc.requests_to("/api/v3/workersBuildWorker").empty());
    EXPECT_EQ(svc.requests_to("/api/v3/workersFetchAndSaveCapabilities").at(0).body,
              std::string(R"({"workerId":")") + kWorker + R"(","markDeploymentComplete":true})");
    auto uploads = svc.requests_to("/upload");
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[1].parts.back().content, R"({"capabilities":[]})");
    auto names = archive_names(0);
    EXPECT_NE(std::find(names.begin(), names.end(), "index.js"), names.end());
}

// npm installs a dependency given as a path from where it runs, so a
// production install in a temporary directory would take whatever lies at
// that path from there. The manifest names it, and the lockfile the real
// npm writes marks it "link": true and holds no "file:" at all: either alone
// makes the deploy warn and pack the project as it stands (here with no
// node_modules, as in a fresh clone), and a `shared` planted in the
// temporary directory is never installed.
TEST_F(LocalBuild, ADependencyGivenAsAPathIsLocal) {
    if (!npm_available()) GTEST_SKIP() << "npm is not installed";
    serve_manifest_upload();
    RunOptions offline = offline_npm();
    const fs::path tmp = sandbox.root() / "tmp";
    offline.env["TMPDIR"] = tmp.string();
    sandbox.write_file(sandbox.root() / "shared" / "package.json", R"({"name":"shared","version":"1.0.0"})");
    sandbox.write_file(tmp / "shared" / "package.json", R"({"name":"shared","version":"1.0.0"})");
    sandbox.write_file(tmp / "shared" / "planted.js", "module.exports = 'planted';\n");
    const std::string manifest = R"({"name":"demo","version":"1.0.0","scripts":{"build":"node build.js"})";
    sandbox.write_file(sandbox.work() / "package.json", manifest + R"(,"dependencies":{"shared":"../shared"}})");
    fs::remove(sandbox.work() / "package-lock.json");
    RunOptions install = offline;
    install.program = "npm";
    auto installed = sandbox.run({"install", "--no-audit", "--no-fund", "--install-links=false"}, install);
    ASSERT_EQ(installed.exit_code, 0) << installed.err;
    const std::string lockfile = sandbox.read_file(sandbox.work() / "package-lock.json");
    EXPECT_EQ(nlohmann::json::parse(lockfile)["packages"]["node_modules/shared"]["link"], true) << lockfile;
    EXPECT_EQ(lockfile.find("file:"), std::string::npos) << lockfile;
    fs::remove_all(sandbox.work() / "node_modules");

    for (const bool named_in_manifest : {true, false}) {
        SCOPED_TRACE(named_in_manifest ? "the manifest and the lockfile" : "the lockfile alone");
        if (!named_in_manifest) sandbox.write_file(sandbox.work() / "package.json", manifest + "}");
        const auto [exit_code, err, names] = deploy_new(offline);
        EXPECT_EQ(exit_code, 0) << err;
        EXPECT_EQ(err, no_node_modules_deployed("npm"));
        EXPECT_NE(std::find(names.begin(), names.end(), "index.js"), names.end());
        EXPECT_EQ(installed_names(names), std::vector<std::string>{});
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp), fs::directory_iterator()), 1) << "only the planted package";
}

// The paths an ordinary manifest holds outside its dependencies (entry
// points, bin, files, scripts) name no local package: the real npm and pnpm
// install the project afresh in a temporary directory, without the warning.
TEST_F(LocalBuild, PathsOutsideTheDependenciesNameNoLocalPackage) {
    if (!npm_available()) GTEST_SKIP() << "npm is not installed";
    serve_manifest_upload();
    const std::string fields = R"("main":"./dist/index.js","bin":{"demo":"./bin/demo.js"},"files":["./dist","../README.md"],)"
                               R"("directories":{"lib":"./lib"},"exports":{".":"./dist/index.js"},)"
                               R"("scripts":{"build":"node ./build.js","lint":"node ../tools/lint.js"})";
    sandbox.write_file(sandbox.work() / "package.json", R"({"name":"demo","version":"1.0.0",)" + fields + "}");
    const auto [npm_exit, npm_err, npm_names] = deploy_new(offline_npm());
    EXPECT_EQ(npm_exit, 0) << npm_err;
    EXPECT_EQ(npm_err, "Deploying to workspace: Acme\n");
    EXPECT_NE(std::find(npm_names.begin(), npm_names.end(), "index.js"), npm_names.end());

    if (auto missing = lmr::testing::pinned_pnpm_missing()) GTEST_SKIP() << *missing;
    RunOptions pnpm;
    pnpm.env = lmr::testing::pinned_pnpm_env(sandbox.root() / "pnpm", sandbox.env().at("PATH"));
    fs::remove(sandbox.work() / "package-lock.json");
    sandbox.write_file(sandbox.work() / "package.json", std::string(R"({"name":"demo","version":"1.0.0","packageManager":")") +
                                                            lmr::testing::kPinnedPnpm + "\"," + fields + "}");
    RunOptions install = pnpm;
    install.program = (lmr::testing::kPinnedPnpmBin / "pnpm").string();
    auto installed = sandbox.run({"install", "--offline"}, install);
    ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
    ASSERT_TRUE(fs::exists(sandbox.work() / "pnpm-lock.yaml"));
    const auto [pnpm_exit, pnpm_err, pnpm_names] = deploy_new(pnpm);
    EXPECT_EQ(pnpm_exit, 0) << pnpm_err;
    EXPECT_EQ(pnpm_err, "Deploying to workspace: Acme\n");
    EXPECT_NE(std::find(pnpm_names.begin(), pnpm_names.end(), "pnpm-lock.yaml"), pnpm_names.end());
}

}  // namespace
}  // namespace lmr::e2e
