// SKILL.md, the definition file of a skill directory: YAML front matter with
// the skill's name, description and (once tied to a page) page ID, then the
// instructions in Markdown.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/cli_error.hpp"
#include "projects/opened_dir.hpp"

namespace lmr::output {
struct Console;
}

namespace lmr::commands::skills {

inline constexpr std::string_view kSkillFileName = "SKILL.md";
// The published description of the skill format, quoted in hints and help.
inline constexpr std::string_view kSkillFormatUrl = "https://agentskills.io/";

struct SkillMd {
    // As read: not trimmed, never blank.
    std::string name;
    // Empty when absent.
    std::string description;
    std::string body;
    // Absent when absent, null or blank.
    std::optional<std::string> lumora_page_id;
    bool operator==(const SkillMd&) const = default;
};

// Reads `dir`/SKILL.md; checks only what reading needs (the file, the
// front-matter block, its YAML, a name).
Result<SkillMd> read_skill_md(const std::filesystem::path& dir);
// The same in the skill directory opened once.
Result<SkillMd> read_skill_md(const projects::OpenedDir& dir);

// The same on the file's text, for files read elsewhere and for checking
// what is about to be written.
Result<SkillMd> parse_skill_md(std::string_view text);

// The skill rules: name, description and body. A skill directory (opened
// once) whose own name differs from the skill's only gets a warning.
Result<void> validate_skill_md(const SkillMd& skill, const projects::OpenedDir& dir, output::Console& console);

// Records `page_id` as the front matter's last line, dropping any earlier
// page-ID line and leaving every other byte of the file as it was. The file
// is replaced in one step; a failure leaves it untouched.
Result<void> set_skill_page_id(const std::filesystem::path& skill_md_path, std::string_view page_id);
// The same for the SKILL.md of the skill directory opened once.
Result<void> set_skill_page_id(const projects::OpenedDir& dir, std::string_view page_id);

// The text of a new SKILL.md for `skill`.
Result<std::string> render_skill_md(const SkillMd& skill);

}  // namespace lmr::commands::skills
