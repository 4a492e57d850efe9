// `lmr skills upload`: a local skill directory pushed to its existing page:
// the body as the page content, the description and the archive of the
// other files as its properties.
#include <nlohmann/json.hpp>

#include "commands/skills/api.hpp"
#include "commands/skills/schema.hpp"
#include "commands/skills/skill_md.hpp"
#include "commands/skills/skill_name.hpp"
#include "commands/skills/skills.hpp"
#include "error/report.hpp"
#include "ids/value_parsers.hpp"
#include "output/console.hpp"
#include "output/json_print.hpp"
#include "records/print.hpp"
#include "output/mode.hpp"
#include "output/sanitize.hpp"

namespace lmr::commands::skills {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// An explicit --page wins and is returned as it stands, without a look at the frontmatter, so this
// step does not fail on a broken `lumora_page_id` line when the page was named. Having neither is
// a user error.
Result<std::string> resolve_upload_page_id(const std::optional<std::string>& page, const SkillMd& skill) {
    if (page) return *page;
    if (!skill.lumora_page_id) {
        return fail(CliError::user("SKILL.md has no `lumora_page_id` and no --page was given.",
                                   "Pass --page <page-id-or-url>, or download the skill with `lmr skills "
                                   "download` "
                                   "first (it records the page ID in the frontmatter)."));
    }
    // The recorded ID is text a user can edit, so it is parsed before it becomes part of a request
    // path. The parser's message is kept inside an error that names SKILL.md as the place to look.
    auto id = ids::parse_skill_page_arg(*skill.lumora_page_id);
    if (!id) {
        return fail(CliError::user("Invalid `lumora_page_id` in SKILL.md: " + id.error().message,
                                   "Fix or remove the `lumora_page_id` frontmatter "
                                   "line, or pass --page explicitly."));
    }
    return std::move(*id);
}

}  // namespace

// The directory, SKILL.md and page ID are settled before the client is built, so a local mistake
// ends the command before the page is fetched. The page and schema are read next, and the changes
// follow in the order content, properties, local SKILL.md.
Result<void> upload_skill(const datasources::LookupInputs& inputs, const SkillsUploadArgs& args) {
    output::Console& console = inputs.console;
    auto dir = open_skill_directory(args.directory.value_or(fs::path(".")));
    if (!dir) return fail(std::move(dir.error()));
    auto skill = read_local_skill(*dir, console);
    if (!skill) return fail(std::move(skill.error()));
    auto page_id = resolve_upload_page_id(args.page, *skill);
    if (!page_id) return fail(std::move(page_id.error()));

    auto client = api::HttpClient::build(console.env);
    auto context = datasources::open_public_api_context(inputs, args.lumora_version, client);
    if (!context) return fail(std::move(context.error()));
    auto page = get_skill_page(*context, *page_id);
    if (!page) return fail(std::move(page.error()));
    // The data source lookup goes in as a callback, which carries the API context for the schema
    // code.
    auto schema = resolve_page_skills_schema(*page_id, page->root(),
                                             [&](std::string_view id) { return get_skill_data_source(*context, id); });
    if (!schema) return fail(std::move(schema.error()));

    std::string title = page_title_text(page->root());
    // The name derived from the title is compared, not the title itself, so a title that is
    // written differently but yields the same name passes. A mismatch only warns, and the upload
    // goes on.
    if (skill_name_from_title(title) != skill->name) {
        print_warning(console, output::sanitize_for_terminal("Local skill name `" + skill->name +
                                                             "` does not match the page title `" + title +
                                                             "`. Upload does not rename pages; rename the "
                                                             "page in Lumora to change the skill "
                                                             "name."));
    }

    // Built before the content is replaced, so a failure here returns without having sent the new
    // body.
    auto properties = set_skill_properties(*context, *schema, skill->description, *dir);
    if (!properties) return fail(std::move(properties.error()));
    const std::string page_path = "/v1/pages/" + *page_id;
    json content{
        {"type", "replace_content"},
        {"replace_content", {{"new_str", skill->body}, {"allow_deleting_content", args.allow_deleting_content}}}};
    auto replaced = skill_api_patch(*context, page_path + "/markdown", std::move(content),
                                    "Failed to parse the update page content response");
    if (!replaced) return fail(std::move(replaced.error()));
    auto updated = skill_api_patch(*context, page_path, json{{"properties", std::move(*properties)}},
                                   "Failed to parse the update page properties response");
    // The two patches are separate requests. When the second fails the page holds the new body
    // with its old properties, so this error alone gets the hint about the half-done state.
    if (!updated) {
        return fail(std::move(updated.error())
                        .with_hint("The page content was already updated, but the "
                                   "description and files were not. "
                                   "Re-run `lmr skills upload` to retry."));
    }

    // Without --page the ID came from SKILL.md and needs no recording. With it, a missing ID
    // counts as different and is written, while an equal one leaves the file untouched. The upload
    // is complete by now, so a failed write is a warning and not an error.
    if (args.page && skill->lumora_page_id != *page_id) {
        if (auto recorded = set_skill_page_id(*dir, *page_id); !recorded) {
            print_warning(console, output::sanitize_for_terminal(
                                       "Uploaded to page " + *page_id +
                                       ", but failed to record it in SKILL.md: " + recorded.error().display()));
        }
    }

    // JSON prints the reply to the properties patch, the last request made. Plain prints the page
    // ID alone on a line, and only the human mode reaches the success message below.
    switch (output::output_mode_from_flags(args.json, args.plain, console)) {
        case output::OutputMode::Json:
            return records::print_value(console, *updated, "Failed to serialize the upload response", output::JsonLayout::Pretty);
        case output::OutputMode::Plain: return wrap_output_write_error(console.out.write(*page_id + "\n"));
        case output::OutputMode::Human: break;
    }
    print_success(console, output::sanitize_for_terminal("Uploaded skill \"" + skill->name + "\" to page " + *page_id));
    return {};
}

}  // namespace lmr::commands::skills
