/*
 * Unpacks a tar stream below a destination and then turns each link record into a copy of its
 * target, so no link is created. `extract_archive_safely` drives the order: link records are
 * checked against an existing destination, files and directories are written, links are copied,
 * and directory modes come last. `Extraction` carries what these steps share: the remaining
 * budget, the paths of all link records and the collected modes. Link paths and targets are both
 * taken relative to the destination.
 */
#include "projects/archive_extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <system_error>

#include "base/utf8.hpp"
#include "output/visible_controls.hpp"
#include "platform/archive.hpp"
#include "projects/directory_modes.hpp"
#include "projects/safe_fs.hpp"

namespace lmr::projects {

namespace fs = std::filesystem;

namespace {

using platform::ArchiveEntry;

// `destination` is the path as given and `canonical` its resolved form, which stays empty until
// the destination exists. `link_paths` is filled after unpacking and before the first link is
// copied.
struct Extraction {
    ArchiveKind kind;
    fs::path destination;
    fs::path canonical;
    std::uint64_t remaining_bytes = 0;
    std::uint64_t remaining_entries = 0;
    std::set<std::string> link_paths;
    DirectoryModes modes;

    std::string word() const { return std::string(lower_case(kind)); }
    std::string shown(const fs::path& p) const { return to_utf8_lossy(p.string()); }

    CliError link_error(const ArchiveLink& link) const {
        return CliError::user_message("Unsafe link target in " + word() + " archive: " + to_utf8_lossy(link.path) +
                                      " -> " + to_utf8_lossy(link.target));
    }

    // The deepest existing part of `relative` must resolve inside the
    // destination, following whatever links already stand there.
    Result<void> check_contained(const std::string& relative, const ArchiveLink& link) const {
        // For a/b/c where only a exists, a/b/c and a/b are dropped in turn, and a is then resolved
        // and compared.
        auto names = path_components(relative);
        for (;;) {
            fs::path current = destination;
            for (const auto& name : names) current /= name;
            struct stat st {};
            // `lstat` also finds a dangling link, which `stat` would report as missing.
            // `canonical` then fails on it and the record is refused.
            if (::lstat(current.c_str(), &st) != 0) {
                // `ENOTDIR` means that a file stands where a directory is needed; the shorter path
                // is tried just as for a missing name.
                if (errno != ENOENT && errno != ENOTDIR)
                    return fail(CliError::io("Failed to inspect " + shown(current), Cause::from_errno(errno)));
                if (names.empty()) return {};
                names.pop_back();
                // Nothing below the destination exists on this path, so no existing link can
                // divert it.
                if (names.empty()) return {};
                continue;
            }
            std::error_code ec;
            fs::path resolved = fs::canonical(current, ec);
            if (ec || !is_within(resolved, canonical)) return fail(link_error(link));
            return {};
        }
    }

    // The parent gets its own check because the full path can hide a detour: with a leading
    // outside and a/b there linking back in, a/b resolves inside although a does not.
    Result<void> check_link_paths(const ArchiveLink& link) const {
        auto names = path_components(link.path);
        if (names.size() > 1) {
            names.pop_back();
            if (auto r = check_contained(join_components(names), link); !r) return r;
        }
        if (auto r = check_contained(link.path, link); !r) return r;
        return check_contained(link.target, link);
    }

    // Compares whole components, so /srv/out2 is not within /srv/out, while /srv/out itself is.
    // Both paths have to be resolved already, as ".." gets no special treatment.
    static bool is_within(const fs::path& path, const fs::path& root) {
        auto p = path.begin();
        for (auto r = root.begin(); r != root.end(); ++r, ++p) {
            if (p == path.end() || *p != *r) return false;
        }
        return true;
    }

    // a/b and a/b/c are at or below a/b, a/bc is not. The size test comes first because
    // `std::equal` reads as many elements as `base` has.
    static bool is_at_or_below(const std::vector<std::string>& path, const std::vector<std::string>& base) {
        return path.size() >= base.size() && std::equal(base.begin(), base.end(), path.begin());
    }

    Result<void> unpack(platform::TempFile& file) {
        const std::string failure = "Failed to safely extract " + word() + " into " + output::shown_path(destination);
        std::error_code ec;
        fs::create_directories(destination, ec);
        if (ec) return fail(CliError::io(failure, Cause(ec.message())));
        // Entries are written relative to this descriptor instead of by full path.
        auto root = open_directory(destination.string());
        if (!root) return fail(CliError::io(failure, root.error()));
        // The reader's callback returns views into this buffer, each overwritten by the next read;
        // it is declared before the reader so that it outlives it.
        std::string buffer(32 * 1024, '\0');
        auto reader = platform::ArchiveReader::open_tar_stream([&]() -> Step<std::string_view> {
            auto n = file.read(buffer.data(), buffer.size());
            if (!n) return std::unexpected(n.error());
            return std::string_view(buffer.data(), *n);
        });
        if (!reader) return fail(CliError::io(failure, reader.error()));
        for (;;) {
            auto next = reader->next();
            if (!next) return fail(CliError::io(failure, next.error()));
            if (!*next) return {};
            const ArchiveEntry& entry = **next;
            auto names = path_components(entry.raw_path);
            // `write_entry` uses the last name, so it needs at least one.
            if (names.empty()) continue;
            auto written = write_entry(root->get(), names, entry, *reader);
            if (!written) return fail(CliError::io(failure, std::move(written.error()).caused_by(Cause("at " + shown(entry.raw_path)))));
        }
    }

