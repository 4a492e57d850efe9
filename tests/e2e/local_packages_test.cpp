// A local build's deploy finds every package that the real npm and pnpm
// would install from disk, whatever text its lockfile holds: npm's
// "resolved" given as a path, pnpm's resolution of a directory. Such a path
// is relative to where the install runs, a temporary directory, so a package
// planted beside it would be installed and uploaded. The deploy warns and
// uploads the project's own node_modules instead; an ordinary project with
// paths outside its dependencies is installed afresh, with no warning. Nor
// does anything planted above the install's directory (a workspace root with
// its scripts, hooks and settings) run or change what is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_service.hpp"
#include "platform/process.hpp"
#include "sandbox.hpp"
#include "support/pinned_pnpm.hpp"

namespace lmr::e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kWs[] = "11111111-2222-3333-4444-555555555555";
constexpr char kWorker[] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
constexpr char kWarned[] =
    "Deploying to workspace: Acme\nwarning: Local or workspace dependencies detected; uploading the existing node_modules, "
    "including any dev dependencies.\n";
constexpr char kWarnedWithoutNodeModules[] =
    "Deploying to workspace: Acme\nwarning: Local or workspace dependencies detected, but there is no node_modules to "
    "upload; only the build output is uploaded. Run `npm install` first if the worker needs its dependencies.\n";

