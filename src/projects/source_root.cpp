#include "projects/source_root.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <system_error>
#include <vector>

#include "base/utf8.hpp"
#include "output/visible_controls.hpp"
#include "platform/read_link.hpp"
#include "projects/source_files.hpp"

namespace lmr::projects {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kChanged = "the project changed while it was packed";
}  // namespace

Result<SourceRoot> SourceRoot::open(OpenedDir project) {
    auto failure = [&](Cause cause) {
        return CliError::io("Failed to resolve project directory " + output::shown_path(project.path), std::move(cause));
    };
    // The canonical path is a name for what lies below the descriptor; it
    // must name the directory opened, as it does unless the project moved
    // between the two.
    std::error_code ec;
    fs::path canonical = fs::canonical(project.path, ec);
    if (ec) return fail(failure(Cause(ec.message())));
    if (!names_directory(canonical.c_str(), project.fd.get())) return fail(failure(Cause(std::string(kChanged))));
    return SourceRoot{project.path.native(), std::move(canonical).native(), std::move(project.fd), project.current};
}

Result<SourceRoot> SourceRoot::open(const fs::path& dir) {
    auto project = OpenedDir::open(dir);
    if (!project)
        return fail(CliError::io("Failed to resolve project directory " + output::shown_path(dir),
                                 std::move(project.error())));
    return open(std::move(*project));
}

Result<void> SourceRoot::confirm() const {
    if (!current || names_directory(".", fd.get())) return {};
    return fail(CliError::io("Failed to resolve project directory " + output::shown_path(dir), Cause(std::string(kChanged))));
}

std::string_view SourceRoot::relative(std::string_view canonical_path) const {
    if (canonical_path.size() <= canonical.size()) return "";
    canonical_path.remove_prefix(canonical.size());
    if (canonical_path.starts_with('/')) canonical_path.remove_prefix(1);
    return canonical_path;
}

namespace {

// No root, no ".." anywhere, no "." first: the entry cannot name anything
// outside the project without a link.
bool is_safe_entry(std::string_view entry) {
    bool first = true;
    bool safe = !entry.empty() && !entry.starts_with('/');
    for (std::string_view rest = entry; safe && !rest.empty();) {
        std::size_t slash = rest.find('/');
        std::string_view name = rest.substr(0, slash);
        if (name == ".." || (first && name == ".")) safe = false;
        if (!name.empty()) first = false;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return safe;
}

// Names only: no empty or "." component, no trailing separator. Such an
// entry's canonical path is its directory's and its last name whenever the
// entry itself is not a link.
bool is_plain_entry(std::string_view entry) {
    for (std::string_view rest = entry;;) {
        std::size_t slash = rest.find('/');
        std::string_view name = rest.substr(0, slash);
        if (name.empty() || name == ".") return false;
        if (slash == std::string_view::npos) return true;
        rest.remove_prefix(slash + 1);
    }
}

struct SplitEntry {
    std::string_view parent;  // "" at the top of the project
    std::string_view name;
};

SplitEntry split_entry(std::string_view entry) {
    std::size_t slash = entry.rfind('/');
    if (slash == std::string_view::npos) return {"", entry};
    return {entry.substr(0, slash), entry.substr(slash + 1)};
}

// is_within_directory for canonical paths, which are alike component by
// component exactly when they are alike as text.
bool is_within_canonical(const std::string& path, const std::string& root) {
    if (!path.starts_with(root)) return false;
    return path.size() == root.size() || root.ends_with('/') || path[root.size()] == '/';
}

// The opened file with its status.
Step<OpenedSource> with_status(Fd fd) {
    OpenedSource opened{std::move(fd), {}};
    if (::fstat(opened.fd.get(), &opened.status) != 0) return std::unexpected(Cause::from_errno(errno));
    return opened;
}

}  // namespace

namespace {

// What the kernel lets one path resolution follow.
constexpr int kMaxLinks = 40;

// The names of `path` put before those still to be resolved, in order.
void put_first(std::deque<std::string>& pending, std::string_view path) {
    std::vector<std::string> names;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        names.emplace_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    pending.insert(pending.begin(), names.begin(), names.end());
}

// The directory part of a canonical path ("/" for a path at the root).
std::string parent_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string_view::npos ? "/" : std::string(path.substr(0, slash));
}

}  // namespace

std::expected<SourceResolver::Followed, int> SourceResolver::follow(std::string_view entry) const {
    struct Dir {
        std::string name;
        Fd fd;
    };
    std::vector<Dir> dirs;  // below the root, outermost first
    std::deque<std::string> pending;
    put_first(pending, entry);
    auto reached = [&] {
        std::string path = root_.canonical;
        for (const Dir& dir : dirs) path = joined_text(path, dir.name);
        return path;
    };
    // Out of the project: `from`, then what is left, resolved by name.
    auto by_name = [&](std::string from) -> std::expected<Followed, int> {
        for (const std::string& name : pending) from = joined_text(from, name);
        std::error_code ec;
        fs::path canonical = fs::canonical(from, ec);
        if (ec) return std::unexpected(ec.value());
        Followed followed{std::move(canonical).native(), {}};
        if (::stat(followed.path.c_str(), &followed.status) != 0) return std::unexpected(errno);
        return followed;
    };
    int links = 0;
    struct stat st {};
    while (!pending.empty()) {
        std::string name = std::move(pending.front());
        pending.pop_front();
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (dirs.empty()) return by_name(parent_of(root_.canonical));
            dirs.pop_back();
            continue;
        }
        const int at = dirs.empty() ? root_.fd.get() : dirs.back().fd.get();
        if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
        if (S_ISLNK(st.st_mode)) {
            if (++links > kMaxLinks) return std::unexpected(ELOOP);
            auto target = platform::read_link_at(at, name.c_str());
            if (!target) return std::unexpected(target.error());
            if (target->starts_with('/')) {
                if (!is_within_canonical(*target, root_.canonical)) return by_name(std::move(*target));
                dirs.clear();
                put_first(pending, std::string_view(*target).substr(root_.canonical.size()));
            } else {
                put_first(pending, *target);
            }
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            // Only a directory can have names below it.
            if (!pending.empty()) return std::unexpected(ENOTDIR);
            return Followed{joined_text(reached(), name), st};
        }
        Fd fd(::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid()) return std::unexpected(errno);
        dirs.push_back(Dir{std::move(name), std::move(fd)});
    }
    if (::fstat(dirs.empty() ? root_.fd.get() : dirs.back().fd.get(), &st) != 0) return std::unexpected(errno);
    return Followed{reached(), st};
}