    // No setuid, setgid or sticky bit ever comes from an archive; directories
    // get their final modes once everything is written.
    Step<void> write_entry(int root, const std::vector<std::string>& names, const ArchiveEntry& entry,
                           platform::ArchiveReader& reader) {
        if (entry.type == ArchiveEntry::Type::Directory) {
            auto dir = modes.open(root, names);
            if (!dir) return std::unexpected(dir.error());
            return modes.take_entry_mode(dir->get(), names, entry.mode);
        }
        // Other types are passed over without an error; links arrive separately, in the archive's
        // `links`.
        if (entry.type != ArchiveEntry::Type::File) return {};
        // `fchmod` ignores the umask, so it is taken off here: 04775 with a umask of 022 becomes
        // 0755.
        const mode_t mode = entry.mode & 0777 & ~modes.umask();
        auto dir = modes.open(root, {names.begin(), names.end() - 1});
        if (!dir) return std::unexpected(dir.error());
        auto out = create_file_in(dir->get(), names.back());
        if (!out) return std::unexpected(out.error());
        auto copied = reader.read_data([&](std::string_view block) { return write_all(out->get(), block); });
        if (!copied) return copied;
        if (::fchmod(out->get(), mode) != 0) return std::unexpected(Cause::from_errno(errno));
        // Set after the data, because writing would move the modification time again. The access
        // time is left alone, and the archive's time counts in whole seconds.
        struct timespec times[2] = {{0, UTIME_OMIT}, {entry.mtime, 0}};
        if (::futimens(out->get(), times) != 0) return std::unexpected(Cause::from_errno(errno));
        return {};
    }

    // Puts a copy of the target at the link's path. The containment check runs again here because
    // unpacking and earlier copies have changed the tree since the first one.
    Result<void> materialise(const ArchiveLink& link) {
        if (auto r = check_link_paths(link); !r) return r;
        // The target may not pass through any link standing in the destination.
        fs::path current = destination;
        for (const auto& name : path_components(link.target)) {
            current /= name;
            struct stat st {};
            if (::lstat(current.c_str(), &st) != 0) {
                // Nothing further down can exist either. `copy` reports the missing target.
                if (errno == ENOENT) break;
                return fail(CliError::io("Failed to inspect " + shown(current), Cause::from_errno(errno)));
            }
            if (S_ISLNK(st.st_mode)) return fail(link_error(link));
        }
        auto target = path_components(link.target);
        // Refuses a target that is itself a link record or lies below one: with a record for a, a
        // link b to a/f fails whatever the order. The loop above would miss this once a has been
        // copied, since a is then an ordinary directory.
        for (const auto& other : link_paths) {
            if (is_at_or_below(target, path_components(other))) return fail(link_error(link));
        }
        return copy(link, target, path_components(link.path));
    }

    // Copies a file, or a directory with its content by calling itself for each child. `link`
    // stays the original record throughout, so an error names the link that led here.
    Result<void> copy(const ArchiveLink& link, const std::vector<std::string>& source, const std::vector<std::string>& to) {
        fs::path to_path = destination / join_components(to);
        fs::path from_path = destination / join_components(source);
        struct stat st {};
        if (::lstat(from_path.c_str(), &st) != 0)
            return fail(CliError::io("Failed to resolve link target for " + shown(to_path), Cause::from_errno(errno)));
        if (S_ISLNK(st.st_mode)) return fail(link_error(link));
        const bool is_dir = S_ISDIR(st.st_mode);
        const std::uint64_t size = is_dir ? 0 : static_cast<std::uint64_t>(st.st_size);
        // Asked for each file and directory before anything is created for it, with 0 as a
        // directory's size. A refusal ends the extraction.
        if (auto taken = take_link_copy(kind, remaining_bytes, remaining_entries, size); !taken) return taken;
        auto root = open_directory(destination.string());
        if (!root) return fail(CliError::io("Failed to inspect " + output::shown_path(destination), root.error()));
        if (!is_dir) return copy_file(link, root->get(), source, to, to_path);

        struct stat existing {};
        // A missing directory is created and an existing one is merged into; a link or a file in
        // its place is refused.
        if (::lstat(to_path.c_str(), &existing) != 0) {
            if (errno != ENOENT)
                return fail(CliError::io("Failed to inspect " + shown(to_path), Cause::from_errno(errno)));
            if (auto made = modes.open(root->get(), to); !made)
                return fail(CliError::io("Failed to create directory " + shown(to_path), made.error()));
        } else if (S_ISLNK(existing.st_mode)) {
            return fail(link_error(link));
        } else if (!S_ISDIR(existing.st_mode)) {
            return fail(CliError::user_message("Cannot replace file with directory: " + shown(to_path)));
        }
        // The names are collected first, so entries that the copying adds to this directory do not
        // turn up in the iteration.
        std::vector<std::string> children;
        std::error_code ec;
        for (fs::directory_iterator it(from_path, ec), end; !ec && it != end; it.increment(ec))
            children.push_back(it->path().filename().string());
        if (ec) return fail(CliError::io("Failed to read directory " + shown(from_path), Cause(ec.message())));
        // The skip below also ends what would be endless recursion: for a link a/b to a, the new
        // a/b is among the children of a but is not entered.
        for (const auto& child : children) {
            auto child_source = source;
            child_source.push_back(child);
            // A link inside the copied directory is made by its own record.
            if (link_paths.contains(join_components(child_source))) continue;
            auto child_to = to;
            child_to.push_back(child);
            if (auto r = copy(link, child_source, child_to); !r) return r;
        }
        return {};
    }