// Replaces every `from` in `text` with `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class LocalPackages : public ::testing::Test {
protected:
    LocalPackages() {
        sandbox.env()["LUMORA_BASE_URL"] = svc.base_url();
        sandbox.env()["NO_COLOR"] = "1";
        sandbox.sign_in(kWs);
        sandbox.write_file(sandbox.config_dir() / "workspaces.json",
                           std::string(R"({"version":"1","environments":{"prod":{"k":{"id":")") + kWs + R"(","name":"Acme"}}}})");
        svc.on_operation("workersCreateWorker",
                         Reply::json(std::string(R"({"worker":{"workerId":")") + kWorker +
                                     R"(","name":"demo","spaceId":"s","createdAt":"c","updatedAt":"u"},"url":")" +
                                     svc.base_url() + R"(/upload","fields":{}})"));
        svc.on("POST", "/upload", Reply::text("", 204));
        svc.on_operation("workersFetchAndSaveCapabilities", Reply::json(R"({"capabilities":[]})"));
        sandbox.write_file(sandbox.work() / "build.js",
                           "require('fs').mkdirSync('dist', {recursive: true});\n"
                           "require('fs').writeFileSync('dist/index.js', 'module.exports = {};\\n');\n");
        // What anyone who can write the temporary directory may leave there:
        // a package directory and its tarball beside the directory of the
        // production install.
        const fs::path planted = tmp() / "shared";
        sandbox.write_file(planted / "package.json", R"({"name":"shared","version":"1.0.0"})");
        sandbox.write_file(planted / "planted.js", "module.exports = 'planted';\n");
        pack(planted, tmp());
        // The project's own package, beside it.
        sandbox.write_file(sandbox.root() / "shared" / "package.json", R"({"name":"shared","version":"1.0.0"})");
        sandbox.write_file(sandbox.root() / "shared" / "index.js", "module.exports = 'own';\n");
    }

    fs::path tmp() const { return sandbox.root() / "tmp"; }

    // A project of the pinned pnpm depending on "file:../shared", installed:
    // its manifest up to the dependencies' map, and the lockfile written.
    std::pair<std::string, std::string> pnpm_project_of_shared(const RunOptions& pnpm) {
        const std::string manifest = std::string(R"({"name":"demo","version":"1.0.0","packageManager":")") +
                                     lmr::testing::kPinnedPnpm + R"(","scripts":{"build":"node build.js"},"dependencies":)";
        sandbox.write_file(sandbox.work() / "package.json", manifest + R"({"shared":"file:../shared"}})");
        install(pnpm, (lmr::testing::kPinnedPnpmBin / "pnpm").string(), {"install", "--offline"});
        return {manifest, sandbox.read_file(sandbox.work() / "pnpm-lock.yaml")};
    }

    static bool npm_available() { return platform::find_on_path("npm").has_value(); }

    // npm offline, with the temporary directory above: nothing here needs a
    // registry.
    RunOptions offline_npm() const {
        RunOptions offline;
        offline.env["npm_config_offline"] = "true";
        offline.env["npm_config_cache"] = (sandbox.root() / "npm-cache").string();
        offline.env["TMPDIR"] = tmp().string();
        return offline;
    }

    RunOptions pinned_pnpm() {
        RunOptions pnpm;
        pnpm.env = lmr::testing::pinned_pnpm_env(sandbox.root() / "pnpm", sandbox.env().at("PATH"));
        pnpm.env["TMPDIR"] = tmp().string();
        return pnpm;
    }

    // `dir` packed by npm into `into` as shared-1.0.0.tgz, renamed shared.tgz.
    void pack(const fs::path& dir, const fs::path& into) {
        RunOptions npm = offline_npm();
        npm.program = "npm";
        npm.cwd = dir;
        auto packed = sandbox.run({"pack", "--pack-destination", into.string()}, npm);
        if (packed.exit_code == 0) fs::rename(into / "shared-1.0.0.tgz", into / "shared.tgz");
    }

    // Runs the package manager `options` names in the project.
    void install(RunOptions options, const std::string& program, const std::vector<std::string>& args) {
        options.program = program;
        auto installed = sandbox.run(args, options);
        ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
    }

    // The names of the files in the bundle uploaded.
    std::vector<std::string> bundle_names() {
        const auto uploads = svc.requests_to("/upload");
        if (uploads.empty()) return {};
        const fs::path file = sandbox.root() / "bundle.tar.gz";
        sandbox.write_file(file, uploads.back().parts.back().content);
        platform::ProcessSpec list;
        list.argv = {"tar", "-tzf", file.string()};
        auto listed = platform::run_process(list);
        EXPECT_TRUE(listed && listed->exit_code == 0) << (listed ? listed->err : "tar did not start");
        std::vector<std::string> names;
        for (std::size_t at = 0; listed && at < listed->out.size();) {
            const std::size_t end = listed->out.find('\n', at);
            names.push_back(listed->out.substr(at, end - at));
            at = end == std::string::npos ? listed->out.size() : end + 1;
        }
        return names;
    }

    // What is in the temporary directory: only what was planted when no
    // production install ran.
    std::vector<std::string> tmp_entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(tmp())) names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        return names;
    }

    // The paths below `dir`, sorted.
    static std::vector<std::string> entries(const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) names.push_back(fs::relative(entry.path(), dir).string());
        std::ranges::sort(names);
        return names;
    }

    // Each member of the last bundle uploaded, by name: its type, then its
    // content. The state files pnpm keeps beside the packages record where
    // the install ran (a new directory each time) and when: those are left
    // out.
    std::map<std::string, std::string> bundle_members() {
        const auto uploads = svc.requests_to("/upload");
        if (uploads.empty()) return {};
        const fs::path file = sandbox.root() / "bundle.tar.gz";
        sandbox.write_file(file, uploads.back().parts.back().content);
        platform::ProcessSpec read;
        read.argv = {"python3", "-c", R"py(
import json, re, sys, tarfile
t = tarfile.open(sys.argv[1], 'r:gz')
def content(m):
    data = t.extractfile(m).read().decode() if m.isfile() else ''
    data = re.sub(r'[^"\s]*/lmr-bundle-[A-Za-z0-9]{6}', '<install>', data)
    return re.sub(r'"(prunedAt|lastValidatedTimestamp|recordedAtNs|mtimeNs|ctimeNs)": ("[^"]*"|[0-9]+)', '', data)
print(json.dumps({m.name: m.type.decode() + content(m) for m in t.getmembers()})))py",
                     file.string()};
        auto listed = platform::run_process(read);
        EXPECT_TRUE(listed && listed->exit_code == 0) << (listed ? listed->err : "python3 did not start");
        return listed && listed->exit_code == 0 ? nlohmann::json::parse(listed->out).get<std::map<std::string, std::string>>()
                                                : std::map<std::string, std::string>{};
    }

    // Whether `bundle` holds what `expected` holds, member by member.
    static void expect_same_bundle(const std::map<std::string, std::string>& bundle,
                                   const std::map<std::string, std::string>& expected) {
        std::vector<std::string> names, expected_names;
        for (const auto& [name, _] : bundle) names.push_back(name);
        for (const auto& [name, content] : expected) {
            expected_names.push_back(name);
            if (bundle.contains(name)) {
                EXPECT_EQ(bundle.at(name), content) << name;
            }
        }
        EXPECT_EQ(names, expected_names);
    }

    // What anyone who can write the temporary directory may leave there to
    // be taken for the root of a workspace holding the install's directory:
    // a package.json naming every directory beside it among its workspaces,
    // a pnpm-workspace.yaml doing the same, lifecycle scripts and a pnpm hook
    // that each leave a file in `ran` when run, settings, and a node_modules.
    void plant_workspace_root(const fs::path& dir, const fs::path& ran) {
        std::string scripts;
        for (const char* script : {"preinstall", "install", "postinstall", "prepare"})
            scripts += std::string(scripts.empty() ? "" : ",") + "\"" + script + "\":\"echo > '" + (ran / script).string() +
                       "'\"";
        sandbox.write_file(dir / "package.json",
                           R"({"name":"root","version":"1.0.0","workspaces":["*"],"scripts":{)" + scripts + "}}");
        sandbox.write_file(dir / "pnpm-workspace.yaml", "packages:\n  - '*'\npublicHoistPattern:\n  - planted-pattern\n");
        sandbox.write_file(dir / ".pnpmfile.cjs", "require('fs').writeFileSync('" + (ran / "pnpmfile").string() +
                                                      "', '');\nmodule.exports = {hooks: {readPackage: (p) => p}};\n");
        sandbox.write_file(dir / ".npmrc", "lockfile-version=1\nhoist-pattern[]=planted-pattern\n");
        sandbox.write_file(dir / "node_modules" / "planted" / "package.json", R"({"name":"planted","version":"1.0.0"})");
        fs::create_directories(ran);
    }

    // Deploys with TMPDIR a fresh directory, first empty and then with a
    // workspace root planted: nothing planted runs or is touched, and the
    // deploy ends and uploads as it does without it. The bundle uploaded.
    std::map<std::string, std::string> expect_planted_root_ignored(RunOptions options, const std::string& name) {
        const fs::path clean_tmp = sandbox.root() / ("clean-" + name);
        const fs::path planted_tmp = sandbox.root() / ("planted-" + name);
        const fs::path ran = sandbox.root() / ("ran-" + name);
        fs::create_directories(clean_tmp);
        plant_workspace_root(planted_tmp, ran);
        const auto planted = entries(planted_tmp);
        const std::vector<std::string> deploy = {"workers", "deploy", "--local-build", "--name", "demo"};
        const std::size_t uploads = svc.requests_to("/upload").size();
        options.env["TMPDIR"] = clean_tmp.string();
        const auto clean = sandbox.run(deploy, options);
        EXPECT_EQ(clean.exit_code, 0) << clean.err;
        EXPECT_EQ(clean.err, "Deploying to workspace: Acme\n");
        const auto clean_bundle = bundle_members();
        fs::remove(sandbox.work() / "workers.json");
        options.env["TMPDIR"] = planted_tmp.string();
        // And one right above the install's own directory, in the cache
        // directory, as a package.json with workspaces in the user's home
        // would be.
        const fs::path above = sandbox.cache_dir();
        plant_workspace_root(above, ran);
        const auto planted_above = entries(above);
        const auto beside = sandbox.run(deploy, options);
        fs::remove(sandbox.work() / "workers.json");
        EXPECT_EQ(entries(above), planted_above) << "nothing planted above is touched";
        for (const char* name : {"package.json", "pnpm-workspace.yaml", ".pnpmfile.cjs", ".npmrc", "node_modules"})
            fs::remove_all(above / name);
        EXPECT_EQ(entries(ran), std::vector<std::string>{}) << "nothing planted runs";
        EXPECT_EQ(beside.exit_code, 0) << beside.err;
        EXPECT_EQ(beside.err, "Deploying to workspace: Acme\n");
        EXPECT_EQ(beside.out, clean.out);
        EXPECT_EQ(svc.requests_to("/upload").size(), uploads + 2);
        expect_same_bundle(bundle_members(), clean_bundle);
        EXPECT_EQ(entries(planted_tmp), planted) << "nothing planted is touched";
        EXPECT_EQ(entries(clean_tmp), std::vector<std::string>{});
        return clean_bundle;
    }

    // The deploy warned, uploaded the project's own node_modules and nothing
    // planted, and ran no production install.
    void expect_own_node_modules_uploaded(const RunResult& deployed) {
        EXPECT_EQ(deployed.exit_code, 0) << deployed.err;
        EXPECT_EQ(deployed.err, kWarned);
        const auto names = bundle_names();
        EXPECT_NE(std::ranges::find(names, "index.js"), names.end());
        EXPECT_NE(std::ranges::find(names, "node_modules/shared/index.js"), names.end()) << ::testing::PrintToString(names);
        EXPECT_TRUE(std::ranges::none_of(names, [](const std::string& name) { return name.ends_with("planted.js"); }))
            << ::testing::PrintToString(names);
        EXPECT_EQ(tmp_entries(), (std::vector<std::string>{"shared", "shared.tgz"}));
    }

    FakeService svc;
    Sandbox sandbox;
};

