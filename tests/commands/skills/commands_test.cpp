// `lmr skills upload` and `download` in-process against the fake service:
// recording the page given by --page, the name warning, databases without a
// files property, a directory that clears the page's attachments, files that
// are not regular, downloads past the limits and targets that cannot be
// replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "commands/skills/api.hpp"
#include "commands/skills/skills.hpp"
#include "fake_service.hpp"
#include "output/console.hpp"
#include "platform/process.hpp"
#include "support/public_api_fixture.hpp"
#include "support/raw_http_server.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::skills {
namespace {

using e2e::Reply;
using nlohmann::json;

// The page ids that script() registers with the fake service. Both get the same replies, so a test
// can move an upload from kPage to kOther and tell the target by the request path and the id
// written to SKILL.md.
const std::string kPage = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const std::string kOther = "99999999-8888-4777-8666-555555555555";

// A test scripts the replies of svc, lays out a skill folder in dir, and calls the command
// functions in-process with inputs. It then compares the captured text in out and err, the
// requests svc recorded, and the files left on disk. Replies must be registered before the command
// runs.
class SkillsCommandTest : public ::testing::Test, protected lmr::testing::PublicApiFixture {
protected:
    lmr::testing::TempDir dir;

    // A skills database, with or without its files property, holding `page`
    // titled `title`, with `files` attached when there are any.
    void script(bool with_files, const std::string& title = "My Skill", const json& files = json::array()) {
        // The ids matter more than the names here: the upload tests find these ids, not
        // "Description" or "Files", as the keys of the properties that a PATCH sends.
        json properties{{"Description", {{"id", "lumora://skills/description_property"}, {"type", "rich_text"}}}};
        if (with_files) properties["Files"] = {{"id", "lumora://skills/files_property"}, {"type", "files"}};
        svc.on("GET", "/v1/data_sources/ds-1", Reply::json(json{{"properties", properties}}.dump()));
        // This one body is served under both ids, so a request for kOther also gets a page whose
        // id says kPage. In nlohmann's brace syntax a list of string-led pairs becomes an object
        // and other lists become arrays, so the triple braces around plain_text give an array
        // holding one object. Description is left empty, which the download test relies on for its
        // warning.
        json page{{"id", kPage},
                  {"parent", {{"data_source_id", "ds-1"}}},
                  {"properties",
                   {{"Name", {{"type", "title"}, {"title", {{{"plain_text", title}}}}}},
                    {"Description", {{"type", "rich_text"}, {"rich_text", json::array()}}}}}};
        // Without attachments the page has no Files property at all, rather than an empty one.
        if (!files.empty()) page["properties"]["Files"] = {{"type", "files"}, {"files", files}};
        for (const std::string& id : {kPage, kOther}) {
            svc.on("GET", "/v1/pages/" + id, Reply::json(page.dump()));
            svc.on("GET", "/v1/pages/" + id + "/markdown", Reply::json(R"({"markdown":"body\n"})"));
            svc.on("PATCH", "/v1/pages/" + id + "/markdown", Reply::json("{}"));
            svc.on("PATCH", "/v1/pages/" + id, Reply::json("{}"));
        }
    }
    // The text in front is spliced in just before the closing fence, so it must be empty or end
    // with a newline. The result is the folder rather than SKILL.md, since that is what the upload
    // arguments take.
    std::filesystem::path skill(const std::string& front) {
        return dir.write("my-skill/SKILL.md", "---\nname: my-skill\ndescription: d\n" + front + "---\nbody\n")
            .parent_path();
    }
    // Takes args by value so that the shared settings can be filled in over whatever fields the
    // test named.
    Result<void> upload(SkillsUploadArgs args) {
        args.lumora_version = "2026-03-11";
        args.plain = true;
        return upload_skill(inputs, args);
    }
    // The URL is absolute and points back at the fake service, so a test that downloads the entry
    // must also register a reply for its route.
    json file_entry(const std::string& name, const std::string& route) const {
        return {{"name", name}, {"type", "file"}, {"file", {{"url", svc.base_url() + route}}}};
    }
    // The skill lands in a folder below "out" named after the page: the default title "My Skill"
    // gives out/my-skill.
    Result<void> download(bool force = false) {
        return download_skill(inputs, {.page = kPage, .directory = dir / "out", .force = force, .lumora_version = "2026-03-11"});
    }
    // Directory iteration has no fixed order, hence the sort. The iterator throws when the path
    // does not exist, so a check for an empty result also proves that the directory itself is
    // there.
    std::vector<std::string> names_in(const std::filesystem::path& path) const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Reading a page and updating it use the same path, so this relies on the PATCH being the last
    // request recorded for it. Call it right after an upload and before a download of that page,
    // which would put a GET last.
    json properties_sent(const std::string& page) {
        return json::parse(svc.requests_to("/v1/pages/" + page).back().body)["properties"];
    }
};

TEST_F(SkillsCommandTest, APageGivenByOptionIsRecordedOnlyWhenItDiffers) {
    // "Other Title" differs from the local name my-skill and brings the warning. The default "My
    // Skill" does not, as the tests that use it expect no such line.
    script(true, "Other Title");
    auto path = skill("lumora_page_id: " + kPage + "\n");
    ASSERT_TRUE(upload({.directory = path}));
    EXPECT_EQ(err.text(), "warning: Local skill name `my-skill` does not match the page title `Other Title`. Upload "
                          "does not rename pages; rename the page in Lumora to change the skill name.\n");
    EXPECT_EQ(lmr::testing::TempDir::read(dir / "my-skill/SKILL.md"), "---\nname: my-skill\ndescription: d\nlumora_page_id: " + kPage +
                                                 "\n---\nbody\n");
    // The directory holds only SKILL.md: the page's attachments are cleared.
    EXPECT_EQ(properties_sent(kPage)["lumora://skills/files_property"], json::parse(R"({"files":[]})"));
    // Clearing attachments takes just the empty list in the page update; no file upload is
    // started.
    EXPECT_TRUE(svc.requests_to("/v1/file_uploads").empty());

    // SKILL.md still names kPage at this point, so the option wins over the recorded id, and the
    // old value is replaced rather than joined by a second key.
    ASSERT_TRUE(upload({.directory = path, .page = kOther}));
    EXPECT_EQ(lmr::testing::TempDir::read(dir / "my-skill/SKILL.md"), "---\nname: my-skill\ndescription: d\nlumora_page_id: " + kOther +
                                                 "\n---\nbody\n");
    EXPECT_EQ(out.text(), kPage + "\n" + kOther + "\n");
}

// A front matter whose rewrite would not read back (a flow mapping, a folded
// old page ID) is left as it was, and the warning says so and why.
TEST_F(SkillsCommandTest, AFrontMatterThatCannotTakeThePageIdIsLeftAndTheWarningSaysWhy) {
    script(true, "my-skill");
    // Both blocks are valid YAML, so the upload itself goes through. In the second, the id sits on
    // the line below its key: replacing the key's line alone would leave the indented kPage
    // behind, and YAML would fold the two ids into one value.
    const std::string fronts[] = {
        "{name: my-skill, description: d}\n",
        "name: my-skill\ndescription: d\nlumora_page_id: >-\n  " + kPage + "\n",
    };
    for (const std::string& front : fronts) {
        SCOPED_TRACE(front);
        const std::string before = "---\n" + front + "---\nbody\n";
        auto path = dir.write("my-skill/SKILL.md", before);
        err.clear();
        // The upload still succeeds, because the page has been updated by then; failing to record
        // the id is just a warning.
        ASSERT_TRUE(upload({.directory = path.parent_path(), .page = kOther}));
        EXPECT_EQ(err.text(), "warning: Uploaded to page " + kOther +
                                  ", but failed to record it in SKILL.md: the page ID would not read back from the rewritten "
                                  "frontmatter, so " + path.string() + " was left unchanged\n");
        EXPECT_EQ(lmr::testing::TempDir::read(path), before);
    }
}

TEST_F(SkillsCommandTest, ADatabaseWithoutFilesKeepsTheDescriptionAndSkipsTheFiles) {
    script(false);
    auto path = skill("");
    // One file at the top and one in a subfolder make the 2 in the warning, so the count covers
    // nested files and leaves out SKILL.md.
    dir.write("my-skill/a.txt", "a");
    dir.write("my-skill/sub/b.txt", "b");
    ASSERT_TRUE(upload({.directory = path, .page = kPage}));
    EXPECT_EQ(err.text(), "warning: Skipping 2 file(s): the skills database has no files property.\n");
    // The whole object is compared, so a files entry sent to this database would fail the test.
    EXPECT_EQ(properties_sent(kPage), json::parse(R"({"lumora://skills/description_property":
        {"rich_text":[{"type":"text","text":{"content":"d"}}]}})"));
    EXPECT_TRUE(svc.requests_to("/v1/file_uploads").empty());

    // Downloaded again: SKILL.md alone, with the missing description noted.
    err.clear();
    ASSERT_TRUE(download_skill(inputs, {.page = kPage, .directory = dir / "out", .lumora_version = "2026-03-11"}));
    EXPECT_EQ(err.text(),
              "warning: The skill has no description; `lmr skills upload` will refuse to push it back until one is "
              "added.\n✔ Downloaded skill to " + (dir / "out/my-skill").string() + "\n");
    // The empty description is written as a quoted empty string, which reads back as present but
    // empty; a bare `description:` would read as absent.
    EXPECT_EQ(lmr::testing::TempDir::read(dir / "out/my-skill/SKILL.md"),
              "---\nname: my-skill\ndescription: \"\"\nlumora_page_id: " + kPage + "\n---\n\nbody\n");
}

TEST_F(SkillsCommandTest, FilesThatAreNotRegularAreRefusedBeforeAnyUpload) {
    // The database has a files property here; without one the files would be skipped with a
    // warning.
    script(true);
    auto path = skill("");
    dir.write("my-skill/notes.txt", "n");
    // Opening a pipe for reading blocks until a writer appears, so the refusal has to come from
    // the file's type. An upload that opened it first would hang this test.
    ASSERT_EQ(::mkfifo((dir / "my-skill/pipe").c_str(), 0644), 0);
    auto refused = upload({.directory = path, .page = kPage});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Failed to read " + (dir / "my-skill/pipe").string());
    EXPECT_EQ(refused.error().cause().text(), "not a regular file");
    // notes.txt is a regular file in the same folder, yet it is not sent either: the folder is
    // checked as a whole before the first upload.
    EXPECT_TRUE(svc.requests_to("/v1/file_uploads").empty());
}

TEST_F(SkillsCommandTest, ASkillArchivePastTheLimitsLeavesNothingBehind) {
    // Two entries of 300 MiB of zeros in an archive of a few megabytes:
    // together past the 512 MiB that a downloaded archive may unpack to.
    platform::ProcessSpec spec;
    // Each entry is 300 writes of 1 << 20 bytes, 300 MiB, and fits the limit alone; the sum of 600
    // MiB does not. The limit therefore has to be counted across entries.
    spec.argv = {"python3", "-c",
                 "import sys, zipfile\n"
                 "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:\n"
                 "    for name in ('a.bin', 'b.bin'):\n"
                 "        with z.open(name, 'w') as f:\n"
                 "            for _ in range(300): f.write(bytes(1 << 20))\n",
                 (dir / "bomb.zip").string()};
    auto made = platform::run_process(spec);
    ASSERT_TRUE(made && made->exit_code == 0);
    script(true, "My Skill", json::array({file_entry("skill-files.zip", "/files/archive")}));
    svc.on("GET", "/files/archive", Reply{200, lmr::testing::TempDir::read(dir / "bomb.zip"), "application/zip", {}});

    auto refused = download();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Skill contents exceed the 512 MiB extraction limit.");
    EXPECT_EQ(refused.error().hint(), "Upload a smaller skill.");
    // The "out" directory remains, but the failed extraction has removed what it put there.
    EXPECT_TRUE(names_in(dir / "out").empty()) << "no staging directory and no skill";
}

TEST_F(SkillsCommandTest, AnAttachmentThatNeverEndsStopsAtTheLimit) {
    svc.on("GET", "/files/endless", Reply::endless_body(std::string(64 * 1024, 'x'), "application/octet-stream"));
    auto client = api::HttpClient::build(env);
    auto context = datasources::open_public_api_context(inputs, std::string("2026-03-11"), client);
    ASSERT_TRUE(context) << context.error().message();
    const auto dest = dir / "endless.bin";
    // The limit is an argument, so 1 MiB is enough here: 16 blocks of the 64 KiB used above. With
    // a body that has no end, counting the bytes received is what stops the read.
    auto stopped = download_attachment(*context, svc.base_url() + "/files/endless", dest, 1048576);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message(), "Failed to read the download for " + dest.string());
    // The outer message names the destination, and the last link of the cause chain carries the
    // reason.
    EXPECT_EQ(stopped.error().cause().chain().back(), "larger than the 1 MiB limit");
    EXPECT_LE(std::filesystem::file_size(dest), 1048576u) << "no byte past the limit is written";
}

