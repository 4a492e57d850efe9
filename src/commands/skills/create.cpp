// `lmr skills create`: a new page in a skills database from a local skill
// directory, whose SKILL.md then records the page so that later changes go
// through `lmr skills upload`.
#include <nlohmann/json.hpp>

#include "commands/skills/api.hpp"
#include "commands/skills/schema.hpp"
#include "commands/skills/skill_md.hpp"
#include "commands/skills/skills.hpp"
#include "error/report.hpp"
#include "output/console.hpp"
#include "output/json_print.hpp"
#include "output/visible_controls.hpp"
#include "records/print.hpp"
#include "records/value_access.hpp"
#include "output/mode.hpp"
#include "output/sanitize.hpp"

namespace lmr::commands::skills {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs in an order that puts every check before anything is changed: the local skill is read, the
// database is looked up and its schema checked, then the files are uploaded, the page is created,
// and its ID is written back to SKILL.md. Keep new checks ahead of the upload.
Result<void> create_skill(const datasources::LookupInputs& inputs, const SkillsCreateArgs& args) {
    output::Console& console = inputs.console;
    auto dir = open_skill_directory(args.directory.value_or(fs::path(".")));
    if (!dir) return fail(std::move(dir.error()));
    auto skill = read_local_skill(*dir, console);
    if (!skill) return fail(std::move(skill.error()));
    // A recorded page ID means the skill already has a page. Stopping here, before any request,
    // prevents a second page for the same skill.
    if (skill->lumora_page_id) {
        return fail(CliError::user("SKILL.md is already linked to page `" + *skill->lumora_page_id + "`.",
                                   "Use `lmr skills upload` to update the existing skill, or remove the "
                                   "`lumora_page_id` line from the "
                                   "frontmatter to create a new page."));
    }

    auto client = api::HttpClient::build(console.env);
    auto context = datasources::open_public_api_context(inputs, args.lumora_version, client);
    if (!context) return fail(std::move(context.error()));
    // Pages are created under a data source, so the database the user named is resolved to one
    // first. The same ID then serves for the schema look-up and as the new page's parent.
    auto data_source_id = datasources::resolve_database_data_source(inputs, args.lumora_version, args.db);
    if (!data_source_id) return fail(std::move(data_source_id.error()));
    auto data_source = get_skill_data_source(*context, *data_source_id);
    if (!data_source) return fail(std::move(data_source.error()));
    std::string title = data_source_title_text(data_source->root());
    auto schema = find_skills_schema(data_source->root());
    // The title was read above so that this message can name the database the user picked.
    // Stopping here also means no files are uploaded for a database that cannot hold them.
    if (!schema) {
        return fail(CliError::user("`" + title + "` is not a skills database.",
                                   "A skills database has Description (text) and "
                                   "Files (file) properties. Pass a link "
                                   "to a skills database."));
    }

    // This can upload the archive, so it waits for the schema, and it runs before the page is
    // created: if it fails, there is no page yet. The title is added afterwards, since the
    // returned object does not cover the skill's name.
    auto properties = set_skill_properties(*context, *schema, skill->description, *dir);
    if (!properties) return fail(std::move(properties.error()));
    (*properties)["title"] = {{"title", json::array({{{"type", "text"}, {"text", {{"content", skill->name}}}}})}};
    json body{
        {"parent", {{"data_source_id", *data_source_id}}}, {"markdown", skill->body}, {"properties", *properties}};
    auto page = skill_api_post(*context, "/v1/pages", std::move(body), "Failed to parse the create page response");
    if (!page) return fail(std::move(page.error()));
    // Without the ID the page cannot be recorded in SKILL.md or shown to the user, so a reply
    // lacking it is an error even though the request itself succeeded.
    auto id = records::string_member(page->root(), "id");
    if (!id) return fail(CliError::api_message("Create page response did not include an `id`."));
    const std::string page_id(*id);

    const fs::path skill_md = dir->path / kSkillFileName;
    // The page exists by now, so a failure here must not look like a failed create. The error
    // carries the page ID and the exact line to add by hand, because running the command again
    // would find no ID and make another page.
    if (auto recorded = set_skill_page_id(*dir, page_id); !recorded) {
        return fail(CliError::user("Created skill page " + page_id + ", but failed to update " + output::shown_path(skill_md) +
                                       ": " + recorded.error().display(),
                                   "Add `lumora_page_id: " + page_id +
                                       "` to the SKILL.md frontmatter manually; retrying `lmr skills "
                                       "create` would create a duplicate page."));
    }

    // Reached only once the ID is recorded, so success is never printed for an unlinked skill.
    // JSON prints the service's reply, plain prints just the page ID and a newline, and human
    // output falls through to the sentence below.
    switch (output::output_mode_from_flags(args.json, args.plain, console)) {
        case output::OutputMode::Json:
            return records::print_value(console, *page, "Failed to serialize the create response", output::JsonLayout::Pretty);
        case output::OutputMode::Plain:
            return wrap_output_write_error(console.out.write(output::sanitize_for_terminal(page_id) + "\n"));
        case output::OutputMode::Human: break;
    }
    // The skill name comes from a file and the title from the service, so the finished sentence is
    // sanitized as a whole.
    print_success(console, output::sanitize_for_terminal("Created skill \"" + skill->name + "\" in " + title +
                                                         " (page " + page_id + ")"));
    return {};
}

}  // namespace lmr::commands::skills