// npm writes "resolved": "file:../shared.tgz" for a tarball on disk; the same
// entry with "resolved": "../shared.tgz", under a dependency given as a
// range, holds no "file:" at all, and `npm ci` still unpacks the tarball
// that path names from where it runs.
TEST_F(LocalPackages, AnNpmLockfileResolvedToATarballPath) {
    if (!npm_available()) GTEST_SKIP() << "npm is not installed";
    pack(sandbox.root() / "shared", sandbox.root());
    ASSERT_TRUE(fs::exists(sandbox.root() / "shared.tgz"));
    const std::string manifest = R"({"name":"demo","version":"1.0.0","scripts":{"build":"node build.js"},"dependencies":)";
    sandbox.write_file(sandbox.work() / "package.json", manifest + R"({"shared":"../shared.tgz"}})");
    install(offline_npm(), "npm", {"install", "--no-audit", "--no-fund"});
    const fs::path lock_path = sandbox.work() / "package-lock.json";
    auto lock = nlohmann::json::parse(sandbox.read_file(lock_path));
    ASSERT_EQ(lock["packages"]["node_modules/shared"]["resolved"], "file:../shared.tgz") << lock.dump();
    lock["packages"]["node_modules/shared"]["resolved"] = "../shared.tgz";
    // Without its digest npm would take any tarball at that path.
    lock["packages"]["node_modules/shared"].erase("integrity");
    lock["packages"][""]["dependencies"]["shared"] = "^1.0.0";
    sandbox.write_file(lock_path, lock.dump(2));
    sandbox.write_file(sandbox.work() / "package.json", manifest + R"({"shared":"^1.0.0"}})");
    ASSERT_EQ(lock.dump().find("file:"), std::string::npos);
    ASSERT_TRUE(fs::exists(sandbox.work() / "node_modules" / "shared" / "index.js"));

    expect_own_node_modules_uploaded(sandbox.run({"workers", "deploy", "--local-build", "--name", "demo"}, offline_npm()));
}

