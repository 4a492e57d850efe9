#include "commands/skills/schema.hpp"

#include <nlohmann/json.hpp>

#include "commands/datasources/rich_text.hpp"

namespace lmr::commands::skills {

namespace {

using nlohmann::json;

const json* member(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const std::string* string_member(const json& object, std::string_view key) {
    const json* value = member(object, key);
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

SkillsProperty property_of(const std::string& key, const json& value) {
    const std::string* id = string_member(value, "id");
    return {key, id ? *id : key};
}

}  // namespace

std::optional<SkillsProperty> find_skills_property(const json& properties, std::string_view id, std::string_view name,
                                                   std::string_view type) {
    if (!properties.is_object()) return std::nullopt;
    for (const auto& [key, value] : properties.items()) {
        const std::string* value_id = string_member(value, "id");
        if (value_id && *value_id == id) return property_of(key, value);
    }
    const json* named = member(properties, name);
    if (!named) return std::nullopt;
    const std::string* value_type = string_member(*named, "type");
    if (!value_type || *value_type != type) return std::nullopt;
    return property_of(std::string(name), *named);
}

std::optional<SkillsSchema> find_skills_schema(const json& data_source) {
    const json* properties = member(data_source, "properties");
    if (!properties || !properties->is_object()) return std::nullopt;
    auto description = find_skills_property(*properties, kSkillsDescriptionPropertyId, "Description", "rich_text");
    if (!description) return std::nullopt;
    auto files = find_skills_property(*properties, kSkillsFilesPropertyId, "Files", "files");
    // A text property called Description alone is too common to mark a
    // skills database; the canonical id, or a files property beside it, does.
    if (description->id != kSkillsDescriptionPropertyId && !files) return std::nullopt;
    return SkillsSchema{std::move(*description), std::move(files)};
}

std::string data_source_title_text(const json& data_source) {
    const json* title = member(data_source, "title");
    std::string text = title && title->is_array() ? datasources::join_plain_text(*title) : std::string();
    return text.empty() ? "Untitled" : text;
}

std::string page_title_text(const json& page) {
    const json* properties = member(page, "properties");
    if (!properties || !properties->is_object()) return {};
    for (const auto& [key, value] : properties->items()) {
        const std::string* type = string_member(value, "type");
        if (!type || *type != "title") continue;
        const json* title = member(value, "title");
        return title && title->is_array() ? datasources::join_plain_text(*title) : std::string();
    }
    return {};
}

std::string rich_text_plain(const json* value) {
    return value && value->is_array() ? datasources::join_plain_text(*value) : std::string();
}

std::vector<PageFileRef> page_file_refs(const json& page, std::string_view property_name) {
    std::vector<PageFileRef> refs;
    const json* properties = member(page, "properties");
    const json* property = properties ? member(*properties, property_name) : nullptr;
    const json* files = property ? member(*property, "files") : nullptr;
    if (!files || !files->is_array()) return refs;
    for (const json& element : *files) {
        const std::string* type = string_member(element, "type");
        std::string type_name = type ? *type : std::string();
        PageFileRef ref;
        const json* holder = member(element, type_name);
        if (const std::string* url = holder ? string_member(*holder, "url") : nullptr) ref.url = *url;
        const std::string* name = string_member(element, "name");
        ref.name = name ? *name : "file";
        ref.external = type_name == "external";
        refs.push_back(std::move(ref));
    }
    return refs;
}

Result<SkillsSchema> resolve_page_skills_schema(std::string_view page_id, const json& page,
                                                const DataSourceReader& read_data_source) {
    const json* parent = member(page, "parent");
    const std::string* data_source_id = parent ? string_member(*parent, "data_source_id") : nullptr;
    if (!data_source_id) {
        return fail(CliError::user("Page `" + std::string(page_id) + "` is not in a database, so it is not a skill.",
                                   "Skills are pages in a skills database (Description and Files properties)."));
    }
    auto data_source = read_data_source(*data_source_id);
    if (!data_source) return fail(std::move(data_source.error()));
    auto schema = find_skills_schema(*data_source);
    if (!schema) {
        return fail(CliError::user("Page `" + std::string(page_id) + "` is in `" + data_source_title_text(*data_source) +
                                       "`, which is not a skills database.",
                                   "A skills database has Description (text) and Files (file) properties."));
    }
    return std::move(*schema);
}

}  // namespace lmr::commands::skills
