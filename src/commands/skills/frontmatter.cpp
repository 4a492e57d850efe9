#include "commands/skills/frontmatter.hpp"

#include <array>
#include <vector>

#include "base/utf8.hpp"
#include "base/yaml_scalar.hpp"
#include "ids/ids.hpp"
#include "platform/yaml_root.hpp"

namespace lmr::commands::skills {

namespace {

constexpr std::string_view kPageIdKey = "lumora_page_id";

std::string_view without_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

using platform::YamlEvent;
using Kind = YamlEvent::Kind;

// The record's fields, in its order, by their keys.
constexpr std::array<std::string_view, 3> kKeys = {"name", "description", kPageIdKey};

int field_of(std::string_view key) {
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        if (key == kKeys[i]) return static_cast<int>(i);
    return -1;
}

std::string type_name(const YamlEvent& node) {
    switch (node.kind) {
        case Kind::SequenceStart: return "sequence";
        case Kind::MappingStart: return "map";
        default: return platform::is_yaml_null(node) ? "unit value" : "string \"" + std::string(node.text) + "\"";
    }
}

// The reader's own words, or why it could not be had.
std::string words(const platform::YamlFailure& failure) {
    return failure.description.empty() ? failure.cause.joined() : failure.description;
}

std::string fault_at(std::string what, const YamlEvent& place) {
    return platform::YamlEvents::syntax_at(what, place).description;
}

bool is_empty_plain(const platform::YamlNode& node) {
    return node.kind == Kind::Scalar && node.plain && node.tag.empty() && node.text.empty();
}

// A node of the root mapping as it was met: copied, or the alias that
// names it; and where it stood.
struct Met {
    platform::YamlNode node;
    std::optional<std::size_t> alias;  // its place among the aliases to resolve
    YamlEvent place;                   // its line and column

    static Met of(const YamlEvent& event, std::vector<platform::YamlAlias>& aliases, std::uint64_t ordinal) {
        Met met;
        met.place.line = event.line;
        met.place.column = event.column;
        if (event.kind == Kind::Alias) {
            met.alias = aliases.size();
            aliases.push_back({ordinal, std::string(event.anchor)});
        } else {
            met.node = {event.kind, std::string(event.text), std::string(event.tag), event.plain};
        }
        return met;
    }
};

// The pairs of the root mapping whose keys may be the record's, in their
// order. Four of them hold a key given twice, and so the first fault of the
// record: no more are kept.
class FieldReader final : public platform::YamlRootVisitor {
public:
    static constexpr std::size_t kMaxPairs = kKeys.size() + 1;

    bool key_anchor(const YamlEvent& scalar) override { return field_of(scalar.text) >= 0; }
    void root(const YamlEvent& node) override {
        root_ = Met::of(node, aliases_, 0);
    }
    bool key(const YamlEvent& key, bool wanted_anchor, std::uint64_t ordinal) override {
        if (pairs_.size() == kMaxPairs) return false;
        if (key.kind == Kind::Alias ? !wanted_anchor : field_of(key.text) < 0) return false;
        pairs_.push_back({Met::of(key, aliases_, ordinal), {}});
        return true;
    }
    void value(const YamlEvent& value, std::uint64_t ordinal) override {
        pairs_.back().second = Met::of(value, aliases_, ordinal);
    }

    // The record the pairs give, once the text was read through.
    std::expected<FrontmatterIn, std::string> record(std::string_view yaml) {
        // A document of nothing but an anchor or a "---" holds an empty plain
        // scalar, which says no more than an empty text; "~" or a null tag
        // say null, which is no record.
        if (is_empty_plain(root_.node)) return FrontmatterIn{};
        if (root_.node.kind != Kind::MappingStart)
            return std::unexpected(fault_at(
                "invalid type: " + type_name(root_.node.event()) + ", expected struct FrontmatterIn", root_.place));
        auto named = platform::resolve_yaml_aliases(yaml, aliases_);
        if (!named) return std::unexpected(words(named.error()));
        auto node = [&named](Met& met) -> platform::YamlNode& {
            return met.alias ? (*named)[*met.alias] : met.node;
        };
        FrontmatterIn in;
        std::optional<std::string>* fields[] = {&in.name, &in.description, &in.lumora_page_id};
        bool seen[kKeys.size()] = {};
        for (auto& [key, value] : pairs_) {
            const int index = field_of(node(key).text);
            if (index < 0) continue;
            const std::string name(kKeys[static_cast<std::size_t>(index)]);
            if (seen[index]) return std::unexpected(fault_at("duplicate field `" + name + "`", key.place));
            seen[index] = true;
            const YamlEvent shown = node(value).event();
            if (shown.kind != Kind::Scalar)
                return std::unexpected(
                    fault_at("`" + name + "`: invalid type: " + type_name(shown) + ", expected a string", value.place));
            if (platform::is_yaml_null(shown)) continue;
            if (shown.tag == platform::kYamlNullTag)
                return std::unexpected(fault_at(
                    "`" + name + "`: invalid value for the !!null tag: \"" + std::string(shown.text) + "\"", value.place));
            *fields[index] = std::move(node(value).text);
        }
        return in;
    }

private:
    Met root_;
    std::vector<std::pair<Met, Met>> pairs_;
    std::vector<platform::YamlAlias> aliases_;
};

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
    FieldReader reader;
    auto documents = platform::read_yaml_root(yaml, reader);
    if (!documents) return std::unexpected(words(documents.error()));
    if (*documents == 0) return FrontmatterIn{};
    if (*documents > 1) return std::unexpected("the frontmatter holds more than one YAML document");
    return reader.record(yaml);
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