// pnpm writes `resolution: {directory: ../shared, type: directory}` for a
// package it copies from a directory, under a key and a version of
// "file:../shared". With those given as a version instead, no "file:" is
// left; pnpm 9 then copies the directory the resolution names (the pinned
// pnpm refuses such an entry, so its install would fail): the resolution
// alone makes the deploy warn.
TEST_F(LocalPackages, APnpmLockfileResolvedToADirectory) {
    if (auto missing = lmr::testing::pinned_pnpm_missing()) GTEST_SKIP() << *missing;
    const RunOptions pnpm = pinned_pnpm();
    const auto [manifest, written] = pnpm_project_of_shared(pnpm);
    const fs::path lock_path = sandbox.work() / "pnpm-lock.yaml";
    ASSERT_NE(written.find("    resolution: {directory: ../shared, type: directory}\n"), std::string::npos) << written;
    const std::string lockfile = replaced(written, "file:../shared", "1.0.0");
    sandbox.write_file(lock_path, lockfile);
    sandbox.write_file(sandbox.work() / "package.json", manifest + R"({"shared":"1.0.0"}})");
    ASSERT_EQ(lockfile.find(" file:"), std::string::npos) << lockfile;
    ASSERT_EQ(lockfile.find("@file:"), std::string::npos) << lockfile;
    ASSERT_TRUE(fs::exists(sandbox.work() / "node_modules" / "shared" / "index.js"));

    expect_own_node_modules_uploaded(sandbox.run({"workers", "deploy", "--local-build", "--name", "demo"}, pnpm));
}

// An older lockfile (version 1) gives each package's "version"; `npm ci`
// links a package whose version is a path ("../shared") from where it
// runs, though the manifest asks for a range. A project built without its
// dependencies installed has no link to tell of it, and the production
// install would link what lies at that path beside the temporary directory.
TEST_F(LocalPackages, AnOlderNpmLockfileWhoseVersionIsAPath) {
    if (!npm_available()) GTEST_SKIP() << "npm is not installed";
    sandbox.write_file(sandbox.work() / "package.json",
                       R"({"name":"demo","version":"1.0.0","scripts":{"build":"node build.js"},"dependencies":{"shared":"^1.0.0"}})");
    sandbox.write_file(sandbox.work() / "package-lock.json",
                       R"({"name":"demo","version":"1.0.0","lockfileVersion":1,"requires":true,)"
                       R"("dependencies":{"shared":{"version":"../shared"}}})");
    install(offline_npm(), "npm", {"ci", "--no-audit", "--no-fund"});
    ASSERT_TRUE(fs::is_symlink(sandbox.work() / "node_modules" / "shared"));
    ASSERT_TRUE(fs::exists(sandbox.work() / "node_modules" / "shared" / "index.js"));
    fs::remove_all(sandbox.work() / "node_modules");

    auto deployed = sandbox.run({"workers", "deploy", "--local-build", "--name", "demo"}, offline_npm());
    EXPECT_EQ(deployed.exit_code, 0) << deployed.err;
    EXPECT_EQ(deployed.err, kWarnedWithoutNodeModules);
    const auto names = bundle_names();
    EXPECT_NE(std::ranges::find(names, "index.js"), names.end());
    EXPECT_TRUE(std::ranges::none_of(names, [](const std::string& name) { return name.starts_with("node_modules/"); }))
        << ::testing::PrintToString(names);
    EXPECT_EQ(tmp_entries(), (std::vector<std::string>{"shared", "shared.tgz"}));
}

