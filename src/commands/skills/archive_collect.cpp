// Which files of a skill directory travel in its archive. One listing per
// directory; each entry's type comes from the listing itself, without a
// further look-up, and links are never followed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "commands/skills/archive.hpp"
#include "commands/skills/skill_md.hpp"
#include "error/report.hpp"
#include "output/sanitize.hpp"

namespace lmr::commands::skills {

namespace fs = std::filesystem;

namespace {

class DirHandle {
public:
    explicit DirHandle(DIR* dir) : dir_(dir) {}
    ~DirHandle() {
        if (dir_) ::closedir(dir_);
    }
    DirHandle(const DirHandle&) = delete;
    DirHandle& operator=(const DirHandle&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

enum class EntryType { Directory, Link, Other };

EntryType type_of(DIR* dir, const dirent& entry) {
    switch (entry.d_type) {
        case DT_DIR: return EntryType::Directory;
        case DT_LNK: return EntryType::Link;
        case DT_UNKNOWN: break;
        default: return EntryType::Other;
    }
    // Only file systems that leave the type out of their listings pay for a look-up.
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryType::Other;
    if (S_ISDIR(st.st_mode)) return EntryType::Directory;
    if (S_ISLNK(st.st_mode)) return EntryType::Link;
    return EntryType::Other;
}

struct Walk {
    output::Console& console;
    std::vector<SkillFile> files;

    Result<void> directory(const fs::path& path, const std::string& prefix, bool top) {
        DirHandle dir(::opendir(path.c_str()));
        if (!dir.get()) return fail(CliError::io("Failed to read " + path.string(), Cause::from_errno(errno)));
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(dir.get());
            if (!entry) {
                if (errno != 0) return fail(CliError::io("Failed to read " + path.string(), Cause::from_errno(errno)));
                return {};
            }
            std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (name.starts_with(".")) continue;
            std::string archive_name = top ? std::string(name) : prefix + "/" + std::string(name);
            if (!is_valid_utf8(name)) {
                // The upload replaces the whole archive, so a file left out
                // here disappears from the page: say so.
                print_warning(console, output::sanitize_for_terminal("Skipping `" + to_utf8_lossy(archive_name) +
                                                                     "`: its name is not valid UTF-8."));
                continue;
            }
            if (top && (name == kSkillArchiveName || ascii_lower(name) == ascii_lower(kSkillFileName))) continue;
            switch (type_of(dir.get(), *entry)) {
                case EntryType::Link:
                    print_warning(console, output::sanitize_for_terminal("Skipping `" + archive_name +
                                                                         "`: symlinks are not uploaded."));
                    break;
                case EntryType::Directory:
                    if (auto walked = directory(path / name, archive_name, false); !walked) return walked;
                    break;
                case EntryType::Other: files.push_back({path / name, std::move(archive_name)}); break;
            }
        }
    }
};

}  // namespace

Result<std::vector<SkillFile>> collect_skill_files(const fs::path& dir, output::Console& console) {
    Walk walk{console, {}};
    if (auto walked = walk.directory(dir, "", true); !walked) return fail(std::move(walked.error()));
    std::sort(walk.files.begin(), walk.files.end(),
              [](const SkillFile& a, const SkillFile& b) { return a.archive_name < b.archive_name; });
    return std::move(walk.files);
}

}  // namespace lmr::commands::skills
