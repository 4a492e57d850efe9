#include "commands/skills/frontmatter.hpp"

#include <yaml-cpp/yaml.h>


#include "base/utf8.hpp"
#include "base/yaml_scalar.hpp"
#include "ids/ids.hpp"

namespace lmr::commands::skills {

namespace {

constexpr std::string_view kPageIdKey = "lumora_page_id";

std::string_view without_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

std::string at_mark(const YAML::Mark& mark) {
    if (mark.is_null()) return {};
    return " at line " + std::to_string(mark.line + 1) + " column " + std::to_string(mark.column + 1);
}

std::string type_name(const YAML::Node& node) {
    switch (node.Type()) {
        case YAML::NodeType::Sequence: return "sequence";
        case YAML::NodeType::Map: return "map";
        case YAML::NodeType::Scalar: return "string \"" + node.Scalar() + "\"";
        default: return "unit value";
    }
}

bool is_null_text(std::string_view text) {
    return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

// Whether a YAML text that loads as null holds nothing but blank lines and
// comments, which is an empty block; an explicit null ("~") at the top is
// not a mapping.
bool only_comments(std::string_view yaml) {
    while (!yaml.empty()) {
        std::size_t end = yaml.find('\n');
        std::string_view line = trim_whitespace(yaml.substr(0, end));
        if (!line.empty() && line.front() != '#') return false;
        if (end == std::string_view::npos) break;
        yaml.remove_prefix(end + 1);
    }
    return true;
}

// One of the three values: none for a null, else its text.
std::expected<std::optional<std::string>, std::string> read_value(const YAML::Node& value, std::string_view key) {
    if (value.IsNull()) return std::nullopt;
    if (!value.IsScalar()) {
        return std::unexpected("`" + std::string(key) + "`: invalid type: " + type_name(value) + ", expected a string" +
                               at_mark(value.Mark()));
    }
    const std::string& tag = value.Tag();
    // A plain, untagged scalar carries the non-specific tag "?".
    if (tag == "?" && is_null_text(value.Scalar())) return std::nullopt;
    if (tag == "tag:yaml.org,2002:null") {
        if (is_null_text(value.Scalar())) return std::nullopt;
        return std::unexpected("`" + std::string(key) + "`: invalid value for the !!null tag: \"" + value.Scalar() +
                               "\"" + at_mark(value.Mark()));
    }
    return value.Scalar();
}

}  // namespace

Result<FrontmatterParts> split_frontmatter(std::string_view text) {
    std::size_t opening = 0;
    if (text.size() > 3 && text.starts_with("---\n")) {
        opening = 4;
    } else if (text.size() > 4 && text.starts_with("---\r\n")) {
        opening = 5;
    } else {
        return fail(CliError::user("SKILL.md does not start with a `---` frontmatter block.",
                                   "Begin the file with `---`, a `name:` and `description:` line, and a closing `---`."));
    }
    std::size_t pos = opening;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (without_line_end(text.substr(pos, next - pos)) == "---") {
            return FrontmatterParts{text.substr(0, opening), text.substr(opening, pos - opening), text.substr(pos)};
        }
        pos = next;
    }
    return fail(CliError::user("SKILL.md frontmatter has no closing `---` line.",
                               "Close the frontmatter block with a `---` line before the skill content."));
}

std::expected<FrontmatterIn, std::string> read_frontmatter_yaml(std::string_view yaml) {
    std::vector<YAML::Node> documents;
    try {
        documents = YAML::LoadAll(std::string(yaml));
    } catch (const YAML::Exception& e) {
        return std::unexpected(e.msg + at_mark(e.mark));
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    FrontmatterIn in;
    if (documents.empty()) return in;
    if (documents.size() > 1) return std::unexpected("the frontmatter holds more than one YAML document");
    const YAML::Node& root = documents.front();
    if (root.IsNull() && only_comments(yaml)) return in;
    if (!root.IsMap()) {
        return std::unexpected("invalid type: " + type_name(root) + ", expected struct FrontmatterIn" + at_mark(root.Mark()));
    }
    bool seen[3] = {false, false, false};
    for (const auto& pair : root) {
        if (!pair.first.IsScalar()) continue;
        const std::string& key = pair.first.Scalar();
        std::optional<std::string>* field = nullptr;
        int index = 0;
        if (key == "name") {
            field = &in.name;
        } else if (key == "description") {
            field = &in.description;
            index = 1;
        } else if (key == kPageIdKey) {
            field = &in.lumora_page_id;
            index = 2;
        } else {
            continue;
        }
        if (seen[index]) return std::unexpected("duplicate field `" + key + "`" + at_mark(pair.first.Mark()));
        seen[index] = true;
        auto value = read_value(pair.second, key);
        if (!value) return std::unexpected(value.error());
        *field = std::move(*value);
    }
    return in;
}

std::expected<std::string, std::string> write_frontmatter_yaml(const FrontmatterOut& out) {
    if (!is_valid_utf8(out.name) || !is_valid_utf8(out.description) ||
        (out.lumora_page_id && !is_valid_utf8(*out.lumora_page_id))) {
        return std::unexpected(std::string("a value is not valid UTF-8"));
    }
    std::string text = "name: " + yaml_string_scalar(out.name) + "\n";
    text += "description: " + yaml_string_scalar(out.description) + "\n";
    if (out.lumora_page_id) text += page_id_line(*out.lumora_page_id);
    return text;
}

std::string page_id_line(std::string_view page_id) {
    // A page ID as the service gives it reads back unquoted; any other text
    // is written so that every YAML reader takes it back as the same text.
    std::string value = ids::is_hyphenated_uuid(page_id) ? std::string(page_id) : yaml_string_scalar(page_id);
    return std::string(kPageIdKey) + ": " + value + "\n";
}

bool is_page_id_line(std::string_view line) {
    std::string_view after;
    for (std::string_view key : {"lumora_page_id", "'lumora_page_id'", "\"lumora_page_id\""}) {
        if (line.starts_with(key)) {
            after = line.substr(key.size());
            break;
        }
        if (key == "\"lumora_page_id\"") return false;
    }
    std::size_t pos = 0;
    while (pos < after.size()) {
        Utf8Char ch = decode_utf8(after, pos);
        if (!ch.code_point || !is_unicode_whitespace(*ch.code_point)) break;
        pos += ch.length;
    }
    return pos < after.size() && after[pos] == ':';
}

}  // namespace lmr::commands::skills
