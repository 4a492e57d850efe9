// Unpacking a skill archive. Only directories and regular files are made,
// each below the destination: every directory is opened relative to its
// parent without following links, and every file is created new (a name
// that exists, even as a dangling link, is never written through). Stored
// modes, times and link types are not applied, so a stored link becomes a
// file holding its target's text. The reader never hands out more than an
// entry states, so the stated sizes bound what is written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "base/ascii.hpp"
#include "commands/skills/archive.hpp"
#include "commands/skills/skill_md.hpp"
#include "commands/skills/zip_names.hpp"
#include "error/report.hpp"
#include "output/sanitize.hpp"
#include "output/visible_controls.hpp"
#include "platform/unique_fd.hpp"
#include "platform/zip_reader.hpp"
#include "projects/archive_kind.hpp"

namespace lmr::commands::skills {

namespace fs = std::filesystem;

namespace {

// Opens (creating where missing) the directories `components[0, count)`
// below `base`, never through a link.
Step<platform::UniqueFd> open_dirs(int base, const std::vector<std::string>& components, std::size_t count) {
    // Works on a duplicate, so the caller keeps `base` open for the next entry while this one is
    // replaced level by level. With a `count` of 0 the loop does not run and the duplicate of
    // `base` is the result.
    platform::UniqueFd current(::dup(base));
    if (current.get() < 0) return std::unexpected(Cause::from_errno(errno));
    for (std::size_t i = 0; i < count; ++i) {
        const char* name = components[i].c_str();
        // EEXIST is accepted because earlier entries may have made the same directory. It does not
        // say what exists, so the open below decides: a regular file or a link under that name
        // fails there. For "a/b", `a` is made and opened below the base, then `b` is made and
        // opened below `a`.
        if (::mkdirat(current.get(), name, 0755) != 0 && errno != EEXIST) return std::unexpected(Cause::from_errno(errno));
        platform::UniqueFd next(::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) return std::unexpected(Cause::from_errno(errno));
        current = std::move(next);
    }
    return current;
}

// The path is for messages and the `lstat` check; files and directories are created through
// descriptors instead. A `count` one below the size gives the parent.
fs::path joined(const fs::path& base, const std::vector<std::string>& components, std::size_t count) {
    fs::path out = base;
    for (std::size_t i = 0; i < count; ++i) out /= components[i];
    return out;
}

// Messages quote entry names taken from the archive, so the whole text is sanitized before it
// reaches the terminal.
void warn(output::Console& console, const std::string& message) {
    print_warning(console, output::sanitize_for_terminal(message));
}

Result<void> check_limits(const std::vector<platform::ZipEntryInfo>& entries, std::uint64_t max_bytes,
                          std::uint64_t max_entries) {
    if (entries.size() > max_entries) return fail(projects::entry_limit_error(projects::ArchiveKind::Skill, max_entries));
    std::uint64_t total = 0;
    for (const auto& entry : entries) {
        // The sum must not wrap, or huge stated sizes could come out below the limit. With a limit
        // of 100, sizes 60 and 40 pass at exactly 100, while 60 and 50 are refused at the second
        // entry.
        total = projects::saturating_add(total, entry.size);
        if (total > max_bytes) return fail(projects::extraction_limit_error(projects::ArchiveKind::Skill, max_bytes));
    }
    return {};
}

}  // namespace

// Checks the whole directory listing against the limits first, then handles entries in the order
// listed. An entry with an unusable name or a taken target is skipped with a warning; a read,
// create or write error ends the extraction, and the entries already written stay in place.
Result<void> read_skill_zip(const fs::path& zip_path, const fs::path& destination, output::Console& console,
                            std::uint64_t max_bytes, std::uint64_t max_entries) {
    auto reader = platform::ZipReader::open(zip_path);
    if (!reader) return fail(CliError::io("Failed to open " + zip_path.string(), std::move(reader.error())));
    auto process_error = [&](const Cause& cause) {
        return fail(CliError::user_message("Failed to process " + zip_path.string() + ": " + cause.text()));
    };
    auto entries = reader->read_directory();
    if (!entries) return process_error(entries.error());
    if (auto within = check_limits(*entries, max_bytes, max_entries); !within) return within;
    // The destination must already exist, since nothing here creates it. It may itself be a link,
    // as O_NOFOLLOW is left out; the rule against links starts with the names below it.
    platform::UniqueFd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) return fail(CliError::io("Failed to create " + output::shown_path(destination), Cause::from_errno(errno)));

    for (const platform::ZipEntryInfo& entry : *entries) {
        // Opened before the name is looked at, so an entry that cannot be opened ends the
        // extraction even if its name would have been skipped.
        auto data = reader->open_entry(entry);
        if (!data) return process_error(data.error());
        std::string name = decode_zip_name(entry.raw_name);
        auto components = safe_zip_path(name);
        if (!components) {
            warn(console, "Skipping archive entry `" + name + "`: its path is unsafe.");
            continue;
        }
        // Only the top level is guarded: "skill.md" is skipped in any mix of case, because some
        // file systems treat it as the same file, while "docs/SKILL.md" has two components and is
        // extracted.
        if (components->size() == 1 && ascii_lower(components->front()) == ascii_lower(kSkillFileName)) {
            warn(console, "Skipping archive entry `" + name + "`: it would overwrite " + std::string(kSkillFileName) + ".");
            continue;
        }
        fs::path target = joined(destination, *components, components->size());
        // A trailing slash or backslash in the raw name marks a directory: "docs/" is one, "docs"
        // is a file. The test for an empty name must stay first, as `back()` on an empty string is
        // undefined.
        bool is_directory = !entry.raw_name.empty() && (entry.raw_name.back() == '/' || entry.raw_name.back() == '\\');
        if (is_directory) {
            if (auto made = open_dirs(root.get(), *components, components->size()); !made) {
                return fail(CliError::io("Failed to create " + output::shown_path(target), std::move(made.error())));
            }
            continue;
        }
        struct stat st {};
        // `lstat` sees a dangling link as present too, so that case gets a warning instead of an
        // error. This is only the polite check; a name that appears after it is still caught by
        // O_EXCL below, as a failure.
        if (::lstat(target.c_str(), &st) == 0) {
            warn(console, "Skipping archive entry `" + name + "`: " + output::in_backticks(target.native()) +
                              " was already written by another attachment.");
            continue;
        }
        // Opens every component but the last. For "bin/run.sh" that is `bin`; for "run.sh" the
        // count is 0 and the parent is the destination itself. The subtraction needs at least one
        // component.
        auto parent = open_dirs(root.get(), *components, components->size() - 1);
        if (!parent) {
            return fail(CliError::io("Failed to create " + output::shown_path(joined(destination, *components, components->size() - 1)),
                                     std::move(parent.error())));
        }
        platform::UniqueFd file(::openat(parent->get(), components->back().c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (file.get() < 0) return fail(CliError::io("Failed to write " + target.string(), Cause::from_errno(errno)));
        auto copied = reader->read_entry(*data, [&](std::string_view bytes) { return platform::write_all(file.get(), bytes); });
        if (!copied) return fail(CliError::io("Failed to write " + target.string(), std::move(copied.error())));
        // A write error may surface only at close, so the entry counts as extracted only after
        // this succeeds.
        if (file.close() != 0) {
            return fail(CliError::io("Failed to write " + target.string(), Cause::from_errno(errno)));
        }
    }
    return {};
}

}  // namespace lmr::commands::skills
