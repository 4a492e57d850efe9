// `workers download` in process: archives written by python's tarfile and
// served by the fake service, unpacked into new and existing destinations;
// hostile archives leave the destination as it was and no staging behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "commands/workers/download.hpp"
#include "fake_service.hpp"
#include "projects/python_tar.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::workers {
namespace {

namespace fs = std::filesystem;

// The lowercase hex letters matter: ReplyMustNameTheWorkerAndWorkspace uppercases this id to show
// that the reply is matched without regard to letter case.
constexpr char kWorker[] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";

// Counts direct children, not the whole tree, and throws if `dir` is missing. A default-built
// iterator, here `{}`, is the end of the range.
std::size_t entries_in(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

class WorkerDownload : public ::testing::Test {
protected:
    WorkerDownload() {
        env.set("LUMORA_HOME", home.path().string());
        env.set("LUMORA_BASE_URL", svc.base_url());
        env.set("LUMORA_API_TOKEN", "tok");
        env.set("LUMORA_WORKSPACE_ID", "ws-1");
        env.set("NO_COLOR", "1");
        // The default answer agrees with the worker id that download() passes and the workspace
        // set above. Tests that want a mismatch register another reply over this one.
        serve_reply(kWorker, "ws-1");
    }

    // The strings are spliced into the JSON unescaped, so pass values that need no escaping. The
    // download URL points back at this same service, where serve_archive() puts the file.
    void serve_reply(const std::string& worker, const std::string& space) {
        svc.on("POST", "/api/v3/workersDownloadSource",
               e2e::Reply::json(R"({"workerId":")" + worker + R"(","spaceId":")" + space + R"(","downloadUrl":")" +
                                svc.base_url() + R"(/source.tar.gz"})"));
    }

    // The archive python builds from `script` (the tarfile `t` is open).
    void serve_archive(const std::string& script) {
        // The script runs in `work`, apart from `target`, so the archive never upsets the entry
        // counts taken there. Closing `t` writes the end of the archive; without it the file read
        // back below would be incomplete.
        testing::run_python(work.path(), "t = tarfile.open('a.tar.gz', 'w:gz')\n" + script + "\nt.close()\n");
        svc.on("GET", "/source.tar.gz", e2e::Reply{200, testing::TempDir::read(work / "a.tar.gz"), "application/gzip", {}});
    }

    // `plain` defaults to true, so a test that names no mode gets one tab-separated line on `out`:
    // worker, workspace, path.
    Result<void> download(const fs::path& dir, bool json = false, bool plain = true) {
        return run_workers_download(context, {.worker_id = kWorker, .dir = dir, .json = json, .plain = plain});
    }

    e2e::FakeService svc;
    testing::TempDir home;
    testing::TempDir work;
    testing::TempDir target;
    MapEnv env;
    output::StringSink out, err;
    // The console is built from the sinks and `env`, and the context from the console, so they
    // must stay declared in this order.
    output::Console console{out, err, false, env};
    CommandContext context{console};
};

// Leaves three top-level entries: package.json, src and workers.json. The shipped workers.json is
// there to be replaced, and its "stale" key must not survive.
constexpr char kProject[] = R"(
add_file(t, 'package.json', b'{"name":"w"}')
add_dir(t, 'src')
add_file(t, 'src/index.ts', b'export {}')
add_file(t, 'workers.json', b'{"stale":true}')
)";

TEST_F(WorkerDownload, NewDestinationGetsTheProjectWithAFreshProjectFile) {
    serve_archive(kProject);
    // Neither `a` nor `a/b` exists yet, so the command has to create the parents as well.
    const fs::path dest = target / "a/b/project";
    ASSERT_TRUE(download(dest));
    EXPECT_EQ(out.text(), std::string(kWorker) + "\tws-1\t" + dest.string() + "\n");
    EXPECT_EQ(testing::TempDir::read(dest / "src/index.ts"), "export {}");
    auto config = nlohmann::json::parse(testing::TempDir::read(dest / "workers.json"));
    // Whole objects are compared, so a leftover "stale" key would fail here, while key order and
    // spacing do not count.
    EXPECT_EQ(config, nlohmann::json::parse(std::string(R"({"version":"1","environment":"prod","baseURL":")") +
                                            svc.base_url() + R"(","workspaceId":"ws-1","workerId":")" + kWorker + "\"}"));
    EXPECT_EQ(entries_in(target / "a/b"), 1u) << "no staging directory left beside it";
    EXPECT_EQ(svc.requests_to("/api/v3/workersDownloadSource").at(0).body,
              std::string(R"({"workerId":")") + kWorker + "\"}");
}

