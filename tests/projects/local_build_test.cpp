// Local builds with the real npm on offline projects, and the bundles they
// produce read back by python's tarfile and GNU tar.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <list>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "base/env.hpp"
#include "output/console.hpp"
#include "platform/process.hpp"
#include "projects/bundle_archive.hpp"
#include "projects/local_build.hpp"
#include "support/alias_lockfiles.hpp"
#include "support/pinned_pnpm.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace lmr::projects {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// The answer, or nothing on an error.
std::optional<bool> answer(const Result<bool>& r) { return r ? std::optional<bool>(*r) : std::nullopt; }

// Runs a command and returns its standard output. A failure marks the test as failed but does not
// stop it: gtest's ASSERT macros work only in functions returning void. The caller then gets
// whatever was printed, or an empty string if the command did not start.
std::string run(const fs::path& cwd, std::vector<std::string> argv) {
    platform::ProcessSpec spec;
    spec.argv = std::move(argv);
    spec.cwd = cwd.string();
    auto r = platform::run_process(spec);
    EXPECT_TRUE(r && r->exit_code == 0) << spec.argv[0] << ": " << (r ? r->err : r.error().text());
    return r ? r->out : "";
}

// One entry of a bundle as python's tarfile reports it. The type flag is "0" for a regular file,
// "2" for a symbolic link and "5" for a directory; `data` is filled for regular files only.
struct Member {
    std::string type;  // tarfile's type flag
    std::string mode;
    std::string link;
    std::string data;
    bool operator==(const Member&) const = default;
};

// The project is in `project`, the program's home in `home`, and tests that stub a package manager
// put it in `bin`, ahead of the system folders on PATH. build() runs the whole local build, and
// members() turns the resulting archive into a map that tests compare by entry name.
class LocalBuild : public ::testing::Test {
protected:
    // npm must never reach a registry: the projects need nothing from one.
    LocalBuild() : offline_("npm_config_offline", "true"), cache_("npm_config_cache", (dir / "npm-cache").string()) {}

    // Writes the project and its build script, which runs only if the manifest's `build` calls it.
    // The script leaves a hidden folder in dist, to show that it stays out of the bundle, and a
    // manifest.json whose text comes back in the result.
    void write_project(const std::string& package_json) {
        dir.write("project/package.json", package_json);
        dir.write("project/build.js", R"(
const fs = require('fs');
fs.mkdirSync('dist/assets', {recursive: true});
fs.mkdirSync('dist/.cache', {recursive: true});
fs.writeFileSync('dist/index.js', 'export default 1;\n');
fs.writeFileSync('dist/assets/a.css', 'a{}');
fs.writeFileSync('dist/.cache/skip', 'x');
fs.writeFileSync('dist/manifest.json', '{"entry":"index.js"}');
)");
    }

    // The project is opened anew on each call, so a test may delete and recreate it between
    // builds.
    Result<DeployArtifacts> build() { return build_local_bundle(console, env, opened(project)); }

    // A package manager on PATH (pnpm unless named) that builds (an empty
    // dist) and fails every install with "no-registry"; it records each
    // call's directory, CI and arguments in `calls`.
    void stub_manager(const std::string& name = "pnpm") {
        fs::path bin = dir.mkdir("bin");
        // Each call adds one line of directory, CI and arguments. The pattern *build matches
        // arguments that end in "build", such as "run build"; anything else counts as an install
        // and exits with 1.
        dir.write("bin/" + name, "#!/bin/sh\necho \"$PWD $CI $*\" >> " + (dir / "calls").string() +
                                     "\ncase \"$*\" in *build) mkdir -p dist;; *) echo no-registry >&2; exit 1;; esac\n");
        fs::permissions(bin / name, fs::perms::owner_all);
        // The system folders stay on PATH because the stub needs sh and mkdir. When called a
        // second time, emplace destroys the former setting before making the new one, so two never
        // overlap.
        path_.emplace("PATH", bin.string() + ":/usr/bin:/bin");
    }

    // The project opened once, as a deploy opens the directory it runs in.
    static OpenedDir opened(const fs::path& path) {
        // On failure the test is marked and gets an empty OpenedDir, as a function returning a
        // value cannot use ASSERT.
        auto dir = OpenedDir::open(path);
        EXPECT_TRUE(dir) << path;
        return dir ? std::move(*dir) : OpenedDir{};
    }

