/*
 * Checks how service replies about pages and databases become the values the skills commands need:
 * the description and files properties, titles and texts, file references, and whether a page's
 * parent is a skills database. Replies are written as nlohmann JSON, serialised, and read back as
 * a records::Value by reply(), so the functions under test see parsed text. The parent lookup
 * takes its reader as a callback, which lets a test serve canned replies by ID and record which
 * IDs were asked for.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/skills/schema.hpp"
#include "support/compact_values.hpp"

namespace lmr::commands::skills {
namespace {

using nlohmann::json;

// A rich text of a single run: rich("x") gives [{"plain_text": "x"}].
json rich(std::string text) { return json::array({{{"plain_text", std::move(text)}}}); }

// A service reply as the skills commands read it.
records::Value reply(const json& value) { return records::value_from_text(value.dump()); }

TEST(FindSkillsSchema, RecognisesByIdThenByName) {
    struct Case {
        const char* what;
        json properties;
        std::optional<SkillsSchema> schema;
    };
    const std::string desc_id = "lumora://skills/description_property";
    const std::string files_id = "lumora://skills/files_property";
    // A canonical ID identifies a property whatever its key or type, and wins over a matching
    // name. Without it, key and type must both fit, and Description needs Files beside it to
    // count. With the canonical description ID the files property may be absent: in the third case
    // `Files` has the wrong type, so the schema is found without it. An ID that is missing or not
    // a string is replaced by the property's key.
    const Case cases[] = {
        {"description by name alone", {{"Description", {{"id", "d1"}, {"type", "rich_text"}}}}, std::nullopt},
        {"both by name",
         {{"Description", {{"id", "d1"}, {"type", "rich_text"}}}, {"Files", {{"id", "f1"}, {"type", "files"}}}},
         SkillsSchema{{"Description", "d1"}, SkillsProperty{"Files", "f1"}}},
        {"canonical id, any key and type, no files",
         {{"About", {{"id", desc_id}, {"type", "title"}}}, {"Files", {{"id", "f1"}, {"type", "rich_text"}}}},
         SkillsSchema{{"About", desc_id}, std::nullopt}},
        {"canonical ids win over names",
         {{"Description", {{"id", "d1"}, {"type", "rich_text"}}},
          {"Summary", {{"id", desc_id}, {"type", "rich_text"}}},
          {"Attachments", {{"id", files_id}, {"type", "files"}}}},
         SkillsSchema{{"Summary", desc_id}, SkillsProperty{"Attachments", files_id}}},
        {"description of the wrong type",
         {{"Description", {{"id", "d1"}, {"type", "title"}}}, {"Files", {{"id", "f1"}, {"type", "files"}}}},
         std::nullopt},
        {"ids that are not strings fall back to keys",
         {{"Description", {{"id", 7}, {"type", "rich_text"}}}, {"Files", {{"type", "files"}}}},
         SkillsSchema{{"Description", "Description"}, SkillsProperty{"Files", "Files"}}},
        {"no properties object", json::array(), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_skills_schema(reply({{"properties", c.properties}}).root()), c.schema) << c.what;
    }
    // Here the `properties` key is missing altogether, unlike the last case above, where it holds
    // an array.
    EXPECT_EQ(find_skills_schema(reply(json::object()).root()), std::nullopt);
}

TEST(SkillsPageFields, TitlesTextsAndFiles) {
    // The runs are joined as they stand, "Skills" + " DB", and the entry without `plain_text` adds
    // nothing.
    EXPECT_EQ(data_source_title_text(reply({{"title", json::array({{{"plain_text", "Skills"}}, {{"plain_text", " DB"}}, {{"x", 1}}})}}).root()),
              "Skills DB");
    // An empty title and one that is not an array both give the placeholder. A page without a
    // title property, further down, gives an empty string instead.
    EXPECT_EQ(data_source_title_text(reply({{"title", json::array()}}).root()), "Untitled");
    EXPECT_EQ(data_source_title_text(reply({{"title", "text"}}).root()), "Untitled");

    // The four file entries are, in order, a complete one, one without a name, one of an unknown
    // type, and one whose name and URL are numbers.
    json page = {{"properties",
                  {{"Name", {{"type", "title"}, {"title", rich("pdf-tools")}}},
                   {"Description", {{"type", "rich_text"}, {"rich_text", rich("Fill forms")}}},
                   {"Files",
                    {{"type", "files"},
                     {"files", json::array({{{"name", "skill-files.zip"}, {"type", "file"}, {"file", {{"url", "https://f/1"}}}},
                                            {{"type", "external"}, {"external", {{"url", "https://e/2"}}}},
                                            {{"name", "odd"}, {"type", "folder"}},
                                            {{"name", 5}, {"type", "file"}, {"file", {{"url", 9}}}}})}}}}}};
    // Kept in a variable because several statements read from its root. In the one-line checks the
    // temporary reply lives until the end of the full expression, which is long enough for the
    // call.
    const records::Value held = reply(page);
    EXPECT_EQ(page_title_text(held.root()), "pdf-tools");
    EXPECT_EQ(page_title_text(reply({{"properties", {{"A", {{"type", "rich_text"}}}}}}).root()), "");
    EXPECT_EQ(rich_text_plain(reply(page["properties"]["Description"]["rich_text"]).root()), "Fill forms");
    EXPECT_EQ(rich_text_plain(std::nullopt), "");
    // No entry is dropped, and the order is kept. A name that is missing or not a string becomes
    // "file", and a URL that cannot be read becomes nullopt. The flag is true for the `external`
    // entry.
    EXPECT_EQ(page_file_refs(held.root(), "Files"), (std::vector<PageFileRef>{{"skill-files.zip", "https://f/1", false},
                                                                       {"file", "https://e/2", true},
                                                                       {"odd", std::nullopt, false},
                                                                       {"file", std::nullopt, false}}));
    // A property of another type, or none by that name, yields an empty list.
    EXPECT_TRUE(page_file_refs(held.root(), "Description").empty());
    EXPECT_TRUE(page_file_refs(reply(json::object()).root(), "Files").empty());
}

TEST(ResolvePageSkillsSchema, NeedsASkillsDatabaseParent) {
    std::vector<std::string> asked;
    // Notes the ID before answering, so that failed reads are recorded too. Any ID other than the
    // two handled by name gets a database called "Tasks" that has no properties.
    auto reader = [&](std::string_view id) -> Result<records::Value> {
        asked.emplace_back(id);
        if (id == "ds-skills") {
            return reply({{"properties", {{"Description", {{"id", "d"}, {"type", "rich_text"}}}, {"Files", {{"id", "f"}, {"type", "files"}}}}}});
        }
        if (id == "ds-fail") return fail(CliError::api("boom", "h"));
        return reply({{"title", rich("Tasks")}, {"properties", json::object()}});
    };
    auto page_in = [](json parent) { return reply({{"parent", std::move(parent)}}); };

    auto ok = resolve_page_skills_schema("p1", page_in({{"data_source_id", "ds-skills"}}).root(), reader);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->description, (SkillsProperty{"Description", "d"}));

    // The parent was read but has no skills schema, so the message names it by its title, taken
    // from the same reply.
    auto not_skills = resolve_page_skills_schema("p1", page_in({{"data_source_id", "ds-other"}}).root(), reader);
    ASSERT_FALSE(not_skills);
    EXPECT_EQ(not_skills.error().message(), "Page `p1` is in `Tasks`, which is not a skills database.");
    EXPECT_EQ(not_skills.error().hint(), "A skills database has Description (text) and Files (file) properties.");

    // A reader's error comes through with its own message, not reworded as "not a skills
    // database".
    EXPECT_EQ(resolve_page_skills_schema("p1", page_in({{"data_source_id", "ds-fail"}}).root(), reader).error().message(), "boom");

    // Forgets the reads made above, so that the last check speaks for the loop alone.
    asked.clear();
    // The null entry stands for a page with no `parent` key at all. The others have a parent that
    // is no data source, or a data source ID that is not a string.
    for (const json& parent : {json{{"page_id", "x"}}, json{{"data_source_id", 5}}, json()}) {
        auto refused = resolve_page_skills_schema("p2", (parent.is_null() ? reply(json::object()) : page_in(parent)).root(), reader);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind(), CliError::Kind::User);
        EXPECT_EQ(refused.error().message(), "Page `p2` is not in a database, so it is not a skill.");
        EXPECT_EQ(refused.error().hint(), "Skills are pages in a skills database (Description and Files properties).");
    }
    // These pages are refused on their own content, before the reader is called.
    EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace lmr::commands::skills
