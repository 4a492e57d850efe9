#include "commands/skills/schema.hpp"

#include "commands/datasources/rich_text.hpp"
#include "output/visible_controls.hpp"
#include "records/value_access.hpp"

namespace lmr::commands::skills {

namespace {

using records::Value;
using Member = std::optional<Value::Ref>;

SkillsProperty property_of(std::string_view key, Value::Ref value) {
    auto id = records::string_member(value, "id");
    return {std::string(key), std::string(id.value_or(key))};
}

}  // namespace

std::optional<SkillsProperty> find_skills_property(Value::Ref properties, std::string_view id, std::string_view name,
                                                   std::string_view type) {
    if (!records::is_object(properties)) return std::nullopt;
    std::optional<SkillsProperty> by_id;
    properties.for_each_member([&](std::string_view key, Value::Ref value) {
        if (!by_id && records::string_member(value, "id") == id) by_id = property_of(key, value);
    });
    if (by_id) return by_id;
    Member named = records::find(properties, name);
    if (!named || records::string_member(named, "type") != type) return std::nullopt;
    return property_of(name, *named);
}

std::optional<SkillsSchema> find_skills_schema(Value::Ref data_source) {
    Member properties = records::find(data_source, "properties");
    if (!properties || !records::is_object(*properties)) return std::nullopt;
    auto description = find_skills_property(*properties, kSkillsDescriptionPropertyId, "Description", "rich_text");
    if (!description) return std::nullopt;
    auto files = find_skills_property(*properties, kSkillsFilesPropertyId, "Files", "files");
    // A text property called Description alone is too common to mark a
    // skills database; the canonical id, or a files property beside it, does.
    if (description->id != kSkillsDescriptionPropertyId && !files) return std::nullopt;
    return SkillsSchema{std::move(*description), std::move(files)};
}

std::string data_source_title_text(Value::Ref data_source) {
    std::string text = rich_text_plain(records::find(data_source, "title"));
    return text.empty() ? "Untitled" : text;
}

std::string page_title_text(Value::Ref page) {
    Member properties = records::find(page, "properties");
    if (!properties || !records::is_object(*properties)) return {};
    std::optional<std::string> title;
    properties->for_each_member([&](std::string_view, Value::Ref value) {
        if (!title && records::string_member(value, "type") == "title") title = rich_text_plain(records::find(value, "title"));
    });
    return title.value_or(std::string());
}

std::string rich_text_plain(Member value) {
    return value && records::is_array(*value) ? datasources::join_plain_text(*value) : std::string();
}

std::vector<PageFileRef> page_file_refs(Value::Ref page, std::string_view property_name) {
    std::vector<PageFileRef> refs;
    Member files = records::find(records::find(records::find(page, "properties"), property_name), "files");
    if (!files || !records::is_array(*files)) return refs;
    files->for_each_element([&](Value::Ref element) {
        std::string_view type_name = records::string_member(element, "type").value_or(std::string_view());
        PageFileRef ref;
        if (auto url = records::string_member(records::find(element, type_name), "url")) ref.url = std::string(*url);
        ref.name = std::string(records::string_member(element, "name").value_or("file"));
        ref.external = type_name == "external";
        refs.push_back(std::move(ref));
    });
    return refs;
}

Result<SkillsSchema> resolve_page_skills_schema(std::string_view page_id, Value::Ref page,
                                                const DataSourceReader& read_data_source) {
    auto data_source_id = records::string_member(records::find(page, "parent"), "data_source_id");
    if (!data_source_id) {
        return fail(CliError::user("Page " + output::in_backticks(page_id) + " is not in a database, so it is not a skill.",
                                   "Skills are pages in a skills database (Description and Files properties)."));
    }
    auto data_source = read_data_source(*data_source_id);
    if (!data_source) return fail(std::move(data_source.error()));
    auto schema = find_skills_schema(data_source->root());
    if (!schema) {
        return fail(CliError::user("Page " + output::in_backticks(page_id) + " is in `" + data_source_title_text(data_source->root()) +
                                       "`, which is not a skills database.",
                                   "A skills database has Description (text) and Files (file) properties."));
    }
    return std::move(*schema);
}

}  // namespace lmr::commands::skills