    // Keyed by entry name, so of two entries with the same name only the later is seen. File
    // content is decoded as text, which limits these tests to bundles holding valid UTF-8.
    std::map<std::string, Member> members(const std::string& archive) {
        auto file = dir.write("bundle.tar.gz", archive);
        std::string out = run(dir.path(), {"python3", "-c", R"(
import json, sys, tarfile
t = tarfile.open(sys.argv[1], 'r:gz')
print(json.dumps({m.name: [m.type.decode(), oct(m.mode), m.linkname,
                           t.extractfile(m).read().decode() if m.isfile() else ''] for m in t.getmembers()}))
)", file.string()});
        std::map<std::string, Member> result;
        const auto parsed = nlohmann::json::parse(out);
        // The order of the python list: type, mode, link target, data. Modes come from oct(),
        // hence the form "0o644".
        for (const auto& [name, m] : parsed.items()) result[name] = Member{m[0], m[1], m[2], m[3]};
        run(dir.path(), {"tar", "-tzf", file.string()});  // GNU tar reads it too
        return result;
    }

    static std::set<std::string> names(const std::map<std::string, Member>& m) {
        std::set<std::string> out;
        for (const auto& [name, _] : m) out.insert(name);
        return out;
    }

    // Must stay the first member: the paths below and the npm cache folder given in the
    // constructor are all built from it, and members are initialised in the order they are
    // declared.
    TempDir dir;
    fs::path project = dir.mkdir("project");
    ScopedEnv offline_;
    ScopedEnv cache_;
    std::optional<ScopedEnv> path_;
    // The install's directory is made in the program's cache directory.
    fs::path home = dir.mkdir("home");
    MapEnv env{{"LUMORA_HOME", home.string()}};
    output::StringSink out;
    output::StringSink err;
    output::Console console{out, err, false, env};
};

TEST(BundleLinks, RelativeTargetFromTheLinksParent) {
    // Each row is the link, the recorded path it should lead to, and the target to store. The link
    // in node_modules/x/node_modules shares only the top node_modules with .store/b, so the way
    // goes up two levels and then down: ../../.store/b. A link whose parent is the target itself
    // gets ".".
    const std::vector<std::tuple<const char*, const char*, const char*>> cases = {
        {"node_modules/b", "node_modules/a", "a"},
        {"node_modules/x/node_modules/b", "node_modules/.store/b", "../../.store/b"},
        {"node_modules/a/loop", "node_modules/a", "."},
        {"node_modules/a/up", "node_modules", ".."},
        {"node_modules/top", "other/dir", "../other/dir"},
    };
    for (const auto& [name, recorded, expected] : cases) EXPECT_EQ(relative_link_target(name, recorded), expected) << name;
}

// The descriptor is opened once, and the lockfile is looked up beneath it at each call, so files
// added later are seen. No lockfile means npm; a directory by that name is an error and is not
// treated as if it were absent.
TEST_F(LocalBuild, PnpmLockDecidesTheManager) {
    const OpenedDir opened_project = opened(project);
    const int fd = opened_project.fd.get();
    EXPECT_EQ(answer(uses_pnpm(fd)), false);
    dir.write("project/pnpm-lock.yaml", "lockfileVersion: '9.0'\n");
    EXPECT_EQ(answer(uses_pnpm(fd)), true);
    fs::remove(project / "pnpm-lock.yaml");
    fs::create_directory(project / "pnpm-lock.yaml");
    auto refused = uses_pnpm(fd);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "pnpm-lock.yaml must be a file.");
    EXPECT_EQ(refused.error().kind(), CliError::Kind::User);
}

TEST_F(LocalBuild, NpmBuildsInstallsAfreshAndBundlesDistAtTheTop) {
    write_project(R"({"name":"w","version":"1.0.0","scripts":{"build":"node build.js"}})");
    auto built = build();
    ASSERT_TRUE(built) << built.error().message();
    EXPECT_TRUE(built->bundle);
    EXPECT_FALSE(built->is_app);
    // The text of dist/manifest.json, handed back beside the archive as well as packed into it.
    EXPECT_EQ(built->manifest, std::optional<std::string>(R"({"entry":"index.js"})"));

    auto m = members(built->archive);
    // The content of dist moves to the top of the bundle. package-lock.json is there although the
    // project has none, because the install wrote it in a directory of its own.
    std::set<std::string> expected = {"index.js", "assets/a.css", "manifest.json", "package.json", "package-lock.json"};
    for (const auto& name : names(m))
        if (name.starts_with("node_modules")) expected.insert(name);  // whatever npm leaves for no dependencies
    EXPECT_EQ(names(m), expected) << "hidden directories of dist stay out; no directory entries for dist";
    EXPECT_EQ(m["index.js"], (Member{"0", "0o644", "", "export default 1;\n"}));
    EXPECT_NE(m["package.json"].data.find("\"scripts\""), std::string::npos) << "the bundle keeps the scripts";
    // No dependency is local, so the warning about uploading the existing node_modules must not
    // appear.
    EXPECT_EQ(err.text().find("Local or workspace"), std::string::npos);
    EXPECT_FALSE(fs::exists(project / "package-lock.json")) << "the install ran elsewhere";
}

