// The skill archive: every file of a skill directory except SKILL.md,
// packed into one zip attached to the skill's page, and unpacked again on
// download.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error/cli_error.hpp"
#include "projects/opened_dir.hpp"

namespace lmr::output {
struct Console;
}

namespace lmr::commands::skills {

// The archive's file name, its upload name and the page attachment's name.
inline constexpr std::string_view kSkillArchiveName = "skill-files.zip";

struct SkillFile {
    std::filesystem::path source_path;
    // Relative to the skill directory, components joined by "/".
    std::string archive_name;
    bool operator==(const SkillFile&) const = default;
};

// The files that go into the archive, sorted by the bytes of their names.
// Hidden entries, links and (at the top) SKILL.md and an earlier archive are
// left out; links and names that are not UTF-8 get a warning.
Result<std::vector<SkillFile>> collect_skill_files(const std::filesystem::path& dir, output::Console& console);
// The same in the skill directory opened once: walked down from its descriptor.
Result<std::vector<SkillFile>> collect_skill_files(const projects::OpenedDir& dir, output::Console& console);

// Writes the archive of `files`, collected from the skill directory `dir`,
// at `zip_path` (created or truncated). Each file is opened by its archive
// name below `dir` without following a link on the way: a file that a link
// now stands in the path of fails to open, as does one that is not a
// regular file (a FIFO, a socket, a device), which is refused unread.
Result<void> pack_skill_zip(const std::filesystem::path& dir, const std::vector<SkillFile>& files,
                            const std::filesystem::path& zip_path);
// The same with each file opened down from the descriptor of the skill
// directory opened once.
Result<void> pack_skill_zip(const projects::OpenedDir& dir, const std::vector<SkillFile>& files,
                            const std::filesystem::path& zip_path);

// Extracts the archive into `destination`, creating only directories and
// regular files below it and never replacing anything already there. An
// archive of more than `max_entries` entries, or whose entries state more
// than `max_bytes` together, is refused before anything is written.
Result<void> read_skill_zip(const std::filesystem::path& zip_path, const std::filesystem::path& destination,
                            output::Console& console, std::uint64_t max_bytes, std::uint64_t max_entries);

}  // namespace lmr::commands::skills
