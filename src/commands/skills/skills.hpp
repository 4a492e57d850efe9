// `lmr skills create`, `upload` and `download`: the handlers the command
// tree runs, and the staged install of a downloaded skill.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/datasources/resolution.hpp"
#include "commands/skills/grammar.hpp"
#include "commands/skills/skill_md.hpp"
#include "error/cli_error.hpp"
#include "platform/temp_dir.hpp"
#include "projects/opened_dir.hpp"

namespace lmr::commands::skills {

Result<void> create_skill(const datasources::LookupInputs& inputs, const SkillsCreateArgs& args);
Result<void> upload_skill(const datasources::LookupInputs& inputs, const SkillsUploadArgs& args);
Result<void> download_skill(const datasources::LookupInputs& inputs, const SkillsDownloadArgs& args);

Result<void> run_skills_command(const datasources::LookupInputs& inputs, const SkillsCommand& command);

// The skill directory `dir` (links followed), opened once: everything the
// command reads or writes in it after that goes through the descriptor.
// "`<dir>` is not a directory." when it is none.
Result<projects::OpenedDir> open_skill_directory(const std::filesystem::path& dir);

// The SKILL.md of the opened skill directory, read and checked against the
// skill rules; nothing is sent for a skill that breaks one.
Result<SkillMd> read_local_skill(const projects::OpenedDir& dir, output::Console& console);

// The local name of a page attachment: its last "/" or "\" component; none
// for an empty name, a dot name or SKILL.md in any letter case.
std::optional<std::string> attachment_file_name(std::string_view name);

// "`<target>` already exists." with the --force hint.
CliError skill_exists_error(const std::filesystem::path& target);

// Moves the complete `staging` directory to `target`. An existing target is
// refused without `force`, else moved aside into a backup beside it first
// and put back when the move fails. A target that appears meanwhile, even an
// empty directory, is never replaced silently. `staging` is removed on every
// failure.
Result<void> install_skill_directory(platform::TempDirectory staging, const std::filesystem::path& target, bool force);

}  // namespace lmr::commands::skills