TEST_F(LocalBuild, FileDependencyPacksTheExistingNodeModulesWithAWarning) {
    dir.write("shared/package.json", R"({"name":"shared","version":"1.0.0","main":"index.js"})");
    dir.write("shared/index.js", "module.exports = 2;");
    write_project(R"({"name":"w","version":"1.0.0","scripts":{"build":"node build.js"},
                      "dependencies":{"shared":"file:../shared"}})");
    // npm links a file: dependency or copies it, as its install-links
    // setting says; its default differs between versions. Both are packed.
    for (const bool links : {true, false}) {
        SCOPED_TRACE(links ? "linked" : "copied");
        // The first round's node_modules and lockfile would otherwise shape the second install,
        // and its warning in `err` would satisfy the second round's check.
        fs::remove_all(project / "node_modules");
        fs::remove(project / "package-lock.json");
        err.clear();
        run(project, {"npm", "install", "--no-audit", "--no-fund", links ? "--install-links=false" : "--install-links=true"});
        // Makes sure the flag had its effect, so that the two rounds really cover a link and a
        // copy.
        ASSERT_EQ(fs::is_symlink(project / "node_modules/shared"), links);
        // Two names for one package directory: the second is stored as a link.
        fs::create_directory_symlink("shared", project / "node_modules/again");

        auto built = build();
        ASSERT_TRUE(built) << built.error().message();
        EXPECT_NE(err.text().find("Local or workspace dependencies detected; uploading the existing node_modules, "
                                  "including any dev dependencies."),
                  std::string::npos)
            << err.text();
        auto m = members(built->archive);
        EXPECT_EQ(m["node_modules/shared/index.js"].data, "module.exports = 2;");
        // A directory entry: packing an existing tree stores its directories, while a fresh
        // install is packed without them.
        EXPECT_EQ(m["node_modules"].type, "5");
        // References into a std::map stay valid when operator[] adds further names, so `again` and
        // `shared` may be held together.
        const Member& again = m["node_modules/again"];
        const Member& shared = m["node_modules/shared"];
        // The file system's order decides which of the two is written first.
        const Member& link = again.type == "2" ? again : shared;
        EXPECT_EQ(link.type, "2");
        EXPECT_EQ(link.mode, "0o777");
        // The addresses tell which of the two became the link. Its target is the other's name,
        // since both lie in the same folder.
        EXPECT_EQ(link.link, &link == &again ? "shared" : "again");
        EXPECT_TRUE(m.contains("package-lock.json")) << "the project's own lockfile";
    }
}

TEST_F(LocalBuild, PnpmBuildsAndInstallsWhereItIsInstalled) {
    if (auto missing = testing::pinned_pnpm_missing()) GTEST_SKIP() << *missing;
    const auto pnpm = testing::pinned_pnpm_env(dir / "pnpm", "/usr/bin:/bin");
    // A list constructs each setting in place and never moves it as the list grows, which a vector
    // would have to do.
    std::list<ScopedEnv> pinned;
    for (const auto& [name, value] : pnpm) pinned.emplace_back(name.c_str(), value);
    write_project(R"({"name":"w","version":"1.0.0","scripts":{"build":"node build.js"}})");
    // Leaves a real pnpm-lock.yaml in the project, and that file is what makes the build below
    // choose pnpm.
    run(project, {"pnpm", "install", "--offline"});
    ASSERT_TRUE(fs::exists(project / "pnpm-lock.yaml"));
    auto built = build();
    ASSERT_TRUE(built) << built.error().message() << "\n" << built.error().cause().text();
    // The lockfile travels at the top of the bundle under pnpm's name, beside the built files.
    auto m = members(built->archive);
    EXPECT_TRUE(m.contains("pnpm-lock.yaml"));
    EXPECT_EQ(m["index.js"].data, "export default 1;\n");
}

// npm prints lines of its own around the script's output, so only the start of the message and the
// script's own words are compared.
TEST_F(LocalBuild, FailingBuildReportsItsOutput) {
    write_project(R"({"name":"w","version":"1.0.0","scripts":{"build":"echo broken-build >&2; exit 3"}})");
    auto built = build();
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().kind(), CliError::Kind::Api);
    EXPECT_TRUE(built.error().message().starts_with("Local build failed:\n")) << built.error().message();
    EXPECT_NE(built.error().message().find("broken-build"), std::string::npos);
    EXPECT_EQ(built.error().hint(), "Ensure `npm run build` succeeds before deploying with --local-build.");
}

TEST_F(LocalBuild, BuildWithoutDistIsRefused) {
    // The script succeeds without creating anything, so the refusal comes from the missing dist
    // and not from the build's exit code.
    write_project(R"({"name":"w","version":"1.0.0","scripts":{"build":"true"}})");
    auto built = build();
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().message(), "No dist/ directory found after build.");
    EXPECT_EQ(built.error().hint(), "Ensure the build produces output in dist/.");
}

