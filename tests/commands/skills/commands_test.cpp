// `lmr skills upload` and `download` in-process against the fake service:
// recording the page given by --page, the name warning, databases without a
// files property, and a directory that clears the page's attachments.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/skills/skills.hpp"
#include "fake_service.hpp"
#include "output/console.hpp"
#include "support/public_api_fixture.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::skills {
namespace {

using e2e::Reply;
using nlohmann::json;

const std::string kPage = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const std::string kOther = "99999999-8888-4777-8666-555555555555";

class SkillsCommandTest : public ::testing::Test, protected lmr::testing::PublicApiFixture {
protected:
    lmr::testing::TempDir dir;

    // A skills database, with or without its files property, holding `page`
    // titled `title`.
    void script(bool with_files, const std::string& title = "My Skill") {
        json properties{{"Description", {{"id", "lumora://skills/description_property"}, {"type", "rich_text"}}}};
        if (with_files) properties["Files"] = {{"id", "lumora://skills/files_property"}, {"type", "files"}};
        svc.on("GET", "/v1/data_sources/ds-1", Reply::json(json{{"properties", properties}}.dump()));
        json page{{"id", kPage},
                  {"parent", {{"data_source_id", "ds-1"}}},
                  {"properties",
                   {{"Name", {{"type", "title"}, {"title", {{{"plain_text", title}}}}}},
                    {"Description", {{"type", "rich_text"}, {"rich_text", json::array()}}}}}};
        for (const std::string& id : {kPage, kOther}) {
            svc.on("GET", "/v1/pages/" + id, Reply::json(page.dump()));
            svc.on("GET", "/v1/pages/" + id + "/markdown", Reply::json(R"({"markdown":"body\n"})"));
            svc.on("PATCH", "/v1/pages/" + id + "/markdown", Reply::json("{}"));
            svc.on("PATCH", "/v1/pages/" + id, Reply::json("{}"));
        }
    }
    std::filesystem::path skill(const std::string& front) {
        return dir.write("my-skill/SKILL.md", "---\nname: my-skill\ndescription: d\n" + front + "---\nbody\n")
            .parent_path();
    }
    Result<void> upload(SkillsUploadArgs args) {
        args.lumora_version = "2026-03-11";
        args.plain = true;
        return upload_skill(inputs, args);
    }
    json properties_sent(const std::string& page) {
        return json::parse(svc.requests_to("/v1/pages/" + page).back().body)["properties"];
    }
};

TEST_F(SkillsCommandTest, APageGivenByOptionIsRecordedOnlyWhenItDiffers) {
    script(true, "Other Title");
    auto path = skill("lumora_page_id: " + kPage + "\n");
    ASSERT_TRUE(upload({.directory = path}));
    EXPECT_EQ(err.text(), "warning: Local skill name `my-skill` does not match the page title `Other Title`. Upload "
                          "does not rename pages; rename the page in Lumora to change the skill name.\n");
    EXPECT_EQ(lmr::testing::TempDir::read(dir / "my-skill/SKILL.md"), "---\nname: my-skill\ndescription: d\nlumora_page_id: " + kPage +
                                                 "\n---\nbody\n");
    // The directory holds only SKILL.md: the page's attachments are cleared.
    EXPECT_EQ(properties_sent(kPage)["lumora://skills/files_property"], json::parse(R"({"files":[]})"));
    EXPECT_TRUE(svc.requests_to("/v1/file_uploads").empty());

    ASSERT_TRUE(upload({.directory = path, .page = kOther}));
    EXPECT_EQ(lmr::testing::TempDir::read(dir / "my-skill/SKILL.md"), "---\nname: my-skill\ndescription: d\nlumora_page_id: " + kOther +
                                                 "\n---\nbody\n");
    EXPECT_EQ(out.text(), kPage + "\n" + kOther + "\n");
}

TEST_F(SkillsCommandTest, ADatabaseWithoutFilesKeepsTheDescriptionAndSkipsTheFiles) {
    script(false);
    auto path = skill("");
    dir.write("my-skill/a.txt", "a");
    dir.write("my-skill/sub/b.txt", "b");
    ASSERT_TRUE(upload({.directory = path, .page = kPage}));
    EXPECT_EQ(err.text(), "warning: Skipping 2 file(s): the skills database has no files property.\n");
    EXPECT_EQ(properties_sent(kPage), json::parse(R"({"lumora://skills/description_property":
        {"rich_text":[{"type":"text","text":{"content":"d"}}]}})"));
    EXPECT_TRUE(svc.requests_to("/v1/file_uploads").empty());

    // Downloaded again: SKILL.md alone, with the missing description noted.
    err.clear();
    ASSERT_TRUE(download_skill(inputs, {.page = kPage, .directory = dir / "out", .lumora_version = "2026-03-11"}));
    EXPECT_EQ(err.text(),
              "warning: The skill has no description; `lmr skills upload` will refuse to push it back until one is "
              "added.\n✔ Downloaded skill to " + (dir / "out/my-skill").string() + "\n");
    EXPECT_EQ(lmr::testing::TempDir::read(dir / "out/my-skill/SKILL.md"),
              "---\nname: my-skill\ndescription: \"\"\nlumora_page_id: " + kPage + "\n---\n\nbody\n");
}

}  // namespace
}  // namespace lmr::commands::skills