// However large the length a reply announces, even past what can be
// counted, an attachment past its limit is refused as too large, unread.
TEST_F(SkillsCommandTest, AnAttachmentAnnouncedPastTheLimitIsRefusedAsTooLarge) {
    auto client = api::HttpClient::build(env);
    auto context = datasources::open_public_api_context(inputs, std::string("2026-03-11"), client);
    ASSERT_TRUE(context) << context.error().message();
    // The first length is one byte over the limit, the second is 2^63, one past the largest signed
    // 64-bit value, and the third does not fit in 64 bits at all. A length that overflows must
    // still be reported as too large, not as malformed or missing.
    for (const char* length : {"1048577", "9223372036854775808", "99999999999999999999999"}) {
        SCOPED_TRACE(length);
        // The announced length has to disagree with the three bytes of body, so the reply is
        // written out raw.
        lmr::testing::RawHttpServer server(std::string("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: ") +
                                           length + "\r\nConnection: close\r\n\r\nxyz");
        const auto dest = dir / "big.bin";
        auto refused = download_attachment(*context, server.base_url() + "/files/big", dest, 1048576);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "Failed to read the download for " + dest.string());
        EXPECT_EQ(refused.error().hint(), std::nullopt);
        EXPECT_EQ(refused.error().cause().chain().back(), "larger than the 1 MiB limit");
        EXPECT_EQ(std::filesystem::file_size(dest), 0u) << "nothing of it is written";
    }
}