TEST_F(LocalBuild, ManagersFromPathAndTheirEndings) {
    // Stub managers on PATH: the build's failure with output only on stdout,
    // a build killed by a signal, and a missing manager.
    write_project("{}");
    fs::path bin = dir.mkdir("bin");
    // Rewrites the same npm file for each scenario; the last one below removes it instead.
    auto stub = [&](const std::string& body) {
        dir.write("bin/npm", "#!/bin/sh\n" + body + "\n");
        fs::permissions(bin / "npm", fs::perms::owner_all);
    };
    ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");

    // The stub prints its arguments on stdout and nothing on stderr. The message ends in "run
    // build", which shows both the command used and that stdout is reported.
    stub("echo \"$@\"; exit 2");
    auto failed = build();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "Local build failed:\nrun build\n");

    // The shell sends SIGTERM to itself, so it ends by a signal and has no exit code. The error
    // carries the shell convention of 128 plus the signal number: 128 + 15 is 143.
    stub("kill -TERM $$");
    auto killed = build();
    ASSERT_FALSE(killed);
    EXPECT_EQ(killed.error().kind(), CliError::Kind::Exit);
    EXPECT_EQ(killed.error().exit_code(), 128 + 15);
    EXPECT_EQ(killed.error().message(), "") << "nothing is reported";

    // The lockfile switches the build to pnpm, for which this test has made no stub. A manager
    // that cannot be started is an Io error naming the command, unlike one that ran and failed.
    fs::remove(bin / "npm");
    dir.write("project/pnpm-lock.yaml", "lockfileVersion: '9.0'\n");
    auto missing = build();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Failed to run `pnpm run build`");
    EXPECT_EQ(missing.error().kind(), CliError::Kind::Io);
}

// The stub lets the build through and fails the install, and `calls` shows where and how each was
// run. With the second lockfile the install is left out altogether.
TEST_F(LocalBuild, FailingInstallIsReported) {
    stub_manager();
    // Only the install sets CI; the build sees the caller's (here: empty).
    ScopedEnv ci("CI", "");
    dir.write("project/package.json", R"({"scripts":{"build":"x"},"dependencies":{"a":"1"}})");
    dir.write("project/.npmrc", "x=1\n");
    dir.write("project/pnpm-lock.yaml", "lockfileVersion: '9.0'\nimporters:\n  .: {}\n");

    auto failed = build_local_bundle(console, env, opened(project));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), CliError::Kind::Project);
    EXPECT_EQ(failed.error().message(), "Production dependency install with pnpm failed:\nno-registry\n");
    std::string calls = TempDir::read(dir / "calls");
    // The stub separates directory, CI and arguments by single spaces, so the two spaces here are
    // the empty CI between them.
    EXPECT_NE(calls.find(project.string() + "  --config.verify-deps-before-run=false run build"), std::string::npos)
        << calls;
    // The "true" before "install" is the value of CI as the install saw it.
    EXPECT_NE(calls.find(" true install --prod --frozen-lockfile --config.enable-global-virtual-store=false "
                         "--config.virtual-store-dir=node_modules/.pnpm"),
              std::string::npos)
        << calls;
    EXPECT_EQ(calls.find(project.string() + " true install"), std::string::npos)
        << "the install runs in a directory of its own";
    // Where nobody else writes above it, and gone once the deploy ends.
    EXPECT_NE(calls.find("\n" + (home / "cache" / "lmr-bundle-").string()), std::string::npos) << calls;
    // The install failed, and its directory has been removed from the cache all the same.
    EXPECT_TRUE(fs::is_empty(home / "cache"));

    // A version of link: makes the dependency a local one. The stub would still fail any install,
    // so success here means that none was run.
    dir.write("project/pnpm-lock.yaml", "importers:\n  .:\n    dependencies:\n      s: {version: link:../s}\n");
    auto linked = build_local_bundle(console, env, opened(project));
    ASSERT_TRUE(linked) << linked.error().message();
    EXPECT_NE(err.text().find("Local or workspace dependencies detected"), std::string::npos);
}

