// `lmr skills` through the real binary against the fake service: the
// experiment gate, the main roads of download, upload and create in each
// output mode, and their refusals and failures, each leaving no staging,
// backup or temporary directory behind, not even when a signal ends it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "background_run.hpp"
#include "fake_service.hpp"
#include "no_proc.hpp"
#include "platform/process.hpp"
#include "platform/unique_fd.hpp"
#include "sandbox.hpp"

namespace lmr::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The three IDs differ on purpose: a test can tell the page that was addressed (`kPage`) from the
// one the fake service hands out on creation (`kNewPage`), and an ID looked up as a database from
// both.
constexpr const char* kPage = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
constexpr const char* kNewPage = "99999999-8888-4777-8666-555555555555";
constexpr const char* kDatabase = "11111111-2222-4333-8444-555555555555";
// Skills properties are recognised by these IDs and not by their display names: a data source with
// a property called Description but the ID "abc" is refused further down. The property updates
// sent by an upload are keyed by the same IDs.
constexpr const char* kDescriptionId = "lumora://skills/description_property";
constexpr const char* kFilesId = "lumora://skills/files_property";

json skills_data_source(bool with_files = true) {
    json properties{{"Name", {{"id", "title"}, {"type", "title"}}},
                    {"Description", {{"id", kDescriptionId}, {"type", "rich_text"}}}};
    if (with_files) properties["Files"] = {{"id", kFilesId}, {"type", "files"}};
    // The extra brace level around `plain_text` makes `title` an array holding one object, the
    // shape of a rich text value; with one level less it would be a plain object.
    return {{"object", "data_source"}, {"title", {{{"plain_text", "Team Skills"}}}}, {"properties", properties}};
}

// Holds a request of the fake service until the test has had its look (a
// minute at most, so that a failed test does not keep the service).
struct Gate {
    // Guards both flags, which the test's thread and the service's thread read and write.
    std::mutex mutex;
    std::condition_variable changed;
    // Stays true once a request has come, until `reset()` clears it. A gate shared by several runs
    // must therefore be reset before each one, or `wait_for_arrival()` would return at once on the
    // arrival of the run before.
    bool arrived = false;
    bool released = false;

