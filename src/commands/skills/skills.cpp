#include "commands/skills/skills.hpp"

#include <type_traits>
#include <variant>

#include "commands/skills/skill_md.hpp"
#include "output/visible_controls.hpp"

namespace lmr::commands::skills {

Result<projects::OpenedDir> open_skill_directory(const std::filesystem::path& dir) {
    auto opened = projects::OpenedDir::open(dir);
    if (!opened) {
        return fail(CliError::user(output::in_backticks(dir.native()) + " is not a directory.",
                                   "Pass a skill directory containing a SKILL.md file."));
    }
    return std::move(*opened);
}

Result<SkillMd> read_local_skill(const projects::OpenedDir& dir, output::Console& console) {
    auto skill = read_skill_md(dir);
    if (!skill) return fail(std::move(skill.error()));
    if (auto valid = validate_skill_md(*skill, dir, console); !valid) return fail(std::move(valid.error()));
    return skill;
}

Result<void> run_skills_command(const datasources::LookupInputs& inputs, const SkillsCommand& command) {
    return std::visit(
        [&](const auto& args) -> Result<void> {
            using Args = std::decay_t<decltype(args)>;
            if constexpr (std::is_same_v<Args, SkillsCreateArgs>) {
                return create_skill(inputs, args);
            } else if constexpr (std::is_same_v<Args, SkillsUploadArgs>) {
                return upload_skill(inputs, args);
            } else {
                return download_skill(inputs, args);
            }
        },
        command);
}

}  // namespace lmr::commands::skills