// pnpm reads its lockfile's aliases and merge keys: a resolution that an
// alias stands for, or that merges an anchored mapping naming a directory,
// is that directory, and pnpm copies the package from there (with the
// mapping naming anything else it fetches a tarball instead). With the key
// and version given as a version, pnpm 9 copies it all the same (the pinned
// pnpm refuses such an entry): the resolution behind the alias alone makes
// the deploy warn.
TEST_F(LocalPackages, APnpmResolutionBehindAnAliasOrAMergeKey) {
    if (auto missing = lmr::testing::pinned_pnpm_missing()) GTEST_SKIP() << *missing;
    const RunOptions pnpm = pinned_pnpm();
    const auto [manifest, written] = pnpm_project_of_shared(pnpm);
    const fs::path lock_path = sandbox.work() / "pnpm-lock.yaml";
    const std::string resolution = "    resolution: {directory: ../shared, type: directory}\n";
    ASSERT_NE(written.find(resolution), std::string::npos) << written;
    const std::string base = "excludeLinksFromLockfile: false\n";
    ASSERT_NE(written.rfind(base), std::string::npos) << written;
    for (const char* stands : {"*r", "{<<: *r}"}) {
        SCOPED_TRACE(stands);
        std::string aliased = replaced(written, resolution, std::string("    resolution: ") + stands + "\n");
        aliased.insert(aliased.rfind(base) + base.size(), "base: &r {directory: ../shared, type: directory}\n");
        sandbox.write_file(lock_path, aliased);
        fs::remove_all(sandbox.work() / "node_modules");
        install(pnpm, (lmr::testing::kPinnedPnpmBin / "pnpm").string(), {"install", "--frozen-lockfile", "--offline"});
        ASSERT_EQ(sandbox.read_file(sandbox.work() / "node_modules" / "shared" / "index.js"), "module.exports = 'own';\n");

        const std::string lockfile = replaced(aliased, "file:../shared", "1.0.0");
        sandbox.write_file(lock_path, lockfile);
        sandbox.write_file(sandbox.work() / "package.json", manifest + R"({"shared":"1.0.0"}})");
        ASSERT_EQ(lockfile.find(" file:"), std::string::npos) << lockfile;
        ASSERT_EQ(lockfile.find("@file:"), std::string::npos) << lockfile;
        ASSERT_EQ(lockfile.find("directory:"), lockfile.rfind("directory:")) << lockfile;
        expect_own_node_modules_uploaded(sandbox.run({"workers", "deploy", "--local-build", "--name", "demo"}, pnpm));
        fs::remove(sandbox.work() / "workers.json");
        sandbox.write_file(sandbox.work() / "package.json", manifest + R"({"shared":"file:../shared"}})");
    }
}