    void reset() {
        std::lock_guard lock(mutex);
        arrived = false;
        released = false;
    }
    // On the service's thread: tells the test the request came, then waits.
    void hold() {
        std::unique_lock lock(mutex);
        arrived = true;
        changed.notify_all();
        // The predicate covers a release that came before the wait began, and spurious wakeups.
        // The result is dropped: after the minute the handler simply goes on and answers.
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
    }
    // Returns false when no request came within the minute, so callers assert on it before they
    // touch the files or signal the process.
    bool wait_for_arrival() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return arrived; });
    }
    void release() {
        {
            // The flag is set under the lock, so a waiter cannot miss it between testing the
            // predicate and going to sleep. The lock is given up before the notification, so the
            // woken thread can take it at once.
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
};

// Each test gets a fresh fixture, hence a service with no recorded requests and an empty sandbox.
// A test scripts the routes it needs, runs the binary, then compares exit code, both output
// streams, the requests recorded and the files left. Registering a route again replaces its reply,
// which is how tests turn the working script of `script_page()` into a failing one.
class Skills : public ::testing::Test {
protected:
    // TMPDIR points into the sandbox so that leftovers can be listed, and the directory must exist
    // before the binary runs. NO_COLOR keeps escape sequences out of stderr, which is compared
    // word for word.
    Skills() {
        fs::create_directories(tmp());
        sandbox.env()["LUMORA_API_BASE_URL"] = svc.base_url();
        sandbox.env()["LUMORA_API_TOKEN"] = "tok-1";
        sandbox.env()["LUMORA_API_VERSION"] = "2026-03-11";
        sandbox.env()["LUMORA_CLI_EXPERIMENTS"] = "skills";
        sandbox.env()["TMPDIR"] = tmp().string();
        sandbox.env()["NO_COLOR"] = "1";
    }

    // Lies beside the working directory, not in it, so a listing of one does not show the
    // leftovers of the other.
    fs::path tmp() const { return sandbox.root() / "tmp"; }

    RunResult skills(std::vector<std::string> args) const {
        args.insert(args.begin(), "skills");
        return sandbox.run(args);
    }

    // The title "My Skill!" is deliberately no valid skill name: a download has to turn it into
    // `my-skill`. The parent `ds-1` leads to the data source that `script_page()` serves, where
    // the check for a skills database is made.
    json page(json files) const {
        return {{"object", "page"},
                {"id", kPage},
                {"parent", {{"type", "data_source_id"}, {"data_source_id", "ds-1"}}},
                {"properties",
                 {{"Name", {{"id", "title"}, {"type", "title"}, {"title", {{{"plain_text", "My Skill!"}}}}}},
                  {"Description",
                   {{"id", kDescriptionId}, {"type", "rich_text"}, {"rich_text", {{{"plain_text", "Does things"}}}}}},
                  {"Files", {{"id", kFilesId}, {"type", "files"}, {"files", std::move(files)}}}}}};
    }
    // The URL points back at the fake service, so attachment downloads are recorded there next to
    // the API calls and their headers can be examined.
    json file_entry(const std::string& name, const std::string& route) const {
        return {{"name", name}, {"type", "file"}, {"file", {{"url", svc.base_url() + route}}}};
    }

    // A page with a note and an archive attachment, in a skills database.
    void script_page() {
        // The attachment is named `docs/notes.txt` but is expected on disk as `notes.txt`, so the
        // folder part must be dropped. `skill-files.zip` is the archive that gets unpacked instead
        // of being saved as a file.
        svc.on("GET", std::string("/v1/pages/") + kPage,
               Reply::json(
                   page({file_entry("docs/notes.txt", "/files/notes"), file_entry("skill-files.zip", "/files/archive")})
                       .dump()));
        svc.on("GET", std::string("/v1/pages/") + kPage + "/markdown",
               Reply::json(R"({"markdown":"# Use it\n\nStep one.\n","truncated":false})"));
        svc.on("GET", "/v1/data_sources/ds-1", Reply::json(skills_data_source().dump()));
        svc.on("GET", "/files/notes", Reply::text("note text"));
        // The archive is built here, once, when the route is scripted; later requests get the same
        // bytes.
        svc.on("GET", "/files/archive", Reply{200, python_zip(), "application/zip", {}});
    }

    // The three steps of an upload: create it, send its part, complete it. The ID `up-1` from the
    // first reply forms the paths of the other two, and the page's Files property later refers to
    // it.
    void script_uploads() {
        svc.on("POST", "/v1/file_uploads", Reply::json(R"({"id":"up-1"})"));
        svc.on("POST", "/v1/file_uploads/up-1/send", Reply::json("{}"));
        svc.on("POST", "/v1/file_uploads/up-1/complete", Reply::json(R"({"id":"up-1","status":"uploaded"})"));
    }

    // An archive as another program makes it: a folder, a file in it, and a
    // SKILL.md that must not overwrite ours.
    std::string python_zip() const {
        // Written beside the working directory, so it does not turn up in listings that expect
        // that directory to be empty.
        fs::path out = sandbox.root() / "made.zip";
        platform::ProcessSpec spec;
        spec.argv = {"python3", "-c",
                     "import sys, zipfile\n"
                     "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                     "    z.writestr('scripts/', '')\n"
                     "    z.writestr('scripts/run.sh', 'echo hi\\n')\n"
                     "    z.writestr('SKILL.md', 'hijack')\n",
                     out.string()};
        auto done = platform::run_process(spec);
        // A non-fatal check, since the fatal ASSERT macros can be used only in functions returning
        // void.
        EXPECT_TRUE(done && done->exit_code == 0);
        return sandbox.read_file(out);
    }

    // Entries of `dir` whose names start with `prefix`.
    static std::vector<std::string> entries(const fs::path& dir, std::string_view prefix = "") {
        std::vector<std::string> names;
        // Dot names are included, so a forgotten `.lmr-skill-` staging directory would be seen. A
        // missing `dir` throws, which fails the test instead of passing for an empty listing.
        for (const auto& e : fs::directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            if (name.starts_with(prefix)) names.push_back(name);
        }
        // Directory order is unspecified; sorting lets callers compare with a fixed list. The
        // order is by byte, so `SKILL.md` comes before `notes.txt`.
        std::sort(names.begin(), names.end());
        return names;
    }

    // `extra_front` goes straight before the closing `---`, so it must end in a newline, as in
    // "lumora_page_id: <id>\n". Without one the fence would be joined to the last field.
    void write_skill(const fs::path& dir, const std::string& extra_front = "") const {
        sandbox.write_file(dir / "SKILL.md",
                           "---\nname: my-skill\ndescription: Does things\n" + extra_front + "---\n\n# Use it\n");
    }

    FakeService svc;
    Sandbox sandbox;
};

// A front matter of nothing but an anchor, or an empty document, holds no
// field: the skill has no name, and nothing is sent.
TEST_F(Skills, AFrontMatterOfOnlyAnEmptyScalarHasNoName) {
    const fs::path dir = sandbox.work() / "my-skill";
    // The second case puts a fence with a trailing space inside the front matter, so the file
    // begins `---`, `--- `, `---`. That middle line has to be read as YAML, not taken for a field
    // or a name.
    for (const std::string yaml : {"&a\n", "--- \n"}) {
        SCOPED_TRACE(yaml);
        sandbox.write_file(dir / "SKILL.md", "---\n" + yaml + "---\n\n# Use it\n");
        auto r = sandbox.run({"skills", "upload", dir.string(), "--page", kPage});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "error: SKILL.md frontmatter is missing a `name`.\n"
                  "  hint: Add `name: <skill-name>` (lowercase letters, digits, and hyphens).\n");
        // Holds over both rounds, since requests add up within a test: the name is checked before
        // anything goes out.
        EXPECT_TRUE(svc.requests().empty());
    }
}

TEST_F(Skills, RefusedUntilTheExperimentIsOn) {
    RunOptions off;
    // Takes away, for this run, the variable the fixture set. The command must then look as if it
    // did not exist: the usage error of an unknown subcommand, with exit code 2, and not a message
    // about experiments.
    off.unset = {"LUMORA_CLI_EXPERIMENTS"};
    auto refused = sandbox.run({"skills", "download", kPage}, off);
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err,
              "error: unrecognized subcommand 'skills'\n\nUsage: "
              "lmr [OPTIONS] <COMMAND>\n\nFor more information, try "
              "'--help'.\n");
    EXPECT_TRUE(svc.requests().empty());
}

TEST_F(Skills, DownloadWritesTheSkillThenUploadAndCreatePushItBack) {
    script_page();
    auto down = skills({"download", kPage});
    ASSERT_EQ(down.exit_code, 0) << down.err;
    EXPECT_EQ(down.out, "");
    // Progress and warnings go to stderr, leaving stdout empty. The archive's own `SKILL.md`
    // ("hijack") is skipped with a warning and does not fail the download.
    EXPECT_EQ(down.err,
              "warning: Skipping archive entry `SKILL.md`: it would "
              "overwrite SKILL.md.\n"
              "✔ Downloaded skill to ./my-skill\n");
    // The front matter is put together from the page's properties, plus the page ID; the uploads
    // below find their page through that last line.
    EXPECT_EQ(sandbox.read_file("my-skill/SKILL.md"),
              std::string("---\nname: my-skill\ndescription: Does things\nlumora_page_id: ") + kPage +
                  "\n---\n\n# Use it\n\nStep one.\n");
    EXPECT_EQ(sandbox.read_file("my-skill/notes.txt"), "note text");
    EXPECT_EQ(sandbox.read_file("my-skill/scripts/run.sh"), "echo hi\n");
    // Attachment URLs are not API calls, so the token and the version header must not go along
    // with them. The fake service plays both hosts here, so the path tells them apart.
    for (const auto& request : svc.requests()) {
        if (!request.path.starts_with("/files/")) continue;
        EXPECT_EQ(request.header("authorization"), std::nullopt) << request.path;
        EXPECT_EQ(request.header("lumora-version"), std::nullopt) << request.path;
    }
    // An exact listing: a staging directory left next to the skill would show as a second name.
    EXPECT_EQ(entries(sandbox.work()), std::vector<std::string>{"my-skill"});
    EXPECT_TRUE(entries(tmp()).empty());

    // Upload from the downloaded directory: the page comes from SKILL.md.
    script_uploads();
    svc.on("PATCH", std::string("/v1/pages/") + kPage + "/markdown", Reply::json("{}"));
    svc.on("PATCH", std::string("/v1/pages/") + kPage, Reply::json(R"({"object":"page","id":"updated"})"));
    RunOptions in_skill;
    in_skill.cwd = sandbox.work() / "my-skill";
    auto up = sandbox.run({"skills", "upload", "--plain"}, in_skill);
    ASSERT_EQ(up.exit_code, 0) << up.err;
    // The page ID asked for is printed, not the `updated` of the PATCH reply; the two differ so
    // that this can be told.
    EXPECT_EQ(up.out, std::string(kPage) + "\n");
    EXPECT_EQ(up.err, "");
    auto created = json::parse(svc.requests_to("/v1/file_uploads").at(0).body);
    EXPECT_EQ(created, json::parse(R"({"mode":"multi_part","filename":"skill-files.zip",
                                       "content_type":"application/zip","number_of_parts":1})"));
    auto part = svc.requests_to("/v1/file_uploads/up-1/send").at(0);
    // The form carries the file first and the part number second; with a single part the number is
    // "1".
    EXPECT_EQ(part.parts.at(0).filename, "skill-files.zip");
    EXPECT_EQ(part.parts.at(1).content, "1");
    // The requests are picked by path alone, and the download has already fetched this one with
    // GET, so `back()` is needed to get the PATCH.
    EXPECT_EQ(json::parse(svc.requests_to(std::string("/v1/pages/") + kPage + "/markdown").back().body),
              json::parse(R"({"type":"replace_content","replace_content":
                              {"new_str":"# Use it\n\nStep one.\n","allow_deleting_content":false}})"));
    // The properties are the last thing sent: archive first, then the content, then the properties
    // that refer to the finished upload. A change of that order would break this `back()`.
    auto properties = json::parse(svc.requests().back().body)["properties"];
    EXPECT_EQ(properties[kDescriptionId]["rich_text"][0]["text"]["content"], "Does things");
    EXPECT_EQ(properties[kFilesId], json::parse(
                                        R"({"files":[{"type":"file_upload","file_upload":{"id":"up-1"},
                                                   "name":"skill-files.zip"}]})"));
    EXPECT_TRUE(entries(tmp()).empty());

    // --json prints the updated page as the service gave it.
    auto as_json = sandbox.run({"skills", "upload", "--json"}, in_skill);
    ASSERT_EQ(as_json.exit_code, 0) << as_json.err;
    // Same value, not the same text: the reply had `object` before `id`, while the output is
    // indented by two spaces with its keys sorted.
    EXPECT_EQ(as_json.out, "{\n  \"id\": \"updated\",\n  \"object\": \"page\"\n}\n");

    // The same directory cannot create a second page.
    svc.on("GET", std::string("/v1/databases/") + kDatabase, Reply::json(R"({"data_sources":[{"id":"ds-1"}]})"));
    auto twice = sandbox.run({"skills", "create", kDatabase}, in_skill);
    EXPECT_EQ(twice.exit_code, 1);
    EXPECT_EQ(twice.err, std::string("error: SKILL.md is already linked to page `") + kPage +
                             "`.\n  hint: Use `lmr skills upload` to update the existing skill, "
                             "or remove the "
                             "`lumora_page_id` line from the frontmatter to create a new page.\n");
}