TEST_F(WorkerDownload, ExistingEmptyDestinationKeepsItsIdentity) {
    serve_archive(kProject);
    const fs::path dest = target.mkdir("empty");
    struct stat before {}, after {};
    ::stat(dest.c_str(), &before);
    ASSERT_TRUE(download(dest, true, false));
    ::stat(dest.c_str(), &after);
    // The same inode before and after means the directory was filled in place, not swapped for a
    // staging directory renamed over it.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(entries_in(dest), 3u) << "package.json, src and workers.json; the staging is gone";
    EXPECT_EQ(out.text(), std::string("{\n  \"workerId\": \"") + kWorker + "\",\n  \"workspaceId\": \"ws-1\",\n  \"path\": \"" +
                              dest.string() + "\"\n}\n");

    // The first download left three entries, so the same path no longer counts as empty and the
    // second run is refused.
    Result<void> again = download(dest);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "Download destination must be a new or empty directory, not a symlink.");
}

TEST_F(WorkerDownload, ConfigOverrideIsWrittenWhereItSaysAndTheStaleOneGoes) {
    // The archive now carries a project file at both the default and the overriding path. The
    // first must vanish and the second must be overwritten.
    serve_archive(kProject + std::string("add_dir(t, 'config')\nadd_file(t, 'config/lmr.json', b'old')\n"));
    output::StringSink tty{true};
    output::Console human{tty, err, false, env};
    CommandContext on_terminal{human};
    on_terminal.project_file = fs::path("config/lmr.json");
    const fs::path dest = target / "p";
    ASSERT_TRUE(run_workers_download(on_terminal, {.worker_id = kWorker, .dir = dest}));
    EXPECT_FALSE(fs::exists(dest / "workers.json"));
    EXPECT_EQ(nlohmann::json::parse(testing::TempDir::read(dest / "config/lmr.json"))["workerId"], kWorker);
    // With neither `json` nor `plain` on a terminal, the success line goes to standard error and
    // standard output stays empty.
    EXPECT_EQ(tty.text(), "");
    EXPECT_EQ(err.text(), "✔ Downloaded worker source to " + dest.string() + "\n");

    // Windows forms are refused on any platform. In "a/..\\b.json" the parent step shows up only
    // when the backslash counts as a separator too.
    for (const auto* path : {"../workers.json", "/abs.json", "C:\\w.json", "\\w.json", "a/..\\b.json", "c:x.json"}) {
        EXPECT_FALSE(is_project_relative_config_path(path)) << path;
    }
    for (const auto* path : {"./custom.json", "config/workers.json", "workers.json", "a/./b.json"}) {
        EXPECT_TRUE(is_project_relative_config_path(path)) << path;
    }
    context.project_file = fs::path("../workers.json");
    auto refused = download(target / "q");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Source recovery requires a project-relative workers config path.");
    // The one request belongs to the successful download above.
    EXPECT_EQ(svc.requests_to("/api/v3/workersDownloadSource").size(), 1u) << "refused before any request";
}

TEST_F(WorkerDownload, ReplyMustNameTheWorkerAndWorkspace) {
    serve_archive(kProject);
    std::string upper = kWorker;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    serve_reply(upper, "WS-1");
    ASSERT_TRUE(download(target / "p"));
    EXPECT_EQ(nlohmann::json::parse(testing::TempDir::read(target / "p/workers.json"))["workerId"], upper)
        << "the reply's own letter case is kept";

    // The worker id is right again here, so the workspace alone causes the refusal.
    serve_reply(kWorker, "ws-2");
    auto other = download(target / "q");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message(), "Source download returned a different worker or workspace.");
    EXPECT_FALSE(fs::exists(target / "q"));

    // The service still answers with "ws-2", yet the error is about the path, so the path is
    // checked before the reply is judged. The byte 0xFF can't occur in UTF-8.
    auto json = run_workers_download(context, {.worker_id = kWorker, .dir = target / "\xff", .json = true});
    ASSERT_FALSE(json);
    EXPECT_EQ(json.error().message(), "JSON output requires a UTF-8 download path.");
}