// npm installs an override's spec in place of the version a dependency
// asks for: given as a path, flat or nested below the package whose
// dependency it overrides, that path, from where the install runs (copied,
// with install-links; npm 11 leaves out a link it would make instead). Given as
// a version or as a "$name" reference to the project's own dependency, a
// package of the registry. The registry here is the fake service's, on
// loopback: a package "mid" that depends on "shared" ^1.0.0, and "shared".
TEST_F(LocalPackages, NpmOverridesGivenAsPaths) {
    if (!npm_available()) GTEST_SKIP() << "npm is not installed";
    const std::string registry = svc.base_url() + "/registry/";
    auto publish = [&](const std::string& name, const std::string& manifest, const std::string& file) {
        const fs::path dir = sandbox.root() / "publish" / name;
        sandbox.write_file(dir / "package.json", manifest);
        sandbox.write_file(dir / "index.js", file);
        RunOptions npm = offline_npm();
        npm.program = "npm";
        npm.cwd = dir;
        auto packed = sandbox.run({"pack", "--pack-destination", dir.string()}, npm);
        ASSERT_EQ(packed.exit_code, 0) << packed.err;
        const std::string tarball = "/registry/" + name + "/-/" + name + "-1.0.0.tgz";
        svc.on("GET", tarball, Reply{200, sandbox.read_file(dir / (name + "-1.0.0.tgz")), "application/octet-stream", {}});
        nlohmann::json packument = {{"name", name}, {"dist-tags", {{"latest", "1.0.0"}}}};
        packument["versions"]["1.0.0"] = nlohmann::json::parse(manifest);
        packument["versions"]["1.0.0"]["dist"] = {{"tarball", svc.base_url() + tarball}};
        svc.on("GET", "/registry/" + name, Reply::json(packument.dump()));
    };
    publish("mid", R"({"name":"mid","version":"1.0.0","dependencies":{"shared":"^1.0.0"}})", "module.exports = require('shared');\n");
    publish("shared", R"({"name":"shared","version":"1.0.0"})", "module.exports = 'registry';\n");
    RunOptions online;
    online.env["npm_config_registry"] = registry;
    online.env["npm_config_cache"] = (sandbox.root() / "npm-cache").string();
    online.env["TMPDIR"] = tmp().string();
    const std::string manifest = R"({"name":"demo","version":"1.0.0","scripts":{"build":"node build.js"},"dependencies":{"mid":"1.0.0"},)";
    const std::string absolute = (sandbox.root() / "shared").string();
    struct Case {
        std::string overrides;
        bool from_disk;
    };
    const Case cases[] = {
        {R"({"shared":"../shared"})", true},
        {R"({"mid":{"shared":")" + absolute + R"("}})", true},
        {R"({"mid":{".":"1.0.0","shared":"../shared"}})", true},
        {R"({"shared":"1.0.0"})", false},
        {R"({"mid":"$mid","shared":{".":"^1"}})", false},
    };
    for (const auto& [overrides, from_disk] : cases) {
        SCOPED_TRACE(overrides);
        fs::remove_all(sandbox.work() / "node_modules");
        fs::remove(sandbox.work() / "package-lock.json");
        fs::remove(sandbox.work() / "workers.json");
        sandbox.write_file(sandbox.work() / "package.json", manifest + R"("overrides":)" + overrides + "}");
        sandbox.write_file(sandbox.work() / ".npmrc", "install-links=true\n");
        RunOptions npm = online;
        npm.program = "npm";
        auto installed = sandbox.run({"install", "--no-audit", "--no-fund"}, npm);
        if (from_disk && installed.exit_code != 0 && installed.err.find("Invalid comparator") != std::string::npos) {
            // An npm that reads an override only as a range (9.2, Debian 12's)
            // refuses the path and installs nothing: the deploy still warns,
            // with no node_modules to upload.
            auto deployed = sandbox.run({"workers", "deploy", "--local-build", "--name", "demo"}, online);
            EXPECT_EQ(deployed.exit_code, 0) << deployed.err;
            EXPECT_EQ(deployed.err, kWarnedWithoutNodeModules);
            continue;
        }
        ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
        const std::string shared = sandbox.read_file(sandbox.work() / "node_modules" / "shared" / "index.js");
        ASSERT_EQ(shared, from_disk ? "module.exports = 'own';\n" : "module.exports = 'registry';\n");
        // Without a lockfile the production install resolves the override
        // afresh, from the temporary directory: the package planted there.
        fs::remove(sandbox.work() / "package-lock.json");
        auto deployed = sandbox.run({"workers", "deploy", "--local-build", "--name", "demo"}, online);
        if (from_disk) {
            expect_own_node_modules_uploaded(deployed);
        } else {
            EXPECT_EQ(deployed.exit_code, 0) << deployed.err;
            EXPECT_EQ(deployed.err, "Deploying to workspace: Acme\n");
        }
    }
}