// What one run of skills upload or create ended with, sent and left.
struct SkillRun {
    // Starts at a value no normal exit gives, so an unset result cannot pass for success.
    int exit_code = -1;
    std::string out;
    std::string err;
    std::string archive;   // the attachment archive uploaded
    std::string skill_md;  // the skill's SKILL.md afterwards
};

// skills upload and create read SKILL.md, check the directory's name, pack
// the archive and record the page through the skill directory's descriptor
// alone: where /proc is not mounted they end as they do with it, having
// uploaded the same bytes and written the same SKILL.md.
TEST_F(Skills, UploadAndCreateNeedNoProc) {
    if (auto refused = without_proc_refused(sandbox)) GTEST_SKIP() << *refused;
    script_page();
    script_uploads();
    svc.on("PATCH", std::string("/v1/pages/") + kPage + "/markdown", Reply::json("{}"));
    svc.on("PATCH", std::string("/v1/pages/") + kPage, Reply::json(R"({"object":"page","id":"updated"})"));
    svc.on("GET", std::string("/v1/databases/") + kDatabase, Reply::json(R"({"data_sources":[{"id":"ds-1"}]})"));
    // The reply is pieced together around the ID, giving {"id":"<kNewPage>"}; `create` takes the
    // page to record from it.
    svc.on("POST", "/v1/pages", Reply::json(std::string(R"({"id":")") + kNewPage + "\"}"));
    // Named otherwise than the skill: the warning needs the directory's own name.
    const fs::path dir = sandbox.work() / "skill-dir";
    // The upload names its page with `--page`, because the SKILL.md written for each run holds no
    // page ID yet.
    const std::pair<const char*, std::vector<std::string>> commands[] = {
        {"upload", {"skills", "upload", dir.string(), "--page", kPage}},
        {"create", {"skills", "create", kDatabase, dir.string()}},
    };
    for (const auto& [name, args] : commands) {
        SCOPED_TRACE(name);
        std::vector<SkillRun> runs;
        // The run with /proc comes first and so lands in `runs[0]`; the comparisons below depend
        // on that order.
        for (const bool with_proc : {true, false}) {
            // Each run starts from a new directory, since the one before recorded a page ID in
            // SKILL.md: a second `create` would be refused and the two runs would not be
            // comparable.
            fs::remove_all(dir);
            write_skill(dir);
            sandbox.write_file(dir / "notes.txt", "note text");
            sandbox.write_file(dir / "scripts" / "run.sh", "echo hi\n");
            fs::create_symlink("notes.txt", dir / "linked.txt");
            // The service keeps the requests of earlier runs, so the count before the run tells
            // whether this one sent a part. If it did not, the archive is recorded as empty, not
            // as the one of the run before.
            const std::size_t sent = svc.requests_to("/v1/file_uploads/up-1/send").size();
            RunResult r = with_proc ? sandbox.run(args) : run_without_proc(sandbox, args);
            const auto sends = svc.requests_to("/v1/file_uploads/up-1/send");
            runs.push_back({r.exit_code, r.out, r.err, sends.size() > sent ? sends.back().parts.at(0).content : "",
                            sandbox.read_file(dir / "SKILL.md")});
        }
        const SkillRun& with = runs[0];
        const SkillRun& without = runs[1];
        EXPECT_EQ(with.exit_code, 0) << with.err;
        EXPECT_NE(with.err.find("warning: Directory `skill-dir` does not match the skill name `my-skill`"),
                  std::string::npos)
            << with.err;
        EXPECT_NE(with.skill_md.find("lumora_page_id: "), std::string::npos) << with.skill_md;
        // Without this the comparison of the archives would prove nothing: two runs that sent no
        // archive would agree as well.
        EXPECT_FALSE(with.archive.empty());
        EXPECT_EQ(without.exit_code, with.exit_code) << without.err;
        EXPECT_EQ(without.out, with.out);
        EXPECT_EQ(without.err, with.err);
        // The files are written anew for each run, so equal bytes also mean that nothing peculiar
        // to one run goes into the archive.
        EXPECT_EQ(without.archive, with.archive) << "the same archive, byte for byte";
        EXPECT_EQ(without.skill_md, with.skill_md);
    }
}