// What the lockfile decides, read as YAML events over every document: a
// link: anywhere (a key that is a collection included) uploads the existing
// node_modules; aliases add nothing and cost only their text, so a file whose
// aliases would double at every level goes on to the install; a file that is
// no YAML is refused with the reader's own words and place.
TEST_F(LocalBuild, TheLockfileDecidesAsItsEventsSay) {
    stub_manager();
    dir.write("project/package.json", R"({"scripts":{"build":"x"}})");
    // The projects of this test have no node_modules, so finding a local package ends in a
    // successful build with this warning.
    const std::string warned = "Local or workspace dependencies detected, but there is no node_modules to upload; only the "
                               "build output is uploaded. Run `pnpm install` first if the worker needs its dependencies.";
    // The sign that the lockfile was accepted and no local package found: the install was started,
    // and the stub failed it.
    const std::string installed = "Production dependency install with pnpm failed:\nno-registry\n";
    // The first lockfile hides its link: in a mapping used as a key, with an alias to it
    // elsewhere. The second names it only in the second YAML document, which a reader stopping
    // after the first would miss. `a: &a [*a]` refers to itself, so following its aliases would
    // never end.
    const std::pair<std::string, std::string> cases[] = {
        {"importers:\n  ? {version: &l link:../s}\n  : {}\n  other:\n    dependencies:\n      s: {version: *l}\n", warned},
        {"---\nlockfileVersion: '9.0'\nimporters:\n  .:\n    configDependencies: {}\n---\nlockfileVersion: '9.0'\n"
         "importers:\n  .:\n    dependencies:\n      s:\n        specifier: link:../s\n        version: link:../s\n",
         warned},
        {"lockfileVersion: '9.0'\ncommon: &c {specifier: ^1.0.0, version: 1.0.0}\nimporters:\n  .:\n    dependencies:\n"
         "      a: *c\n      b: *c\n",
         installed},
        {lmr::testing::alias_bomb(20), installed},
        {lmr::testing::alias_bomb(60), installed},
        {lmr::testing::alias_bomb_key(60), installed},
        {"a: &a [*a]\n", installed},
        {"importers: [unclosed\n",
         "Failed to parse pnpm-lock.yaml: while parsing a flow sequence at line 1, column 12: did not find expected ',' or ']' "
         "at line 2, column 1"},
    };
    for (const auto& [lockfile, outcome] : cases) {
        // Only the beginning is shown, as the lockfiles made of aliases can be long.
        SCOPED_TRACE(lockfile.substr(0, 60));
        dir.write("project/pnpm-lock.yaml", lockfile);
        err.clear();
        auto built = build();
        // The expected text also tells the kind of outcome: the warning means success, the
        // install's message an error of kind Project, and anything else a lockfile refused as a
        // User error without a hint.
        if (outcome == warned) {
            ASSERT_TRUE(built) << built.error().message();
            EXPECT_NE(err.text().find(warned), std::string::npos) << err.text();
            continue;
        }
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error().message(), outcome);
        const bool refused = outcome != installed;
        EXPECT_EQ(built.error().kind(), refused ? CliError::Kind::User : CliError::Kind::Project);
        if (refused) {
            EXPECT_FALSE(built.error().hint());
        }
        // After a failure, no warning about local packages may have been printed either.
        EXPECT_EQ(err.text().find(warned), std::string::npos);
    }
}

// Each file is read to its end, so a fault after a local package is named
// still refuses it; a NUL byte, where the JSON reader would take the text
// to end, is one. The lockfile is held to the limit of every file read
// from the project.
TEST_F(LocalBuild, EveryProjectFileIsJudgedWhole) {
    // Left without its closing brace, so a case can add further keys or break off. It is 40
    // characters long: with "}" the object ends at column 41 and the NUL after it is at 42, and
    // the first case adds 29 characters, which puts the end of input at column 70.
    const std::string manifest = R"({"name":"app","scripts":{"build":"true"})";
    // `text` replaces `file` in an otherwise valid project using `manager`. An empty `cause` means
    // that it is not compared: for the YAML cases the whole reason is already in the message.
    struct Case {
        const char* manager;
        const char* file;
        std::string text;
        CliError::Kind kind;
        std::string message;
        std::string cause;
    };
    const Case cases[] = {
        {"npm", "package.json", manifest + R"(,"dependencies":{"a":"file:x")", CliError::Kind::Json,
         "Failed to parse package.json",
         "[json.exception.parse_error.101] parse error at line 1, column 70: syntax error while parsing object - unexpected end "
         "of input; expected '}'"},
        {"npm", "package.json", manifest + "}" + std::string(1, '\0') + R"({"workspaces":["x"]})", CliError::Kind::Json,
         "Failed to parse package.json", "parse error at line 1, column 42: unexpected NUL byte; expected end of input"},
        {"npm", "package-lock.json", R"({"name":"app","lockfileVersion":3,"a":"file:x",)", CliError::Kind::Json,
         "Failed to parse package-lock.json",
         "[json.exception.parse_error.101] parse error at line 1, column 48: syntax error while parsing object key - unexpected "
         "end of input; expected string literal"},
        {"pnpm", "pnpm-lock.yaml", "a: link:x\nb: [\n", CliError::Kind::User,
         "Failed to parse pnpm-lock.yaml: while parsing a flow node at line 3, column 1: did not find expected node content "
         "at line 3, column 1",
         ""},
        {"pnpm", "pnpm-lock.yaml", "a: *nowhere\n", CliError::Kind::User,
         "Failed to parse pnpm-lock.yaml: found undefined alias at line 1, column 4", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A pnpm-lock.yaml left from the case before would decide the manager, so the project is
        // made anew each time.
        fs::remove_all(project);
        fs::create_directories(project);
        stub_manager(c.manager);
        dir.write("project/package.json", manifest + "}");
        if (std::string(c.manager) == "pnpm") dir.write("project/pnpm-lock.yaml", "lockfileVersion: '9.0'\n");
        // Written last, so it overwrites the valid manifest or lockfile put there just before.
        dir.write(fs::path("project") / c.file, c.text);
        auto built = build();
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error().kind(), c.kind);
        EXPECT_EQ(built.error().message(), c.message);
        if (!c.cause.empty()) {
            EXPECT_EQ(built.error().cause().text(), c.cause);
        }
    }

    // Sparse: the limit is told from the size alone, before a byte is read.
    stub_manager();
    dir.write("project/package.json", manifest + "}");
    const fs::path lockfile = dir.write("project/pnpm-lock.yaml", "");
    // 64 << 20 is 67108864 bytes, and a file of exactly that size is still read: resizing filled
    // it with zero bytes, so the YAML reader objects to the first one. One byte more and the file
    // is refused by size, with an Io error and no word about its content.
    for (const auto& [size, message] : {std::pair<std::uintmax_t, std::string>{64 << 20, "Failed to parse pnpm-lock.yaml: "
                                                                                  "control characters are not allowed (#x00) "
                                                                                  "at line 1, column 1"},
                                        {(64 << 20) + 1, "Failed to read pnpm-lock.yaml"}}) {
        fs::resize_file(lockfile, size);
        auto built = build();
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error().message(), message);
        if (size > (64 << 20)) {
            EXPECT_EQ(built.error().kind(), CliError::Kind::Io);
            EXPECT_EQ(built.error().cause().text(), "larger than the 64 MiB limit");
        }
    }
}