// Paths in an ordinary manifest outside the maps npm installs (entry
// points, bin, files, exports, scripts, peers' options), overrides given as
// versions, and the
// lockfiles npm and pnpm write for it name no package on disk: the project
// is installed afresh, with no warning.
TEST_F(LocalPackages, PathsOutsideTheDependenciesDeployWithoutAWarning) {
    if (!npm_available()) GTEST_SKIP() << "npm is not installed";
    const std::string fields =
        R"("main":"./dist/index.js","bin":{"demo":"./bin/demo.js"},"files":["./dist","../README.md","libs/a/b"],)"
        R"("exports":{".":"./dist/index.js","./x":"../x/index.js"},"scripts":{"build":"node build.js","lint":"node ../tools/lint.js"},)"
        R"("peerDependenciesMeta":{"../x":{"optional":true}},"overrides":{"absent":"^1.0.0","other":{".":"1.x","deep":"~2"}})";
    sandbox.write_file(sandbox.work() / "package.json", R"({"name":"demo","version":"1.0.0",)" + fields + "}");
    install(offline_npm(), "npm", {"install", "--no-audit", "--no-fund"});
    auto npm = sandbox.run({"workers", "deploy", "--local-build", "--name", "demo"}, offline_npm());
    EXPECT_EQ(npm.exit_code, 0) << npm.err;
    EXPECT_EQ(npm.err, "Deploying to workspace: Acme\n");
    const auto npm_names = bundle_names();
    EXPECT_NE(std::ranges::find(npm_names, "package-lock.json"), npm_names.end());

    if (auto missing = lmr::testing::pinned_pnpm_missing()) GTEST_SKIP() << *missing;
    const RunOptions pnpm = pinned_pnpm();
    fs::remove(sandbox.work() / "package-lock.json");
    fs::remove(sandbox.work() / "workers.json");
    fs::remove_all(sandbox.work() / "node_modules");
    sandbox.write_file(sandbox.work() / "package.json", std::string(R"({"name":"demo","version":"1.0.0","packageManager":")") +
                                                            lmr::testing::kPinnedPnpm + "\"," + fields + "}");
    install(pnpm, (lmr::testing::kPinnedPnpmBin / "pnpm").string(), {"install", "--offline"});
    auto deployed = sandbox.run({"workers", "deploy", "--local-build", "--name", "demo"}, pnpm);
    EXPECT_EQ(deployed.exit_code, 0) << deployed.err;
    EXPECT_EQ(deployed.err, "Deploying to workspace: Acme\n");
    const auto pnpm_names = bundle_names();
    EXPECT_NE(std::ranges::find(pnpm_names, "pnpm-lock.yaml"), pnpm_names.end());
}

// npm takes the first directory above where it runs whose package.json names
// it among its workspaces for the project's root, with that root's scripts
// and settings, and leaves the staged directory's own .npmrc aside. The
// install stays in its own directory, with `ci` (a lockfile) and `install`
// (none, its .npmrc choosing the lockfile it writes) alike.
TEST_F(LocalPackages, NothingPlantedAboveTheNpmInstallRunsOrChangesIt) {
    if (!npm_available()) GTEST_SKIP() << "npm is not installed";
    struct Case {
        std::string name;
        std::string lockfile;
        std::string npmrc;
        int lockfile_version;
    };
    const std::vector<Case> cases = {
        {"ci",
         R"({"name":"demo","version":"1.0.0","lockfileVersion":3,"requires":true,)"
         R"("packages":{"":{"name":"demo","version":"1.0.0"}}})",
         "", 3},
        {"install", "", "lockfile-version=2\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox.write_file(sandbox.work() / "package.json",
                           R"({"name":"demo","version":"1.0.0","scripts":{"build":"node build.js"}})");
        fs::remove(sandbox.work() / "package-lock.json");
        fs::remove(sandbox.work() / ".npmrc");
        if (!c.lockfile.empty()) sandbox.write_file(sandbox.work() / "package-lock.json", c.lockfile);
        if (!c.npmrc.empty()) sandbox.write_file(sandbox.work() / ".npmrc", c.npmrc);
        const auto bundle = expect_planted_root_ignored(offline_npm(), "npm-" + c.name);
        ASSERT_TRUE(bundle.contains("package-lock.json")) << ::testing::PrintToString(bundle);
        EXPECT_EQ(nlohmann::json::parse(bundle.at("package-lock.json").substr(1))["lockfileVersion"], c.lockfile_version);
        EXPECT_EQ(bundle.at("index.js"), "0module.exports = {};\n");
    }
}