// The skill directory renamed and a link to another tree put at its path
// once the upload has begun (while the page is read): the archive is packed
// and the page recorded in the directory opened, with /proc and without.
TEST_F(Skills, TheSkillDirectorySwappedForALinkMeanwhileIsNotUploaded) {
    script_page();
    script_uploads();
    svc.on("PATCH", std::string("/v1/pages/") + kPage + "/markdown", Reply::json("{}"));
    svc.on("PATCH", std::string("/v1/pages/") + kPage, Reply::json(R"({"object":"page","id":"updated"})"));
    // Shared with the handler, which lives in `svc` and so outlasts the test body. If an assertion
    // ends the test early, the service's thread may still be waiting in `hold()`.
    auto gate = std::make_shared<Gate>();
    svc.on("GET", std::string("/v1/pages/") + kPage, [this, gate](const RecordedRequest&) {
        gate->hold();
        return Reply::json(page({}).dump());
    });
    const fs::path dir = sandbox.work() / "my-skill";
    const fs::path moved = sandbox.work() / "moved";
    const fs::path other = sandbox.root() / "other";
    // The same skill name as the real one, so a run that followed the link would not stumble over
    // the name. It would give itself away by `secret.txt` in the archive or by a changed SKILL.md.
    const std::string other_skill = "---\nname: my-skill\ndescription: Other\n---\n\n# Other\n";
    sandbox.write_file(other / "SKILL.md", other_skill);
    sandbox.write_file(other / "secret.txt", "secret");
    // Serves as standard input of the background runs. The owner is declared outside the loop
    // because `get()` lends the bare descriptor to each run.
    platform::UniqueFd no_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // Where the environment without /proc cannot be had, that round alone is dropped and the
    // ordinary one still runs, unlike the test above, which is skipped whole.
    const bool proc_optional = !without_proc_refused(sandbox);
    for (const bool with_proc : {true, false}) {
        if (!with_proc && !proc_optional) continue;
        SCOPED_TRACE(with_proc ? "with /proc" : "without /proc");
        // The directory of the round before must go, since a rename onto a directory that is not
        // empty fails.
        fs::remove_all(moved);
        write_skill(dir);
        sandbox.write_file(dir / "notes.txt", "note text");
        const std::vector<std::string> args = {"skills", "upload", dir.string(), "--page", kPage};
        RunOptions options;
        std::vector<std::string> run_args = args;
        // The wrapper becomes the program to start, and the lmr binary with its arguments moves
        // into the wrapper's arguments.
        if (!with_proc) {
            WithoutProc wrapped = without_proc(lmr_binary(), args);
            options.program = wrapped.program;
            run_args = wrapped.args;
        }
        // Must come before the run starts: a reset afterwards could wipe out an arrival and leave
        // the test waiting for the full minute.
        gate->reset();
        const std::size_t sent = svc.requests_to("/v1/file_uploads/up-1/send").size();
        BackgroundRun run(sandbox, run_args, options, no_input.get());
        ASSERT_TRUE(gate->wait_for_arrival());
        // The process is held in its page request, so both steps of the swap are done before it
        // goes on. The rename comes first because the link needs the path to be free.
        fs::rename(dir, moved);
        fs::create_directory_symlink(other, dir);
        gate->release();
        const int status = run.wait();
        EXPECT_EQ(how_it_ended(status), "exited with 0") << run.err();
        const auto sends = svc.requests_to("/v1/file_uploads/up-1/send");
        // Exactly one part more than before; otherwise `back()` below could be looking at the
        // archive of the other round.
        ASSERT_EQ(sends.size(), sent + 1);
        const fs::path zip = sandbox.root() / "uploaded.zip";
        sandbox.write_file(zip, sends.back().parts.at(0).content);
        platform::ProcessSpec spec;
        spec.argv = {"python3", "-c", "import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).namelist())", zip.string()};
        auto listed = platform::run_process(spec);
        ASSERT_TRUE(listed && listed->exit_code == 0);
        // SKILL.md is not in the archive either, since its text travels as the page's content.
        // Packing the other tree would have listed `secret.txt` instead.
        EXPECT_EQ(listed->out, "['notes.txt']\n") << "nothing of the other tree";
        EXPECT_EQ(sandbox.read_file(moved / "SKILL.md"),
                  std::string("---\nname: my-skill\ndescription: Does things\nlumora_page_id: ") + kPage +
                      "\n---\n\n# Use it\n")
            << "the page is recorded in the directory opened";
        EXPECT_EQ(sandbox.read_file(other / "SKILL.md"), other_skill);
        // Removes the link itself, not the tree behind it. If it stayed, the next round's
        // `write_skill()` would write through it into `other`.
        fs::remove(dir);
    }
}