// The files staged beside the lockfile for the install are held to the
// limit of every file read from the project, told from the size at their
// open: one past it is refused before the install runs.
TEST_F(LocalBuild, AFileStagedForTheInstallPastTheLimitIsRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"pnpm", "pnpm-workspace.yaml"}, {"pnpm", ".npmrc"}, {"pnpm", ".pnpmfile.cjs"}, {"npm", ".npmrc"}};
    for (const auto& [manager, name] : cases) {
        SCOPED_TRACE(std::string(manager) + " " + name);
        // Starting over keeps the oversized file of one case from causing the refusal in the next.
        fs::remove_all(project);
        fs::create_directories(project);
        stub_manager(manager);
        dir.write("project/package.json", R"({"scripts":{"build":"x"}})");
        if (std::string(manager) == "pnpm") dir.write("project/pnpm-lock.yaml", "lockfileVersion: '9.0'\n");
        // Growing an empty file leaves it sparse, so 64 MiB and one byte take up hardly any disk
        // space.
        fs::resize_file(dir.write(fs::path("project") / name, ""), (64 << 20) + 1);
        auto built = build();
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error().kind(), CliError::Kind::Io);
        // Had the install been reached, the stub would have failed it with a different message, so
        // this text shows that staging came first.
        EXPECT_EQ(built.error().message(), std::string("Failed to stage ") + name);
        EXPECT_EQ(built.error().cause().text(), "larger than the 64 MiB limit");
    }
}

