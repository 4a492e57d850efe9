#include "commands/skills/skill_md.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "base/utf8.hpp"
#include "commands/skills/frontmatter.hpp"
#include "error/report.hpp"
#include "output/sanitize.hpp"
#include "output/visible_controls.hpp"
#include "platform/atomic_file.hpp"

namespace lmr::commands::skills {

namespace fs = std::filesystem;

namespace {

std::string name_hint() {
    return "Skill names must be 1-64 characters of lowercase letters, digits, and hyphens, without leading, trailing, or "
           "consecutive hyphens (" +
           std::string(kSkillFormatUrl) + ").";
}

CliError name_error(std::string message) { return CliError::user(std::move(message), name_hint()); }

bool is_blank(std::string_view text) { return trim_whitespace(text).empty(); }

Result<FrontmatterIn> read_frontmatter(std::string_view yaml) {
    auto in = read_frontmatter_yaml(yaml);
    if (!in) {
        return fail(CliError::user("Failed to parse SKILL.md frontmatter as YAML: " + in.error(),
                                   "The frontmatter must be a YAML mapping with `name` and `description` keys."));
    }
    return std::move(*in);
}

// The text of the file `name` below the directory open as `dir`, named
// `path` in messages.
Result<std::string> read_text(int dir, const fs::path& name, const fs::path& path) {
    auto text = platform::read_file_if_exists_at(dir, name);
    if (!text) return fail(CliError::io("Failed to read " + output::shown_path(path), std::move(text.error())));
    if (!*text) return fail(CliError::io("Failed to read " + output::shown_path(path), Cause::from_errno(ENOENT)));
    if (!is_valid_utf8(**text)) {
        return fail(CliError::io("Failed to read " + output::shown_path(path), Cause("stream did not contain valid UTF-8")));
    }
    return std::move(**text);
}

CliError no_skill_md(const fs::path& dir) {
    return CliError::user("No SKILL.md found in " + output::in_backticks(dir.native()) + ".",
                          "A skill directory must contain a SKILL.md file. See " + std::string(kSkillFormatUrl) + ".");
}

// SKILL.md rewritten with `page_id` recorded: `name` below the directory
// open as `dir` is the file, `skill_md_path` names it in messages.
Result<void> record_page_id(int dir, const fs::path& name, const fs::path& skill_md_path, std::string_view page_id);

// Checks that a rewritten file reads back with the same name and
// description and with `page_id`: an ID the service hands out could
// otherwise break the block.
bool reads_back(std::string_view text, const FrontmatterIn& before, std::string_view page_id) {
    auto parts = split_frontmatter(text);
    if (!parts) return false;
    auto after = read_frontmatter_yaml(parts->yaml);
    return after && after->name == before.name && after->description == before.description &&
           after->lumora_page_id == std::optional<std::string>(page_id);
}

}  // namespace

Result<SkillMd> parse_skill_md(std::string_view text) {
    auto parts = split_frontmatter(text);
    if (!parts) return fail(std::move(parts.error()));
    auto in = read_frontmatter(parts->yaml);
    if (!in) return fail(std::move(in.error()));
    if (!in->name || is_blank(*in->name)) {
        return fail(CliError::user("SKILL.md frontmatter is missing a `name`.",
                                   "Add `name: <skill-name>` (lowercase letters, digits, and hyphens)."));
    }
    std::string_view body = parts->rest;
    std::size_t line_end = body.find('\n');
    body.remove_prefix(line_end == std::string_view::npos ? body.size() : line_end + 1);
    if (body.starts_with("\r\n")) {
        body.remove_prefix(2);
    } else if (body.starts_with("\n")) {
        body.remove_prefix(1);
    }
    SkillMd skill;
    skill.name = std::move(*in->name);
    skill.description = std::move(in->description).value_or("");
    skill.body = std::string(body);
    if (in->lumora_page_id && !is_blank(*in->lumora_page_id)) skill.lumora_page_id = std::move(in->lumora_page_id);
    return skill;
}

Result<SkillMd> read_skill_md(const fs::path& dir) {
    auto opened = projects::OpenedDir::open(dir);
    if (!opened) return fail(no_skill_md(dir));
    return read_skill_md(*opened);
}

Result<SkillMd> read_skill_md(const projects::OpenedDir& dir) {
    const std::string name(kSkillFileName);
    struct stat st {};
    if (::fstatat(dir.fd.get(), name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return fail(no_skill_md(dir.path));
    auto text = read_text(dir.fd.get(), name, dir.path / name);
    if (!text) return fail(std::move(text.error()));
    return parse_skill_md(*text);
}

Result<void> validate_skill_md(const SkillMd& skill, const projects::OpenedDir& dir, output::Console& console) {
    const std::string& name = skill.name;
    std::size_t length = utf8_char_count(name);
    if (length < 1 || length > 64) {
        return fail(name_error("Skill name `" + name + "` must be 1-64 characters, but is " + std::to_string(length) +
                               " characters."));
    }
    for (std::size_t pos = 0; pos < name.size();) {
        Utf8Char ch = decode_utf8(name, pos);
        char c = name[pos];
        bool allowed = ch.length == 1 && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
        if (!allowed) {
            return fail(name_error("Skill name `" + name + "` contains `" + name.substr(pos, ch.length) +
                                   "`, which is not allowed."));
        }
        pos += ch.length;
    }
    if (name.front() == '-' || name.back() == '-') {
        return fail(name_error("Skill name `" + name + "` must not start or end with a hyphen."));
    }
    if (name.find("--") != std::string::npos) {
        return fail(name_error("Skill name `" + name + "` must not contain consecutive hyphens."));
    }
    if (is_blank(skill.description)) {
        return fail(CliError::user("Skill description is empty.",
                                   "Add a non-empty `description:` to the SKILL.md frontmatter describing what the skill "
                                   "does and when to use it (" +
                                       std::string(kSkillFormatUrl) + ")."));
    }
    std::size_t description_length = utf8_char_count(skill.description);
    if (description_length > 1024) {
        return fail(CliError::user("Skill description is " + std::to_string(description_length) +
                                       " characters, but the maximum is 1024.",
                                   "Shorten the `description:` in the SKILL.md frontmatter (" +
                                       std::string(kSkillFormatUrl) + ")."));
    }
    if (is_blank(skill.body)) {
        return fail(CliError::user("SKILL.md has no content below the frontmatter.",
                                   "Add the skill instructions after the closing `---` line."));
    }
    if (auto own_name = dir.own_name()) {
        if (to_utf8_lossy(*own_name) != name) {
            // The name was checked above: only the directory's can hold a control.
            print_warning(console, "Directory " + output::in_backticks(*own_name) +
                                       " does not match the skill name `" + name +
                                       "`; the agentskills spec expects them to match.");
        }
    }
    return {};
}

Result<void> set_skill_page_id(const fs::path& skill_md_path, std::string_view page_id) {
    return record_page_id(AT_FDCWD, skill_md_path, skill_md_path, page_id);
}

Result<void> set_skill_page_id(const projects::OpenedDir& dir, std::string_view page_id) {
    const std::string name(kSkillFileName);
    return record_page_id(dir.fd.get(), name, dir.path / name, page_id);
}

namespace {

Result<void> record_page_id(int dir, const fs::path& name, const fs::path& skill_md_path, std::string_view page_id) {
    auto text = read_text(dir, name, skill_md_path);
    if (!text) return fail(std::move(text.error()));
    auto parts = split_frontmatter(*text);
    if (!parts) return fail(std::move(parts.error()));
    // What the file says now, to compare the rewrite with. A block that does
    // not read as YAML cannot be checked; it is rewritten as it is.
    auto before = read_frontmatter_yaml(parts->yaml);

    std::string kept;
    std::string_view yaml = parts->yaml;
    while (!yaml.empty()) {
        std::size_t end = yaml.find('\n');
        std::size_t next = end == std::string_view::npos ? yaml.size() : end + 1;
        std::string_view line = yaml.substr(0, next);
        if (!is_page_id_line(line)) kept += line;
        yaml.remove_prefix(next);
    }
    if (!kept.empty() && kept.back() != '\n') kept += '\n';

    std::string updated = std::string(parts->opening) + kept + page_id_line(page_id) + std::string(parts->rest);
    // Nothing has been written yet, so the message says why the file was
    // kept rather than that writing it failed.
    if (before && !reads_back(updated, *before, page_id)) {
        return fail(CliError::message_only("the page ID would not read back from the rewritten frontmatter, so " +
                                           output::shown_path(skill_md_path) + " was left unchanged"));
    }

    // The replacement keeps the rights of the file it replaces.
    auto written = platform::replace_file_atomic_at(dir, name, updated);
    if (!written) {
        if (written.error().stage == platform::CreateError::Stage::Create) {
            return fail(CliError::io("Failed to create a temporary file next to " + output::shown_path(skill_md_path),
                                     std::move(written.error().cause)));
        }
        return fail(CliError::io("Failed to write " + output::shown_path(skill_md_path), std::move(written.error().cause)));
    }
    return {};
}

}  // namespace

Result<std::string> render_skill_md(const SkillMd& skill) {
    auto yaml = write_frontmatter_yaml({skill.name, skill.description, skill.lumora_page_id});
    auto serialize_failed = [](std::string detail) {
        return fail(CliError::user("Failed to serialize SKILL.md frontmatter: " + detail,
                                   "Check the skill name and description for unusual characters."));
    };
    if (!yaml) return serialize_failed(yaml.error());
    // The writer quotes whatever could read back differently; checking the
    // read-back keeps that promise whatever the values hold.
    FrontmatterIn expected{skill.name, skill.description, skill.lumora_page_id};
    auto back = read_frontmatter_yaml(*yaml);
    if (!back || *back != expected) return serialize_failed("the values do not read back unchanged");

    std::string_view body = skill.body;
    while (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    std::string text = "---\n" + *yaml + "---\n";
    if (!body.empty()) {
        text += "\n";
        text += body;
        text += "\n";
    }
    return text;
}

}  // namespace lmr::commands::skills