TEST_F(Skills, CreateRecordsTheNewPageInEachMode) {
    script_uploads();
    svc.on("GET", std::string("/v1/databases/") + kDatabase, Reply::json(R"({"data_sources":[{"id":"ds-1"}]})"));
    svc.on("GET", "/v1/data_sources/ds-1", Reply::json(skills_data_source().dump()));
    svc.on("POST", "/v1/pages", Reply::json(std::string(R"({"object":"page","id":")") + kNewPage + "\"}"));
    for (std::string mode : {"--plain", "--json"}) {
        // A directory for each mode (`my-skill--plain`, `my-skill--json`), because a skill once
        // created is linked and would be refused the second time. The names differ from the
        // skill's, which brings the warning expected in both modes.
        fs::path dir = sandbox.work() / ("my-skill" + mode);
        fs::create_directories(dir);
        write_skill(dir);
        sandbox.write_file(dir / "ref/a.txt", "a");
        RunOptions at;
        at.cwd = dir;
        auto made = sandbox.run({"skills", "create", kDatabase, mode}, at);
        ASSERT_EQ(made.exit_code, 0) << made.err;
        EXPECT_EQ(made.out, mode == "--plain"
                                ? std::string(kNewPage) + "\n"
                                : std::string("{\n  \"id\": \"") + kNewPage + "\",\n  \"object\": \"page\"\n}\n");
        EXPECT_EQ(made.err, "warning: Directory `my-skill" + mode +
                                "` does not match the skill name `my-skill`; the "
                                "agentskills spec expects them to match.\n");
        EXPECT_EQ(sandbox.read_file(dir / "SKILL.md"),
                  std::string("---\nname: my-skill\ndescription: Does things\nlumora_page_id: ") + kNewPage +
                      "\n---\n\n# Use it\n");
    }
    // The request of the first round, `--plain`. Its parent shows that the database ID from the
    // command line was resolved to the data source `ds-1`.
    auto body = json::parse(svc.requests_to("/v1/pages").at(0).body);
    EXPECT_EQ(body["parent"], json::parse(R"({"data_source_id":"ds-1"})"));
    EXPECT_EQ(body["markdown"], "# Use it\n");
    // The title property is addressed by its ID `title`, not by its display name `Name`, and takes
    // its text from the `name` in the front matter.
    EXPECT_EQ(body["properties"]["title"], json::parse(R"({"title":[{"type":"text","text":{"content":"my-skill"}}]})"));
    EXPECT_EQ(body["properties"][kFilesId]["files"][0]["name"], "skill-files.zip");
    EXPECT_TRUE(entries(tmp()).empty());
}

TEST_F(Skills, PagesOutsideASkillsDatabaseAreRefused) {
    // A page under another page.
    svc.on("GET", std::string("/v1/pages/") + kPage,
           Reply::json(R"({"object":"page","parent":{"type":"page_id","page_id":"x"},"properties":{}})"));
    auto loose = skills({"download", kPage});
    EXPECT_EQ(loose.exit_code, 1);
    EXPECT_EQ(loose.err, std::string("error: Page `") + kPage +
                             "` is not in a database, so it is not a skill.\n  "
                             "hint: Skills are pages in a skills "
                             "database (Description and Files properties).\n");

    // Described only by name, with no files property: not a skills database.
    json by_name{{"title", {{{"plain_text", "Notes"}}}},
                 {"properties", {{"Description", {{"id", "abc"}, {"type", "rich_text"}}}}}};
    // The page now does have a data source as its parent, so the refusal has to come from that
    // data source's properties and no longer from the parent's type.
    svc.on("GET", std::string("/v1/pages/") + kPage, Reply::json(page(json::array()).dump()));
    svc.on("GET", "/v1/data_sources/ds-1", Reply::json(by_name.dump()));
    auto named = skills({"download", kPage});
    EXPECT_EQ(named.exit_code, 1);
    EXPECT_EQ(named.err, std::string("error: Page `") + kPage +
                             "` is in `Notes`, which is not a skills database.\n "
                             " hint: A skills database has "
                             "Description (text) and Files (file) properties.\n");

    // By ID: a database whose one data source has neither property; no title.
    svc.on("GET", std::string("/v1/databases/") + kDatabase, Reply::json(R"({"data_sources":[{"id":"ds-2"}]})"));
    svc.on("GET", "/v1/data_sources/ds-2", Reply::json(R"({"properties":{"Tags":{"id":"t","type":"multi_select"}}})"));
    // The skill lies directly in the working directory, whose own name may bring a warning about
    // the mismatch first; hence only the end of stderr is compared.
    write_skill(sandbox.work());
    auto create = skills({"create", kDatabase});
    EXPECT_EQ(create.exit_code, 1);
    EXPECT_TRUE(
        create.err.ends_with("error: `Untitled` is not a skills database.\n  hint: A skills database "
                             "has "
                             "Description (text) and Files (file) properties. Pass a link to a skills "
                             "database.\n"))
        << create.err;
    // The check comes before the archive is uploaded and before the page is created, so a wrong
    // database costs the user nothing to undo.
    EXPECT_TRUE(svc.requests_to("/v1/pages").empty());
    EXPECT_TRUE(svc.requests_to("/v1/file_uploads").empty());
}

