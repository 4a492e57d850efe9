#include "projects/source_root.hpp"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

#include "base/utf8.hpp"
#include "projects/source_files.hpp"

namespace lmr::projects {

namespace fs = std::filesystem;

Result<SourceRoot> SourceRoot::open(const fs::path& dir) {
    auto failure = [&](Cause cause) {
        return CliError::io("Failed to resolve project directory " + to_utf8_lossy(dir.string()), std::move(cause));
    };
    std::error_code ec;
    fs::path canonical = fs::canonical(dir, ec);
    if (ec) return fail(failure(Cause(ec.message())));
    auto fd = open_directory(canonical.native());
    if (!fd) return fail(failure(std::move(fd.error())));
    return SourceRoot{dir.native(), std::move(canonical).native(), std::move(*fd)};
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

constexpr std::string_view kChanged = "the project changed while it was packed";

// The opened file with its status.
Step<OpenedSource> with_status(Fd fd) {
    OpenedSource opened{std::move(fd), {}};
    if (::fstat(opened.fd.get(), &opened.status) != 0) return std::unexpected(Cause::from_errno(errno));
    return opened;
}

}  // namespace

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
        std::error_code ec;
        resolved = fs::canonical(joined_text(root_.dir, text), ec).native();
        if (ec) return nullptr;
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
        std::error_code ec;
        fs::path canonical = fs::canonical(joined(), ec);
        if (!ec && ::stat(canonical.c_str(), &st) != 0) ec = std::error_code(errno, std::generic_category());
        if (ec) return fail(CliError::io("Failed to resolve source path " + to_utf8_lossy(joined()), Cause(ec.message())));
        resolved.directory = S_ISDIR(st.st_mode);
        resolved.path = std::move(canonical).native();
    }
    resolved.device = st.st_dev;
    resolved.inode = st.st_ino;
    if (!is_within_canonical(resolved.path, root_.canonical))
        return fail(CliError::user("Source link points outside the project: " + to_utf8_lossy(joined()),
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
