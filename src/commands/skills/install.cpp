// Putting a downloaded skill in place: one rename of the complete staging
// directory, after moving an existing copy aside when asked to replace it.
// Renames never replace what they find: a target that appeared meanwhile,
// even an empty directory or a dangling link, fails the move rather than
// being silently swapped out.
#include <sys/stat.h>

#include <cerrno>

#include "base/ascii.hpp"
#include "commands/skills/skill_md.hpp"
#include "commands/skills/skills.hpp"
#include "output/visible_controls.hpp"
#include "platform/rename.hpp"

namespace lmr::commands::skills {

namespace fs = std::filesystem;

namespace {

bool exists_following_links(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::optional<std::string> attachment_file_name(std::string_view name) {
    std::string text(name);
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    std::size_t slash = text.rfind('/');
    if (slash != std::string::npos) text.erase(0, slash + 1);
    if (text.empty() || text == "." || text == ".." || ascii_lower(text) == ascii_lower(kSkillFileName)) {
        return std::nullopt;
    }
    return text;
}

CliError skill_exists_error(const fs::path& target) {
    return CliError::user(output::in_backticks(target.native()) + " already exists.",
                          "Pass --force to replace the existing skill directory.");
}

Result<void> install_skill_directory(platform::TempDirectory staging, const fs::path& target, bool force) {
    std::optional<platform::TempDirectory> backup;
    fs::path previous;
    if (exists_following_links(target)) {
        if (!force) return fail(skill_exists_error(target));
        fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
        auto made = platform::TempDirectory::create_in(parent, ".lmr-skill-backup-");
        if (!made) {
            return fail(
                CliError::io("Failed to create a backup directory in " + output::shown_path(parent), std::move(made.error())));
        }
        backup.emplace(std::move(*made));
        // From the move aside until the new copy is in place, the backup
        // holds the only copy of the skill: a signal must not remove it.
        backup->keep_if_killed();
        previous = backup->path() / "previous";
        if (int err = platform::rename_no_replace(target, previous); err != 0) {
            return fail(CliError::io("Failed to move " + output::shown_path(target) + " aside", Cause::from_errno(err)));
        }
    }

    int err = platform::rename_no_replace(staging.path(), target);
    if (err == 0) {
        staging.release();
        return {};
    }
    // A name taken though its metadata could not be read (a dangling link),
    // or taken since the look above, fails the move like any other cause;
    // the refusal that suggests --force belongs to the look alone.
    std::string message = "Failed to move the downloaded skill into " + output::shown_path(target);
    if (backup) {
        if (platform::rename_no_replace(previous, target) != 0) {
            backup->release();
            message += "; the previous copy is preserved at " + output::shown_path(previous);
        }
    }
    return fail(CliError::io(std::move(message), Cause::from_errno(err)));
}

}  // namespace lmr::commands::skills