TEST_F(Skills, TruncatedContentAndMissingPagesAreRefusedBeforeAnyWrite) {
    script_page();
    // Replaces the markdown reply of `script_page()`; page, data source and attachments stay
    // sound, so truncation is the only reason left to refuse.
    svc.on("GET", std::string("/v1/pages/") + kPage + "/markdown",
           Reply::json(R"({"markdown":"# part","truncated":true,"unknown_block_ids":["b"]})"));
    auto truncated = skills({"download", kPage});
    EXPECT_EQ(truncated.exit_code, 5);
    EXPECT_EQ(truncated.err, std::string("error: Page content was truncated; refusing to write an "
                                         "incomplete SKILL.md.\n"
                                         "  hint: Inspect `unknown_block_ids` with `lmr pages get ") +
                                 kPage + " --json`.\n");
    // Not even the skill's directory or a staging directory is there, though the page itself was
    // read successfully.
    EXPECT_TRUE(entries(sandbox.work()).empty());

    svc.on("GET", std::string("/v1/pages/") + kPage,
           Reply::json(R"({"object":"error","code":"object_not_found","message":"Not here."})", 404));
    auto missing = skills({"download", kPage});
    EXPECT_EQ(missing.exit_code, 5);
    EXPECT_EQ(missing.err, std::string("error: Public API request failed (404 "
                                       "Not Found object_not_found): Not here.\n"
                                       "  hint: Could not find page `") +
                               kPage +
                               "`. Check the page ID or URL, and confirm the "
                               "page is shared with this "
                               "integration.\n");

    // A database the service does not know is taken as a data source ID.
    write_skill(sandbox.work());
    // Both lookups must fail to reach the error: the first 404 leads to a second try with the same
    // ID under `/v1/data_sources/`, and the message then speaks of a data source.
    svc.on("GET", std::string("/v1/databases/") + kDatabase, Reply::json(R"({"object":"error"})", 404));
    svc.on("GET", std::string("/v1/data_sources/") + kDatabase, Reply::json(R"({"object":"error"})", 404));
    auto no_source = skills({"create", kDatabase});
    EXPECT_EQ(no_source.exit_code, 5);
    EXPECT_TRUE(no_source.err.ends_with(std::string("  hint: Could not find data source `") + kDatabase +
                                        "`. Check the database ID or URL, and confirm it is shared with this "
                                        "integration.\n"))
        << no_source.err;
}

TEST_F(Skills, AFailingPartOrAttachmentLeavesNothingBehind) {
    script_page();
    script_uploads();
    svc.on("POST", "/v1/file_uploads/up-1/send", Reply::json(R"({"code":"internal","message":"boom"})", 500));
    fs::path dir = sandbox.work() / "my-skill";
    // The page ID in the front matter stands in for `--page`, so the run gets as far as sending
    // the archive.
    write_skill(dir, std::string("lumora_page_id: ") + kPage + "\n");
    sandbox.write_file(dir / "data.csv", "a,b\n");
    RunOptions at;
    at.cwd = dir;
    auto up = sandbox.run({"skills", "upload"}, at);
    EXPECT_EQ(up.exit_code, 5);
    EXPECT_EQ(up.err,
              "error: Public API request failed (500 Internal Server Error internal): "
              "boom\n"
              "  hint: The failure occurred while uploading `skill-files.zip`.\n");
    // The page's content is not touched when the archive fails. This has to be checked before the
    // download below, which reads the same path and would be counted too.
    EXPECT_TRUE(svc.requests_to(std::string("/v1/pages/") + kPage + "/markdown").empty());
    EXPECT_TRUE(entries(tmp()).empty());

    // A download onto an existing `my-skill` would be refused for that reason alone, and the later
    // listings expect an empty working directory.
    fs::remove_all(dir);
    svc.on("GET", "/files/notes", Reply::text("denied", 403));
    auto down = skills({"download", kPage});
    EXPECT_EQ(down.exit_code, 5);
    // The staging directory's name has a part that changes from run to run, so the message is
    // compared by its beginning and its end.
    EXPECT_TRUE(down.err.starts_with("error: Failed to download ./.lmr-skill-")) << down.err;
    EXPECT_TRUE(down.err.ends_with("/notes.txt (HTTP 403).\n")) << down.err;
    EXPECT_TRUE(entries(sandbox.work()).empty());
    EXPECT_TRUE(entries(tmp()).empty());

    // A link to a local file is never read.
    sandbox.write_file(sandbox.root() / "secret", "private");
    svc.on("GET", std::string("/v1/pages/") + kPage,
           Reply::json(page({{{"name", "id_rsa"},
                              {"type", "file"},
                              {"file", {{"url", "file://" + (sandbox.root() / "secret").string()}}}}})
                           .dump()));
    auto local = skills({"download", kPage});
    EXPECT_EQ(local.exit_code, 5);
    EXPECT_TRUE(local.err.ends_with("/id_rsa\n")) << local.err;
    EXPECT_TRUE(entries(sandbox.work()).empty());
}

TEST_F(Skills, AnExistingTargetNeedsForce) {
    script_page();
    sandbox.write_file("out/my-skill/old.txt", "old");
    auto refused = skills({"download", kPage, "out"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err,
              "error: `out/my-skill` already exists.\n  hint: Pass "
              "--force to replace the existing skill "
              "directory.\n");
    EXPECT_EQ(entries(sandbox.work() / "out"), std::vector<std::string>{"my-skill"});
    // The refusal comes before the attachments are fetched; the page itself has to be read first,
    // since the target's name comes from its title.
    EXPECT_TRUE(svc.requests_to("/files/notes").empty());

    auto forced = skills({"download", kPage, "out", "--force"});
    ASSERT_EQ(forced.exit_code, 0) << forced.err;
    EXPECT_TRUE(forced.err.ends_with("✔ Downloaded skill to out/my-skill\n")) << forced.err;
    // The old directory must not survive as a backup beside the new one.
    EXPECT_EQ(entries(sandbox.work() / "out"), std::vector<std::string>{"my-skill"});
    // Replaced, not merged: `old.txt` is gone.
    EXPECT_EQ(entries(sandbox.work() / "out/my-skill"), (std::vector<std::string>{"SKILL.md", "notes.txt", "scripts"}));
    EXPECT_TRUE(entries(tmp()).empty());
}

// A full disk: the download runs in a mount namespace of its own, over a
// 64 KiB file system, and a listing after it shows what was left there.
// Ended from outside while the upload of the attachment archive waits for
// the service: the directory that holds the archive is removed and the
// process ends by that very signal.
TEST_F(Skills, ASignalDuringTheUploadRemovesTheArchiveDirectory) {
    script_page();
    // The creation of the upload is held until the test has had its look.
    auto gate = std::make_shared<Gate>();
    // This is the first request of the upload, and by then the archive is already on disk, so the
    // signal finds a directory to clean up.
    svc.on("POST", "/v1/file_uploads", [gate](const RecordedRequest&) {
        gate->hold();
        return Reply::json(R"({"id":"up-1"})");
    });
    const fs::path dir = sandbox.work() / "my-skill";
    write_skill(dir, std::string("lumora_page_id: ") + kPage + "\n");
    sandbox.write_file(dir / "notes.txt", "note text");
    RunOptions in_skill;
    in_skill.cwd = dir;
    platform::UniqueFd no_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));

    for (const EndSignal& end : kEndSignals) {
        SCOPED_TRACE(end.name);
        gate->reset();
        BackgroundRun run(sandbox, {"skills", "upload"}, in_skill, no_input.get());
        ASSERT_TRUE(gate->wait_for_arrival());
        // Gives the emptiness check at the end its worth: without it, a run that had not yet made
        // the directory would pass too.
        EXPECT_EQ(entries(tmp(), "lmr-skill-archive-").size(), 1u) << "the archive's directory is there";
        ASSERT_TRUE(run.send(end.number));
        // The process must end while its request is still unanswered. Releasing the gate first
        // would let the upload go on and perhaps finish before the signal took effect.
        const int status = run.wait();
        gate->release();
        // The process must die by the signal itself, not exit with a code of its own, so that a
        // calling shell sees what happened.
        EXPECT_EQ(how_it_ended(status), std::string("ended by ") + end.name);
        EXPECT_TRUE(entries(tmp()).empty()) << "nothing is left in TMPDIR";
    }
}

// Ended from outside while an attachment is downloaded into the staging
// directory: the staging directory goes, then the directories this run made
// for the base, innermost first; the one that was there before stays. An
// ordinary failure keeps the base directory.
TEST_F(Skills, ASignalDuringTheDownloadRemovesTheDirectoriesItMade) {
    script_page();
    auto gate = std::make_shared<Gate>();
    svc.on("GET", "/files/notes", [gate](const RecordedRequest&) {
        gate->hold();
        return Reply::text("note text");
    });
    const fs::path existing = sandbox.work() / "skills";
    fs::create_directories(existing);
    // Of `skills/team/mine` the first directory exists beforehand, and the run makes the other
    // two; this is the line between what must stay and what must go.
    const fs::path base = existing / "team" / "mine";
    platform::UniqueFd no_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));

    for (const EndSignal& end : kEndSignals) {
        SCOPED_TRACE(end.name);
        gate->reset();
        BackgroundRun run(sandbox, {"skills", "download", kPage, "skills/team/mine"}, {}, no_input.get());
        ASSERT_TRUE(gate->wait_for_arrival());
        // Staging happens inside the base directory, not in TMPDIR, so at this moment `team` and
        // `mine` have been made as well.
        EXPECT_EQ(entries(base, ".lmr-skill-").size(), 1u) << "the staging directory is there";
        ASSERT_TRUE(run.send(end.number));
        const int status = run.wait();
        gate->release();
        EXPECT_EQ(how_it_ended(status), std::string("ended by ") + end.name);
        EXPECT_TRUE(fs::is_directory(existing));
        EXPECT_TRUE(entries(existing).empty()) << "the directories this run made are gone";
        EXPECT_TRUE(entries(tmp()).empty());
    }

    // The same download with a plain HTTP failure in place of a signal, to show the difference:
    // `team/mine` is made again and this time stays.
    svc.on("GET", "/files/notes", Reply::text("gone", 500));
    auto failed = skills({"download", kPage, "skills/team/mine"});
    EXPECT_EQ(failed.exit_code, 5) << failed.err;
    EXPECT_TRUE(fs::is_directory(base));
    EXPECT_TRUE(entries(base).empty()) << "the base directory stays, the staging directory goes";
}