TEST_F(WorkerDownload, HostileArchivesLeaveTheDestinationUntouched) {
    const std::vector<std::string> archives = {
        "add_file(t, '../escape', b'x')",
        "add_file(t, '/etc/abs', b'x')",
        "add_link(t, 'up', '../..')\nadd_file(t, 'package.json')",
        "add_hardlink(t, 'h', '../../etc/hosts')",
        "add_special(t, 'fifo', tarfile.FIFOTYPE)",
        "add_special(t, 'dev', tarfile.CHRTYPE)",
    };
    const fs::path existing = target.mkdir("existing");
    for (const auto& script : archives) {
        serve_archive(script);
        // Both kinds of destination are tried with each archive, since a new one must not appear
        // and an existing one must stay empty.
        for (const fs::path& dest : {target / "new", existing}) {
            auto failed = download(dest);
            EXPECT_FALSE(failed) << script;
            EXPECT_FALSE(fs::exists(target / "new")) << script;
            EXPECT_EQ(entries_in(existing), 0u) << script;
            EXPECT_EQ(entries_in(target.path()), 1u) << script << ": no staging beside the destination";
        }
    }
    // Unpacked inside `new`, "../escape" would land in `target`, where the count above catches it.
    // Unpacked in `target` itself, it would land here.
    EXPECT_FALSE(fs::exists(target.path().parent_path() / "escape"));
}

TEST_F(WorkerDownload, ATrailingSlashNamesTheNewDestinationItself) {
    // "a" is a file, then a directory: the unpacking fails after the download.
    serve_archive("add_file(t, 'a')\nadd_file(t, 'a/b')");
    // For "new/" std::filesystem gives "new" as the parent path, so staging placed in an
    // unnormalized parent would create the destination itself and leave it behind on failure.
    for (const char* typed : {"new/", "new/.", "new//"}) {
        auto failed = download(target.path() / typed);
        ASSERT_FALSE(failed) << typed;
        EXPECT_TRUE(failed.error().message().starts_with("Failed to safely extract source into ")) << typed;
        EXPECT_EQ(entries_in(target.path()), 0u) << typed << ": neither the destination nor a staging directory";
    }
    serve_archive(kProject);
    ASSERT_TRUE(download(target.path() / "new/"));
    EXPECT_EQ(testing::TempDir::read(target / "new/src/index.ts"), "export {}");
    EXPECT_EQ(entries_in(target.path()), 1u);
    EXPECT_EQ(out.text(), std::string(kWorker) + "\tws-1\t" + (target.path() / "new/").string() + "\n")
        << "the path as typed";
}

TEST_F(WorkerDownload, DirectoriesWithoutEntriesFollowTheUmask) {
    // A deploy archive holds no entries for ordinary directories.
    serve_archive("add_file(t, 'package.json', b'{}')\nadd_file(t, 'src/lib/a.ts', b'a')");
    // The umask belongs to the whole process, so it is put back right after the download, before
    // an assertion can leave the test.
    const mode_t old = ::umask(027);
    auto done = download(target / "p");
    ::umask(old);
    ASSERT_TRUE(done) << done.error().message();
    for (const char* dir : {"p", "p/src", "p/src/lib"}) {
        struct stat st {};
        ASSERT_EQ(::stat((target / dir).c_str(), &st), 0) << dir;
        // 0777 without the bits of 027 is 0750. A private 0700 staging directory moved into place
        // unchanged would fail here for "p".
        EXPECT_EQ(st.st_mode & 07777, 0750u) << dir;
    }
}

}  // namespace
}  // namespace lmr::commands::workers