// The staged copy of the manifest is written by a writer that recurses once
// a level: a manifest nested far past any real one is refused as unreadable
// JSON, before the install, instead of ending the process.
TEST_F(LocalBuild, AManifestNestedHundredsOfThousandsDeepIsRefusedBeforeTheInstall) {
    stub_manager();
    dir.write("project/pnpm-lock.yaml", "lockfileVersion: '9.0'\n");
    const std::string refused = "Failed to parse package.json";
    const std::string installed = "Production dependency install with pnpm failed:\nno-registry\n";
    // Builds `depth` arrays, one inside the other, around an optional value: depth 3 with "1"
    // gives [[[1]]].
    auto arrays = [](std::size_t depth, const std::string& leaf = "") {
        return std::string(depth, '[') + leaf + std::string(depth, ']');
    };
    // 999 objects around an empty one, so 1000 in all.
    std::string objects;
    for (int i = 0; i < 999; ++i) objects += R"({"a":)";
    objects += "{}" + std::string(999, '}');
    // A value counts the arrays and objects around it, the manifest's own
    // included: up to 1,000 go on.
    const std::pair<std::string, std::string> cases[] = {
        {arrays(300'000), refused},
        {arrays(1'001), refused},
        {arrays(1'000, "1"), refused},
        {arrays(1'000), installed},
        {arrays(999, "1"), installed},
        {objects, installed},
        {R"({"a":)" + objects + "}", refused},
        {arrays(900), installed},
    };
    // The manifest's own object counts as one level. In arrays(1'000) the innermost array has 999
    // arrays and the manifest around it, 1000 in total, and goes on. Put a "1" inside it and that
    // value has 1001 around it, which is refused. The nested objects follow the same count: as
    // they are they reach 1000, and one more wrapper makes 1001.
    for (const auto& [deep, message] : cases) {
        // Traces the length alone, since the deepest case is 600,000 characters long.
        SCOPED_TRACE(deep.size());
        dir.write("project/package.json", R"({"scripts":{"build":"x"},"deep":)" + deep + "}");
        auto built = build();
        // Every case fails, because the stub never completes an install. The message tells whether
        // the manifest was refused first or the install was reached.
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error().message(), message);
        if (message == refused) {
            EXPECT_EQ(built.error().kind(), CliError::Kind::Json);
            EXPECT_EQ(built.error().cause().text(), "package.json nests deeper than 1000 levels");
        }
    }
}

// Packs a hand-made install folder, `deps`, apart from the project that supplies dist and the
// manifest. The last argument is false for a fresh install like this one and true when the
// project's existing node_modules is packed, where links leading outside are followed instead of
// refused.
TEST_F(LocalBuild, FreshInstallKeepsOnlyLinksThatStayInside) {
    dir.write("project/dist/index.js", "1");
    dir.write("project/package.json", "{}");
    fs::path root = dir.mkdir("deps");
    // The layout pnpm produces: the files lie under .pnpm, and node_modules/a is a link into it.
    dir.write("deps/node_modules/.pnpm/a@1/node_modules/a/index.js", "a");
    fs::create_directory_symlink(".pnpm/a@1/node_modules/a", root / "node_modules/a");
    dir.write("deps/node_modules/.bin/real", "#!/bin/sh");
    fs::create_symlink("real", root / "node_modules/.bin/tool");

    auto packed = pack_bundle_archive(opened(project), opened(root), false);
    ASSERT_TRUE(packed) << packed.error().message();
    auto m = members(*packed);
    EXPECT_EQ(m["node_modules/a"], (Member{"2", "0o777", ".pnpm/a@1/node_modules/a", ""}))
        << "a package reached through a link keeps its files";
    EXPECT_EQ(m["node_modules/.pnpm/a@1/node_modules/a/index.js"].data, "a");
    EXPECT_EQ(m["node_modules/.bin/tool"].data, "#!/bin/sh") << "a link to a file is stored as the file";
    EXPECT_FALSE(m.contains("node_modules/.pnpm")) << "no directory entries for a fresh install";

    // The target exists and even belongs to the project, yet it lies outside the install folder,
    // and that alone decides.
    fs::create_symlink(dir / "project/dist/index.js", root / "node_modules/abs");
    auto absolute = pack_bundle_archive(opened(project), opened(root), false);
    ASSERT_FALSE(absolute);
    EXPECT_EQ(absolute.error().message(),
              "Dependency link " + (root / "node_modules/abs").string() + " points outside the production bundle.");
    EXPECT_EQ(absolute.error().hint(), "Use dependencies that can be installed inside a standalone project.");
    // Removed so that the next refusal can come only from the link `out`.
    fs::remove(root / "node_modules/abs");
    // From deps/node_modules this climbs to the temporary folder and into the project: a relative
    // target is held to the same rule as an absolute one.
    fs::create_symlink("../../project/package.json", root / "node_modules/out");
    EXPECT_FALSE(pack_bundle_archive(opened(project), opened(root), false));
}

// The install's directory is packed as it was made: an install that moves
// it away and leaves another directory under its name, with files of its
// own, uploads what it installed, not what took its place.
TEST_F(LocalBuild, AFreshInstallIsPackedFromTheDirectoryItRanIn) {
    fs::path bin = dir.mkdir("bin");
    // The install branch writes its real result, renames the directory it runs in to a name ending
    // in .away, and fills a new one under the old name. A rename does not affect a descriptor
    // already open on the directory, so reading through it still finds the real files, whereas
    // opening the path again would find the swapped ones.
    dir.write("bin/npm", R"(#!/bin/sh
case "$*" in
  *build) mkdir -p dist && echo built > dist/index.js ;;
  *) mkdir -p node_modules/real && echo real > node_modules/real/index.js && echo real-lock > package-lock.json
     here=$(pwd -P)
     mv "$here" "$here.away" && mkdir -p "$here/node_modules/swapped" &&
       echo swapped > "$here/node_modules/swapped/index.js" && echo swapped-lock > "$here/package-lock.json" ;;
esac
)");
    fs::permissions(bin / "npm", fs::perms::owner_all);
    ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
    dir.write("project/package.json", R"({"name":"w"})");

    auto built = build();
    ASSERT_TRUE(built) << built.error().message();
    auto m = members(built->archive);
    // The exact set shows both halves: the real package was packed, and nothing named swapped came
    // with it.
    EXPECT_EQ(names(m), (std::set<std::string>{"index.js", "package.json", "package-lock.json", "node_modules/real/index.js"}));
    EXPECT_EQ(m["node_modules/real/index.js"].data, "real\n");
    EXPECT_EQ(m["package-lock.json"].data, "real-lock\n");
}

TEST_F(LocalBuild, ExistingTreeStoresACycleOnce) {
    dir.write("project/dist/index.js", "1");
    dir.write("project/package.json", "{}");
    dir.write("project/node_modules/a/index.js", "a");
    // Seen from node_modules/a the target .. is node_modules itself, so a walk that simply
    // followed links would go round without end.
    fs::create_directory_symlink("..", project / "node_modules/a/up");

    // The project is passed twice: it supplies the build output and, in place of an install
    // folder, its own node_modules.
    auto packed = pack_bundle_archive(opened(project), opened(project), true);
    ASSERT_TRUE(packed) << packed.error().message();
    auto m = members(*packed);
    // The link leads to a directory that is itself part of the walk, so it is stored as a link
    // with a target relative to its parent.
    EXPECT_EQ(m["node_modules/a/up"], (Member{"2", "0o777", "..", ""}));
    EXPECT_EQ(m["node_modules/a/index.js"].data, "a");
}

// Whether a link of an existing node_modules leads out of it, every link
// followed, told from the descriptor of node_modules alone.
TEST_F(LocalBuild, LinksLeadingOutOfNodeModules) {
    dir.write("outside/file.js", "o");
    dir.write("project/node_modules/a/index.js", "a");
    dir.write("project/node_modules/.store/b/index.js", "b");
    dir.write("project/top.js", "t");
    const fs::path nm = project / "node_modules";
    // Stays for the whole test. The case named chain goes through it to .store/b, two links in a
    // row that end inside.
    fs::create_directory_symlink(".store/b", nm / "chain-end");
    struct Case {
        std::string link;  // below node_modules
        std::string target;
        std::optional<bool> outside;  // nothing: the check fails
    };
    // What counts is where a link ends, not how its target is written: an absolute path into
    // node_modules is inside, while a/../../top.js enters `a` and still comes out in the project.
    // A link to node_modules itself, as a/up is, counts as inside. A missing target and a link to
    // itself have no end to judge, so the check reports an error instead of an answer.
    const Case cases[] = {
        {"b", ".store/b", false},
        {"a/file", "index.js", false},
        {"a/up", "..", false},
        {"a/deep/x", "../../.store/b/index.js", false},
        {"absolute-inside", (nm / "a").string(), false},
        {"chain", "chain-end", false},
        {"trailing", "a/", false},
        {"project", "../..", true},
        {"parent-file", "../top.js", true},
        {"absolute-outside", (dir / "outside/file.js").string(), true},
        {"through-inside", "a/../../top.js", true},
        {"broken", "missing", std::nullopt},
        {"loop", "loop", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link + " -> " + c.target);
        // Only a/deep/x needs a folder that is not there yet.
        fs::create_directories((nm / c.link).parent_path());
        fs::create_symlink(c.target, nm / c.link);
        auto node_modules = OpenedDir::open(nm);
        ASSERT_TRUE(node_modules);
        auto outside = node_modules_links_outside(node_modules->fd.get());
        if (!c.outside) {
            ASSERT_FALSE(outside);
            EXPECT_EQ(outside.error().message(), "Failed to write output");
        } else {
            EXPECT_EQ(answer(outside), c.outside);
        }
        // Each link is judged alone. One left behind that leads outside or is broken would settle
        // the answer for the cases after it.
        fs::remove(nm / c.link);
        if (c.link == "a/deep/x") fs::remove(nm / "a/deep");
    }
}

// The existing node_modules is reached from the project's descriptor: the
// project moved away and a link to another tree put at its path packs the
// project's own files, and a link in it that leads nowhere is named by
// where it was met.
TEST_F(LocalBuild, ExistingTreeIsReachedFromTheOpenedProject) {
    dir.write("project/dist/index.js", "mine");
    dir.write("project/package.json", "{}");
    dir.write("project/node_modules/a/index.js", "a");
    dir.write("shared/pkg/index.js", "shared");
    // An absolute target, so it still leads to shared/pkg after the project has been moved.
    fs::create_directory_symlink(dir / "shared/pkg", project / "node_modules/pkg");
    dir.write("other/dist/index.js", "stolen");
    dir.write("other/package.json", "{\"name\":\"other\"}");
    dir.write("other/node_modules/a/index.js", "stolen");

    // Opened before the rename, so the descriptor goes on meaning the moved directory while the
    // path comes to lead to `other`.
    const OpenedDir opened_project = opened(project);
    fs::rename(project, dir / "moved");
    fs::create_directory_symlink(dir / "other", project);
    auto packed = pack_bundle_archive(opened_project, opened_project, true);
    ASSERT_TRUE(packed) << packed.error().message();
    auto m = members(*packed);
    EXPECT_EQ(m["index.js"].data, "mine");
    EXPECT_EQ(m["package.json"].data, "{}");
    EXPECT_EQ(m["node_modules/a/index.js"].data, "a");
    // Unlike a fresh install, where a link out of the folder is refused, an existing tree takes in
    // the files such a link leads to.
    EXPECT_EQ(m["node_modules/pkg/index.js"].data, "shared") << "links are followed wherever they lead";

    // The broken link lies in shared/pkg and is met through node_modules/pkg. The error names it
    // by that route under the path the project was opened at, even though this path now leads to
    // another tree.
    fs::create_symlink("missing", dir / "shared/pkg/broken");
    auto broken = pack_bundle_archive(opened_project, opened_project, true);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message(),
              "Failed to resolve installed dependency " + (project / "node_modules/pkg/broken").string());
}

}  // namespace
}  // namespace lmr::projects