// A signal that comes between making a directory and registering its
// removal (the test build sends SIGTERM there) waits for the registration:
// the directories made for DIR, and the staging directory made in them,
// are all gone, and the process ends by the signal.
TEST_F(Skills, ASignalBetweenMakingAndRegisteringLeavesNothing) {
    script_page();
    // The value picks the point at which the signal is raised: while the directories for DIR are
    // made, or while the staging directory is.
    for (const char* what : {"directories", "temporary directory"}) {
        SCOPED_TRACE(what);
        RunOptions options;
        options.env["LMR_TEST_SIGNAL_WHILE_MAKING"] = what;
        auto ended = sandbox.run({"skills", "download", kPage, "a/b/newdir"}, options);
        // A process ended by a signal is reported here in the shell's manner, as 128 plus the
        // number: for SIGTERM 128 + 15 = 143.
        EXPECT_EQ(ended.exit_code, 128 + SIGTERM) << ended.err;
        EXPECT_TRUE(entries(sandbox.work()).empty()) << "a, a/b and a/b/newdir are gone";
        EXPECT_TRUE(entries(tmp()).empty());
    }
}

TEST_F(Skills, AFullDiskFailsTheWriteAndLeavesNoStagingDirectory) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
    fs::path small = sandbox.root() / "small";
    fs::create_directories(small);
    RunOptions options;
    // Takes the place of lmr as the program; `-m` gives the command a mount namespace of its own,
    // so the mount vanishes with it and needs no unmounting.
    options.program = "unshare";
    // Mount namespaces are not to be had everywhere (some containers refuse them).
    auto probe = sandbox.run({"-m", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs \"$0\"", small.string()}, options);
    if (probe.exit_code != 0) GTEST_SKIP() << "cannot mount a file system in a mount namespace here: " << probe.err;
    script_page();
    // 256 KiB against a file system of 64 KiB, so the write must run out of space whatever else is
    // stored there.
    svc.on("GET", "/files/notes", Reply::text(std::string(256 * 1024, 'n')));
    // `$0`, `$1` and `$2` are the mount point, the lmr binary and the page. The `cd` has to follow
    // the mount, or the shell would stand in the directory underneath. The exit code is saved
    // before `ls -A` overwrites it, and the listing is made inside because the mount cannot be
    // seen from outside. Code 99 marks a failed mount, apart from lmr's own codes.
    auto full = sandbox.run({"-m", "sh", "-c",
                             "mount -t tmpfs -o size=64k tmpfs \"$0\" || exit 99; cd \"$0\"; \"$1\" skills download "
                             "\"$2\"; rc=$?; ls -A; exit $rc",
                             small.string(), lmr_binary(), kPage},
                            options);
    if (full.exit_code == 99) GTEST_SKIP() << "cannot mount a file system here";
    EXPECT_EQ(full.exit_code, 1);
    // lmr prints nothing to stdout here, so what is compared is the output of `ls -A`, which shows
    // dot names and therefore a leftover staging directory.
    EXPECT_EQ(full.out, "") << "nothing is left in the base directory";
    EXPECT_TRUE(full.err.starts_with("error: Failed to write ./.lmr-skill-")) << full.err;
    EXPECT_TRUE(full.err.ends_with("/notes.txt\n")) << full.err;
    EXPECT_TRUE(entries(tmp()).empty());
}

