#include "commands/skills/skills.hpp"

#include <type_traits>
#include <variant>

namespace lmr::commands::skills {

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