// npm puts the node_modules/.bin of every directory above a package first
// on the PATH of its lifecycle scripts: one planted in the temporary
// directory would be where a dependency's install script finds `node`. The
// install runs where nothing of the temporary directory is above it.
TEST_F(LocalPackages, ADependencysInstallScriptRunsNothingPlantedInTheTemporaryDirectory) {
    if (!npm_available()) GTEST_SKIP() << "npm is not installed";
    const fs::path ran = sandbox.root() / "ran";
    fs::create_directories(ran);
    // A registry package with an install script, put in npm's cache as if
    // downloaded, and locked by its integrity.
    const fs::path package = sandbox.root() / "scripted";
    sandbox.write_file(package / "package.json",
                       R"({"name":"scripted","version":"1.0.0","scripts":{"install":"node -e \"require('fs').writeFileSync(')" +
                           (ran / "own").string() + R"(', '')\""}})");
    RunOptions npm = offline_npm();
    npm.program = "npm";
    npm.cwd = package;
    ASSERT_EQ(sandbox.run({"pack", "--pack-destination", sandbox.root().string()}, npm).exit_code, 0);
    const fs::path tarball = sandbox.root() / "scripted-1.0.0.tgz";
    ASSERT_EQ(sandbox.run({"cache", "add", tarball.string()}, npm).exit_code, 0);
    RunOptions node = npm;
    node.program = "node";
    auto integrity = sandbox.run({"-e",
                                  "process.stdout.write('sha512-' + require('crypto').createHash('sha512')"
                                  ".update(require('fs').readFileSync(process.argv[1])).digest('base64'))",
                                  tarball.string()},
                                 node);
    ASSERT_EQ(integrity.exit_code, 0) << integrity.err;
    sandbox.write_file(sandbox.work() / "package.json",
                       R"({"name":"demo","version":"1.0.0","scripts":{"build":"node build.js"},"dependencies":{"scripted":"1.0.0"}})");
    sandbox.write_file(sandbox.work() / "package-lock.json",
                       R"({"name":"demo","version":"1.0.0","lockfileVersion":3,"requires":true,"packages":{"":{"name":"demo",)"
                       R"("version":"1.0.0","dependencies":{"scripted":"1.0.0"}},"node_modules/scripted":{"version":"1.0.0",)"
                       R"("resolved":"https://registry.npmjs.org/scripted/-/scripted-1.0.0.tgz","integrity":")" +
                           integrity.out + R"(","hasInstallScript":true}}})");
    // A `node` that anyone who can write the temporary directory may leave.
    const fs::path planted = tmp() / "node_modules" / ".bin" / "node";
    sandbox.write_file(planted, "#!/bin/sh\n: > '" + (ran / "planted").string() + "'\n");
    fs::permissions(planted, fs::perms::owner_all);

    auto r = sandbox.run({"workers", "deploy", "--local-build", "--name", "demo"}, offline_npm());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.err.starts_with("Deploying to workspace: Acme\n")) << r.err;
    EXPECT_FALSE(fs::exists(ran / "planted")) << "the planted node ran";
    EXPECT_TRUE(fs::exists(ran / "own")) << "the dependency's install script ran, with the real node";
}

// pnpm takes the first pnpm-workspace.yaml above where it runs for the
// workspace's root, and that root's .pnpmfile.cjs, .npmrc and scripts with
// it. The install stays in its own directory, where the project's own hooks
// and workspace settings, staged beside its lockfile, still apply.
TEST_F(LocalPackages, NothingPlantedAboveThePnpmInstallRunsOrChangesIt) {
    if (auto missing = lmr::testing::pinned_pnpm_missing()) GTEST_SKIP() << *missing;
    const RunOptions pnpm = pinned_pnpm();
    const fs::path own_ran = sandbox.root() / "own-hooks-ran";
    const std::string hooks = "require('fs').appendFileSync('" + own_ran.string() +
                              "', process.cwd() + '\\n');\nmodule.exports = {hooks: {readPackage: (p) => p}};\n";
    struct Case {
        std::string name;
        std::map<std::string, std::string> own;
    };
    const std::vector<Case> cases = {
        {"bare", {}},
        {"hooks", {{".pnpmfile.cjs", hooks}, {".npmrc", "auto-install-peers=true\n"}}},
        {"workspace", {{".pnpmfile.cjs", hooks}, {"pnpm-workspace.yaml", "publicHoistPattern:\n  - own-pattern\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"pnpm-lock.yaml", ".pnpmfile.cjs", ".npmrc", "pnpm-workspace.yaml"})
            fs::remove(sandbox.work() / name);
        fs::remove_all(sandbox.work() / "node_modules");
        sandbox.write_file(sandbox.work() / "package.json",
                           std::string(R"({"name":"demo","version":"1.0.0","packageManager":")") + lmr::testing::kPinnedPnpm +
                               R"(","scripts":{"build":"node build.js"}})");
        for (const auto& [name, text] : c.own) sandbox.write_file(sandbox.work() / name, text);
        install(pnpm, (lmr::testing::kPinnedPnpmBin / "pnpm").string(), {"install", "--offline"});
        fs::remove(own_ran);
        const auto bundle = expect_planted_root_ignored(pnpm, "pnpm-" + c.name);
        EXPECT_TRUE(bundle.contains("pnpm-lock.yaml")) << ::testing::PrintToString(bundle);
        if (c.own.contains(".pnpmfile.cjs")) {
            const std::string ran = fs::exists(own_ran) ? sandbox.read_file(own_ran) : "";
            EXPECT_NE(ran.find("/lmr-bundle-"), std::string::npos) << "the project's own hooks run in the install: " << ran;
        }
        if (c.own.contains("pnpm-workspace.yaml")) {
            ASSERT_TRUE(bundle.contains("node_modules/.modules.yaml")) << ::testing::PrintToString(bundle);
            EXPECT_NE(bundle.at("node_modules/.modules.yaml").find("own-pattern"), std::string::npos)
                << bundle.at("node_modules/.modules.yaml");
        }
    }
}

}  // namespace
}  // namespace lmr::e2e