// Write failures shown by running lmr as another user over directories it
// may read but not write (root would write anyway).
class SkillsAsAnotherUser : public Skills {
protected:
    void SetUp() override {
        // A skip in `SetUp()` also keeps the test body from running.
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to run lmr as another user";
        // Mode 0755 on the root lets the other user reach the files but not change them, and 1777
        // on the temporary directory lets it make its own entries there. Thus the write under test
        // fails, and not an earlier step.
        fs::permissions(sandbox.root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(tmp(), fs::perms::all | fs::perms::sticky_bit);
    }
    RunResult as_nobody(std::vector<std::string> args, const fs::path& cwd) const {
        // setpriv's own options come first, then the program it starts and that program's
        // arguments. Clearing the supplementary groups keeps root's group rights from opening the
        // directories after all.
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", lmr_binary(), "skills"});
        RunOptions options;
        options.program = "setpriv";
        options.cwd = cwd;
        return sandbox.run(args, options);
    }
};

TEST_F(SkillsAsAnotherUser, ACreatedPageThatCannotBeRecordedSaysHowToFinish) {
    svc.on("GET", std::string("/v1/databases/") + kDatabase, Reply::json(R"({"data_sources":[{"id":"ds-1"}]})"));
    svc.on("GET", "/v1/data_sources/ds-1", Reply::json(skills_data_source().dump()));
    svc.on("POST", "/v1/pages", Reply::json(std::string(R"({"id":")") + kNewPage + "\"}"));
    fs::path dir = sandbox.work() / "my-skill";
    write_skill(dir);
    // The files belong to root, so lmr can read SKILL.md and create the page but cannot write the
    // ID back. The exit code is 1 although the page exists.
    auto made = as_nobody({"create", kDatabase, "--plain"}, dir);
    EXPECT_EQ(made.exit_code, 1);
    // The reason in the middle comes from the failed write and is left open; the beginning and the
    // end hold the new page's ID, which the user needs to finish by hand.
    EXPECT_TRUE(made.err.starts_with(std::string("error: Created skill page ") + kNewPage +
                                     ", but failed to update ./SKILL.md: "))
        << made.err;
    EXPECT_TRUE(made.err.ends_with(std::string("  hint: Add `lumora_page_id: ") + kNewPage +
                                   "` to the SKILL.md frontmatter manually; "
                                   "retrying `lmr skills create` would create a "
                                   "duplicate page.\n"))
        << made.err;
    // The failed update leaves the file whole, neither cut short nor half rewritten.
    EXPECT_EQ(sandbox.read_file(dir / "SKILL.md"), "---\nname: my-skill\ndescription: Does things\n---\n\n# Use it\n");
}

TEST_F(SkillsAsAnotherUser, ABaseDirectoryThatCannotBeWrittenLeavesNothing) {
    script_page();
    // Made by the test's own user, root, so the other user can enter it but not create anything in
    // it.
    fs::create_directories(sandbox.work() / "locked");
    auto down = as_nobody({"download", kPage, "locked"}, sandbox.work());
    EXPECT_EQ(down.exit_code, 1);
    EXPECT_EQ(down.err, "error: Failed to create a staging directory in locked\n");
    EXPECT_TRUE(entries(sandbox.work() / "locked").empty());
    EXPECT_TRUE(entries(tmp()).empty());
}

}  // namespace
}  // namespace lmr::e2e
