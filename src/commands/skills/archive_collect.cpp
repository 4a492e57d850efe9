// Which files of a skill directory travel in its archive. One listing per
// directory, read from a descriptor of it; each entry's type comes from the
// listing itself, without a further look-up, and links are never followed:
// a subdirectory is opened below the descriptor of its parent, never by a
// path that a link put in its place could lead elsewhere.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "commands/skills/archive.hpp"
#include "commands/skills/skill_md.hpp"
#include "error/report.hpp"
#include "output/sanitize.hpp"
#include "output/visible_controls.hpp"
#include "platform/dir_stream.hpp"
#include "projects/safe_fs.hpp"

namespace lmr::commands::skills {

namespace fs = std::filesystem;

namespace {

using platform::DirStream;

struct Walk {
    output::Console& console;
    std::vector<SkillFile> files;

    // `opened` is `path` opened as a directory, or why it could not be.
    Result<void> directory(Step<platform::UniqueFd> opened, const fs::path& path, const std::string& prefix, bool top) {
        auto failure = [&](Cause cause) { return fail(CliError::io("Failed to read " + output::shown_path(path), std::move(cause))); };
        if (!opened) return failure(std::move(opened.error()));
        auto listing = DirStream::open(std::move(*opened));
        if (!listing) return failure(std::move(listing.error()));
        for (;;) {
            auto entry = listing->next();
            if (!entry) return failure(std::move(entry.error()));
            if (!*entry) return {};
            const std::string_view name = (*entry)->name;
            if (name.starts_with(".")) continue;
            std::string archive_name = top ? std::string(name) : prefix + "/" + std::string(name);
            if (!is_valid_utf8(name)) {
                // The upload replaces the whole archive, so a file left out
                // here disappears from the page: say so.
                print_warning(console, "Skipping " + output::in_backticks(archive_name) + ": its name is not valid UTF-8.");
                continue;
            }
            if (top && (name == kSkillArchiveName || ascii_lower(name) == ascii_lower(kSkillFileName))) continue;
            switch ((*entry)->type) {
                case DirStream::Type::Link:
                    print_warning(console, "Skipping " + output::in_backticks(archive_name) + ": symlinks are not uploaded.");
                    break;
                case DirStream::Type::Directory: {
                    // A directory turned into a link since the listing is not entered.
                    const std::string child(name);
                    auto sub = projects::open_subdirectory(listing->fd(), child);
                    if (auto walked = directory(std::move(sub), path / child, archive_name, false); !walked) return walked;
                    break;
                }
                case DirStream::Type::Other: files.push_back({path / name, std::move(archive_name)}); break;
            }
        }
    }
};

}  // namespace

namespace {

// The files below the directory `opened` is (named `dir`), sorted.
Result<std::vector<SkillFile>> collect(Step<platform::UniqueFd> opened, const fs::path& dir, output::Console& console) {
    Walk walk{console, {}};
    if (auto walked = walk.directory(std::move(opened), dir, "", true); !walked) return fail(std::move(walked.error()));
    std::sort(walk.files.begin(), walk.files.end(),
              [](const SkillFile& a, const SkillFile& b) { return a.archive_name < b.archive_name; });
    return std::move(walk.files);
}

}  // namespace

Result<std::vector<SkillFile>> collect_skill_files(const fs::path& dir, output::Console& console) {
    // The skill directory itself is the one the user named: a link to it is followed.
    return collect(projects::open_directory(dir.string()), dir, console);
}

Result<std::vector<SkillFile>> collect_skill_files(const projects::OpenedDir& dir, output::Console& console) {
    // Listed through a descriptor of its own, opened from the one held.
    platform::UniqueFd listing(::openat(dir.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Step<platform::UniqueFd> opened = listing.valid() ? Step<platform::UniqueFd>(std::move(listing))
                                                      : std::unexpected(Cause::from_errno(errno));
    return collect(std::move(opened), dir.path, console);
}

}  // namespace lmr::commands::skills
