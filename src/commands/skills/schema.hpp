// Recognising a skills database from the public API's JSON of its data
// source, and reading a skill's fields out of a page. Nothing marks such a
// database but its description and files properties.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/cli_error.hpp"
#include "records/value.hpp"

namespace lmr::commands::skills {

inline constexpr std::string_view kSkillsDescriptionPropertyId = "lumora://skills/description_property";
inline constexpr std::string_view kSkillsFilesPropertyId = "lumora://skills/files_property";

struct SkillsProperty {
    // The property's key in the data source's and the page's `properties`.
    std::string name;
    // What writes address it by: its `id`, else its name.
    std::string id;
    bool operator==(const SkillsProperty&) const = default;
};

struct SkillsSchema {
    SkillsProperty description;
    std::optional<SkillsProperty> files;
    bool operator==(const SkillsSchema&) const = default;
};

struct PageFileRef {
    std::string name;
    std::optional<std::string> url;
    bool external = false;
    bool operator==(const PageFileRef&) const = default;
};

// The first property (in key order) whose `id` is `id`; failing that, the
// property named `name` whose `type` is `type`.
std::optional<SkillsProperty> find_skills_property(records::Value::Ref properties, std::string_view id,
                                                   std::string_view name, std::string_view type);

// The schema when the data source is a skills database.
std::optional<SkillsSchema> find_skills_schema(records::Value::Ref data_source);

// The data source's title, "Untitled" when it has none.
std::string data_source_title_text(records::Value::Ref data_source);

// The page's title property as text; empty when it has none.
std::string page_title_text(records::Value::Ref page);

// A rich-text array as text; empty for anything else.
std::string rich_text_plain(std::optional<records::Value::Ref> value);

// The entries of the page's files property named `property_name`.
std::vector<PageFileRef> page_file_refs(records::Value::Ref page, std::string_view property_name);

// Reads a data source by its ID (the public-API call of the skills commands).
using DataSourceReader = std::function<Result<records::Value>(std::string_view data_source_id)>;

// The skills schema of the database that holds `page`; fails when the page
// is in no database or in one that is no skills database.
Result<SkillsSchema> resolve_page_skills_schema(std::string_view page_id, records::Value::Ref page,
                                                const DataSourceReader& read_data_source);

}  // namespace lmr::commands::skills