TEST_F(SkillsCommandTest, WithForceATargetThatCannotBeReplacedFailsTheMoveWithoutAHint) {
    const auto target = dir / "out/my-skill";
    // A failed ASSERT inside this lambda returns from the lambda alone, and the test goes on. The
    // link is checked with is_symlink, which looks at the link itself; exists would follow it and
    // find nothing.
    const auto check = [&](const Result<void>& failed) {
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().kind(), CliError::Kind::Io);
        EXPECT_EQ(failed.error().message(), "Failed to move the downloaded skill into " + target.string());
        EXPECT_FALSE(failed.error().hint()) << "--force was given";
        EXPECT_TRUE(std::filesystem::is_symlink(target));
        EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{"my-skill"}) << "no staging or backup left";
    };
    // A dangling link: its metadata cannot be read, so it counts as absent,
    // and the move onto it fails.
    script(true);
    std::filesystem::create_directories(dir / "out");
    std::filesystem::create_symlink(dir / "nowhere", target);
    check(download(true));

    // One made while the attachments download.
    std::filesystem::remove(target);
    script(true, "My Skill", json::array({file_entry("notes.txt", "/files/notes")}));
    // The handler runs in the middle of the download, so the target is still absent when the
    // command starts and is taken by the time the finished skill is moved into place.
    svc.on("GET", "/files/notes", [&](const e2e::RecordedRequest&) {
        std::filesystem::create_symlink(dir / "nowhere", target);
        return Reply::text("notes");
    });
    check(download(true));
}

}  // namespace
}  // namespace lmr::commands::skills