    // `to` must hold at least one name; all but the last are the parent directory.
    Result<void> copy_file(const ArchiveLink& link, int root, const std::vector<std::string>& source,
                           const std::vector<std::string>& to, const fs::path& to_path) {
        fs::path parent = to_path.parent_path();
        auto dir = modes.open(root, {to.begin(), to.end() - 1});
        if (!dir) return fail(CliError::io("Failed to create directory " + shown(parent), dir.error()));
        struct stat existing {};
        // Looks at the name itself without following it. If the lookup fails, usually because
        // nothing is there yet, the copy goes on and `create_file_in` reports any real trouble.
        if (::fstatat(dir->get(), to.back().c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(existing.st_mode))
            return fail(link_error(link));
        const std::string failure = "Failed to copy link target " + shown(to_path);
        auto in = open_file_beneath(root, source);
        if (!in) return fail(CliError::io(failure, in.error()));
        struct stat st {};
        // The mode comes from the opened file, not from the earlier look at its path, so it
        // belongs to the content being copied.
        if (::fstat(in->get(), &st) != 0) return fail(CliError::io(failure, Cause::from_errno(errno)));
        auto out = create_file_in(dir->get(), to.back());
        if (!out) return fail(CliError::io(failure, out.error()));
        if (auto c = copy_fd(in->get(), out->get()); !c) return fail(CliError::io(failure, c.error()));
        // Only the permission bits carry over; the modification time is not copied.
        if (::fchmod(out->get(), st.st_mode & 0777) != 0) return fail(CliError::io(failure, Cause::from_errno(errno)));
        return {};
    }
};

}  // namespace

// Returns the archive's own entry count. A failure part way leaves in place what has been written
// up to then.
Result<std::uint64_t> extract_archive_safely(SanitizedArchive archive, const fs::path& destination) {
    Extraction x{.kind = archive.kind,
                 .destination = destination,
                 .canonical = {},
                 .remaining_bytes = archive.remaining_bytes,
                 .remaining_entries = archive.remaining_entries,
                 .link_paths = {},
                 .modes = {}};
    const std::string canonicalize_failure = "Failed to canonicalize " + output::shown_path(destination);
    std::error_code ec;
    // Links already standing in the destination could divert a record, so all records are checked
    // before the first write. A destination that does not exist yet has none.
    if (fs::exists(destination, ec)) {
        x.canonical = fs::canonical(destination, ec);
        if (ec) return fail(CliError::io(canonicalize_failure, Cause(ec.message())));
        for (const auto& link : archive.links) {
            if (auto r = x.check_link_paths(link); !r) return fail(std::move(r.error()));
        }
    }
    if (auto r = archive.sanitized_file.rewind(); !r)
        return fail(CliError::io("Failed to rewind sanitized " + x.word() + " archive", r.error()));
    if (auto r = x.unpack(archive.sanitized_file); !r) return fail(std::move(r.error()));
    // Resolved again because `unpack` may have just created the destination, and the checks in
    // `materialise` compare against this path.
    x.canonical = fs::canonical(destination, ec);
    if (ec) return fail(CliError::io(canonicalize_failure, Cause(ec.message())));
    // All paths are needed before the first copy, since a record may concern one later in the
    // list. Splitting and joining gives them the same form as the paths looked up in `copy`.
    for (const auto& link : archive.links) x.link_paths.insert(join_components(path_components(link.path)));
    for (const auto& link : archive.links) {
        if (auto r = x.materialise(link); !r) return fail(std::move(r.error()));
    }
    const std::string failure = "Failed to safely extract " + x.word() + " into " + output::shown_path(destination);
    auto root = open_directory(destination.string());
    if (!root) return fail(CliError::io(failure, root.error()));
    // Comes last because a mode such as 0555 would keep an ordinary user from creating files in
    // that directory.
    if (auto applied = x.modes.apply(root->get()); !applied) return fail(CliError::io(failure, applied.error()));
    return archive.entry_count;
}

}  // namespace lmr::projects