std::expected<std::string, int> SourceResolver::locate(std::string_view path) const {
    std::string relative(path);
    if (path.starts_with('/')) {
        if (!is_within_canonical(relative, root_.canonical)) {
            std::error_code ec;
            fs::path canonical = fs::canonical(relative, ec);
            if (ec) return std::unexpected(ec.value());
            return std::move(canonical).native();
        }
        relative.erase(0, root_.canonical.size());
    }
    auto followed = follow(relative);
    if (!followed) return std::unexpected(followed.error());
    return std::move(followed->path);
}

// The canonical path of the plain entry `key` as a directory, from its
// parent's; nothing when a look does not show a directory or a link that
// resolves (the caller then takes the long way, which names the failure).
const std::string* SourceResolver::known_directory(std::string_view key) {
    if (key.empty()) return &root_.canonical;
    const std::string text(key);
    if (auto found = directories_.find(text); found != directories_.end()) return &found->second;
    const SplitEntry split = split_entry(key);
    const std::string* parent = known_directory(split.parent);
    if (!parent) return nullptr;
    struct stat st {};
    if (::fstatat(root_.fd.get(), text.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return nullptr;
    std::string resolved;
    if (S_ISDIR(st.st_mode)) {
        resolved = joined_text(*parent, split.name);
    } else if (S_ISLNK(st.st_mode)) {
        auto followed = follow(text);
        if (!followed) return nullptr;
        resolved = std::move(followed->path);
    } else {
        return nullptr;
    }
    return &directories_.emplace(text, std::move(resolved)).first->second;
}

Result<ResolvedSource> SourceResolver::resolve(std::string_view entry, const struct stat* entry_lstat) {
    if (!is_safe_entry(entry)) return fail(CliError::user("Unsafe source file path.", "Deploy files within the project directory."));
    ResolvedSource resolved;
    bool found = false;
    struct stat st {};
    if (entry_lstat) st = *entry_lstat;
    if (is_plain_entry(entry) &&
        (entry_lstat || ::fstatat(root_.fd.get(), std::string(entry).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) &&
        !S_ISLNK(st.st_mode)) {
        const SplitEntry split = split_entry(entry);
        if (const std::string* parent = known_directory(split.parent)) {
            resolved.path = joined_text(*parent, split.name);
            resolved.directory = S_ISDIR(st.st_mode);
            if (resolved.directory) directories_.emplace(std::string(entry), resolved.path);
            found = true;
        }
    }
    // The path the user would name, for the long way and the messages.
    auto joined = [&] { return joined_text(root_.dir, entry); };
    if (!found) {
        auto followed = follow(entry);
        if (!followed)
            return fail(CliError::io("Failed to resolve source path " + output::shown_path(joined()),
                                     Cause::system_message(followed.error())));
        st = followed->status;
        resolved.directory = S_ISDIR(st.st_mode);
        resolved.path = std::move(followed->path);
    }
    resolved.device = st.st_dev;
    resolved.inode = st.st_ino;
    if (!is_within_canonical(resolved.path, root_.canonical))
        return fail(CliError::user("Source link points outside the project: " + output::shown_path(joined()),
                                   "Move the linked files into the project directory before deploying."));
    return resolved;
}

Result<Step<OpenedSource>> SourceResolver::open_entry(std::string_view entry) {
    if (is_safe_entry(entry) && is_plain_entry(entry)) {
        const SplitEntry split = split_entry(entry);
        const std::string* parent = known_directory(split.parent);
        if (parent && is_within_canonical(*parent, root_.canonical)) {
            auto fd = reader_.open(joined_text(std::string(root_.relative(*parent)), split.name));
            if (fd) return with_status(std::move(*fd));
            // A link, or a failure the long way names as the check would.
        }
    }
    auto resolved = resolve(entry);
    if (!resolved) return fail(std::move(resolved.error()));
    return open(*resolved);
}

Step<OpenedSource> SourceResolver::open(const ResolvedSource& resolved) {
    auto fd = reader_.open(root_.relative(resolved.path));
    if (!fd) {
        // A link, or a file where the check went through a directory.
        if (fd.error() == ELOOP || fd.error() == ENOTDIR)
            return std::unexpected(Cause(std::string(kChanged)).caused_by(Cause::from_errno(fd.error())));
        return std::unexpected(Cause::from_errno(fd.error()));
    }
    auto opened = with_status(std::move(*fd));
    if (opened && (opened->status.st_dev != resolved.device || opened->status.st_ino != resolved.inode))
        return std::unexpected(Cause(std::string(kChanged)));
    return opened;
}

}  // namespace lmr::projects
