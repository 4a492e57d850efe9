/*
 * Unpacks a gzip-compressed template tar into a directory, surveys one without writing, and copies
 * directory trees. Extraction pulls entries one at a time through a TemplateStream, drops the top
 * folder from their paths and hands them to TemplateExtraction, which creates files and
 * directories down from the destination's descriptor. Links are not recreated: what they lead to
 * is copied in their place, with the tree copy that copy_directory_tree also uses. One Budget
 * bounds entries and link copies alike, and directory modes are applied after the last entry. A
 * failure ends the work without removing what was already written.
 */
#include "projects/template_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <set>
#include <system_error>

#include "base/utf8.hpp"
#include "output/visible_controls.hpp"
#include "platform/archive.hpp"
#include "platform/gzip.hpp"
#include "projects/archive_kind.hpp"
#include "projects/archive_paths.hpp"
#include "projects/directory_modes.hpp"
#include "projects/safe_fs.hpp"

namespace lmr::projects {

namespace fs = std::filesystem;

namespace {

using platform::ArchiveEntry;

std::string shown(const fs::path& p) { return to_utf8_lossy(p.string()); }

// The decoder and the tar reader over it; the reader pulls from the decoder.
struct TemplateStream {
    // The reader's callback holds a plain pointer to the decoder. On the heap the decoder keeps
    // its address when the stream moves, and being declared first it is destroyed after the
    // reader.
    std::unique_ptr<platform::GzipDecoder> decoder;
    std::optional<platform::ArchiveReader> reader;
};

Step<void> open_stream(TemplateStream& stream, std::string_view archive) {
    auto decoder = platform::GzipDecoder::create(platform::memory_source(archive));
    if (!decoder) return std::unexpected(decoder.error());
    // The decoder must reach its final place before the callback below takes its address.
    stream.decoder = std::make_unique<platform::GzipDecoder>(std::move(*decoder));
    auto reader = platform::ArchiveReader::open_tar_stream([d = stream.decoder.get()] { return d->read(); });
    if (!reader) return std::unexpected(reader.error());
    stream.reader.emplace(std::move(*reader));
    return {};
}

// The entry's path below the top folder, or nothing when it is skipped.
std::optional<std::string> relative_path(const ArchiveEntry& entry) {
    return apply_path_rule(PathRule::strip_root(std::nullopt), entry.raw_path);
}

bool is_at_or_below(const fs::path& path, const fs::path& base) {
    // Compares whole components, so /a/bc is not below /a/b, while a path counts as below itself.
    // Nothing is looked up on disk: ".." and links must be resolved beforehand for the answer to
    // mean anything.
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        if (p == path.end() || *p != *b) return false;
    }
    return true;
}

// What an unpacking may still write: the entries' content and the copies
// that links stand for draw on the same bytes and the same entry count.
struct Budget {
    Budget(std::uint64_t max_bytes, std::uint64_t max_entries)
        : max_bytes(max_bytes), max_entries(max_entries), bytes(max_bytes), entries(max_entries) {}

    // The limits as given are kept for the error messages; the two counters below hold what is
    // left and go down.
    std::uint64_t max_bytes;
    std::uint64_t max_entries;
    std::uint64_t bytes;
    std::uint64_t entries;

    Result<void> take_entry() {
        if (entries == 0) return fail(entry_limit_error(ArchiveKind::Template, max_entries));
        --entries;
        return {};
    }
    bool take_bytes(std::uint64_t size) {
        // A refused block takes nothing: with 10 bytes left, a request for 12 fails and 10 remain.
        // Comparing before subtracting also keeps the counter from wrapping.
        if (size > bytes) return false;
        bytes -= size;
        return true;
    }
    Result<void> take_copy(std::uint64_t size) { return take_link_copy(ArchiveKind::Template, bytes, entries, size); }
};

// Copies the file at `source` (links followed: the caller checked where it
// leads) to `name` in `dir`, replacing what is there without writing through it.
Result<void> copy_file_into(const fs::path& source, int dir, const std::string& name, Budget* budget,
                            const std::string& failure) {
    // Non-blocking, so that opening a FIFO does not wait for a writer; the regular-file test below
    // then refuses it.
    Fd in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0) return fail(CliError::io(failure, Cause::from_errno(errno)));
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return fail(CliError::io(failure, Cause::from_errno(errno)));
    if (!S_ISREG(st.st_mode)) return fail(CliError::io(failure, Cause("not a regular file")));
    // The copy is charged before the destination is touched, so one over the limit leaves the file
    // standing there as it was. A null budget means no limit.
    if (budget) {
        if (auto taken = budget->take_copy(static_cast<std::uint64_t>(st.st_size)); !taken) return taken;
    }
    auto out = create_file_in(dir, name);
    if (!out) return fail(CliError::io(failure, out.error()));
    if (auto c = copy_fd(in.get(), out->get()); !c) return fail(CliError::io(failure, c.error()));
    // The source's permission bits are set on the descriptor, where the umask does not apply.
    // Set-user-ID, set-group-ID and sticky bits are dropped.
    if (::fchmod(out->get(), st.st_mode & 0777) != 0) return fail(CliError::io(failure, Cause::from_errno(errno)));
    return {};
}

// A directory copied below `root` at `names`, subdirectories opened without
// following links, so a link standing in the destination is never entered.
// `active` holds the canonical directories being copied: a link back to one
// of them would repeat the copy without end.
struct TreeCopy {
    DirectoryModes& modes;
    int root;
    Budget* budget;
    // The canonical destination of the whole copy. A source directory that is or contains it is
    // skipped, since copying it would take the copy's own output in.
    fs::path guard;
    std::vector<fs::path> active;

    // Copies the content of `source` into the open directory `dir`, which is `names` below `root`,
    // and calls itself for subdirectories. `destination` is the same place as a path and serves
    // the messages.
    Result<void> copy(const fs::path& source, const fs::path& destination, const std::vector<std::string>& names, int dir) {
        std::error_code ec;
        fs::directory_iterator it(source, ec);
        if (ec) return fail(CliError::io("Failed to read directory " + shown(source), Cause(ec.message())));
        for (fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) return fail(CliError::io("Failed to read directory entry", Cause(ec.message())));
            const fs::path entry = it->path();
            const std::string name = entry.filename().string();
            const fs::path to = destination / name;
            // Links are followed here, so a link to a directory becomes a real directory with a
            // copy of the content.
            if (fs::is_directory(entry, ec)) {
                fs::path resolved = fs::canonical(entry, ec);
                // A directory that cannot be resolved is skipped as well, without an error. With
                // the guard at /t/out/x, an entry leading to /t/out or /t is passed over.
                if (ec || is_at_or_below(guard, resolved)) continue;
                // This looks at the chain of directories now being copied, not at all those seen:
                // two sibling links to one directory give two copies, while a link to a parent is
                // skipped.
                if (std::find(active.begin(), active.end(), resolved) != active.end()) continue;
                if (budget) {
                    // A directory draws on the entry count but on no bytes.
                    if (auto taken = budget->take_copy(0); !taken) return taken;
                }
                auto child = names;
                child.push_back(name);
                auto sub = modes.open(root, child);
                if (!sub) return fail(CliError::io("Failed to create directory " + shown(to), sub.error()));
                active.push_back(resolved);
                auto copied = copy(entry, to, child, sub->get());
                // Popped before the result is looked at, so the chain is back as it was on either
                // way out.
                active.pop_back();
                if (!copied) return copied;
                continue;
            }
            // Whatever is not a directory ends up here, so a dangling link or a FIFO fails the
            // whole copy instead of being skipped.
            if (auto c = copy_file_into(entry, dir, name, budget, "Failed to copy " + shown(to)); !c) return c;
        }
        // A failed increment turns the iterator into the end iterator and leaves the loop, so its
        // error has to be looked for here.
        if (ec) return fail(CliError::io("Failed to read directory entry", Cause(ec.message())));
        return {};
    }
};

// Copies the tree `source` to `destination`, which is `names` below `root`.
Result<void> copy_tree_at(DirectoryModes& modes, int root, Budget* budget, const fs::path& source,
                          const fs::path& destination, const std::vector<std::string>& names) {
    std::error_code ec;
    // The destination need not exist yet: the part that does is resolved and the rest is appended.
    const fs::path guard = fs::weakly_canonical(destination, ec);
    if (ec) return fail(CliError::io("Failed to create directory " + output::shown_path(destination), Cause(ec.message())));
    fs::path resolved = fs::canonical(source, ec);
    // The destination inside the source: the copy would take itself in.
    if (!ec && is_at_or_below(guard, resolved)) return {};
    // The top directory of the copy counts as an entry too, like the subdirectories in
    // TreeCopy::copy.
    if (budget) {
        if (auto taken = budget->take_copy(0); !taken) return taken;
    }
    auto dir = modes.open(root, names);
    if (!dir) return fail(CliError::io("Failed to create directory " + output::shown_path(destination), dir.error()));
    // The chain starts with the source itself, so a link inside it that leads back to its top is
    // caught.
    TreeCopy tree{modes, root, budget, guard, {resolved}};
    return tree.copy(source, destination, names, dir->get());
}

}  // namespace

Result<void> copy_directory_tree(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    // Created first because the copy works down from an open descriptor. A source that contains
    // the destination therefore still leaves the new directory behind, empty, and the call
    // succeeds.
    fs::create_directories(destination, ec);
    if (ec) return fail(CliError::io("Failed to create directory " + output::shown_path(destination), Cause(ec.message())));
    auto dir = open_directory(destination.string());
    if (!dir) return fail(CliError::io("Failed to create directory " + output::shown_path(destination), dir.error()));
    DirectoryModes modes;
    // The empty name list makes the opened destination itself the target, and the null budget
    // leaves the copy unbounded.
    if (auto copied = copy_tree_at(modes, dir->get(), nullptr, source, destination, {}); !copied) return copied;
    if (auto applied = modes.apply(dir->get()); !applied)
        return fail(CliError::io("Failed to create directory " + output::shown_path(destination), applied.error()));
    return {};
}

namespace {

// The state of one extraction. `destination` is used for messages and copy targets, `canonical`
// for judging where links lead, and `root` for creating things. The methods expect a non-empty
// `names`, which the entry loop ensures.
struct TemplateExtraction {
    fs::path destination;
    fs::path canonical;
    Fd root;
    DirectoryModes modes;
    Budget budget;

    Result<Fd> make_parent(const std::vector<std::string>& names) {
        // For src/main.c this opens src; for a top-level name the list is empty and stands for the
        // root itself.
        std::vector<std::string> parent(names.begin(), names.end() - 1);
        auto dir = modes.open(root.get(), parent);
        if (!dir) return fail(CliError::io("Failed to create directory " + shown(destination / join_components(parent)), dir.error()));
        return std::move(*dir);
    }

    Result<void> directory(const ArchiveEntry& entry, const std::vector<std::string>& names, const fs::path& output) {
        auto dir = modes.open(root.get(), names);
        if (!dir) return fail(CliError::io("Failed to create directory " + shown(output), dir.error()));
        if (auto taken = modes.take_entry_mode(dir->get(), names, entry.mode); !taken)
            return fail(CliError::io("Failed to create directory " + shown(output), taken.error()));
        return {};
    }

    Result<void> link(const ArchiveEntry& entry, const std::vector<std::string>& names, const fs::path& output) {
        // The parent comes before the target is judged, so a link that is then skipped still
        // leaves its parent directories behind.
        auto parent = make_parent(names);
        if (!parent) return fail(std::move(parent.error()));
        if (!entry.link_target || entry.link_target->empty()) return {};
        const std::string& target = *entry.link_target;
        fs::path joined;
        if (entry.type == ArchiveEntry::Type::HardLink) {
            // Hard-link targets name an entry of the archive, top folder first.
            auto relative = apply_path_rule(PathRule::strip_root(std::nullopt), target);
            if (!relative || !is_safe_relative_path(*relative)) return {};
            joined = canonical / *relative;
        } else if (target.starts_with('/')) {
            // An absolute target is taken as starting at the destination: /etc/x means etc/x below
            // it. Without relative_path() the join would discard `canonical` and give the path on
            // the host.
            joined = canonical / fs::path(target).relative_path();
        } else {
            std::vector<std::string> parent_names(names.begin(), names.end() - 1);
            // Relative targets start at the link's own directory: docs/b pointing to ../lib/a
            // leads to lib/a below the destination.
            joined = canonical / join_components(parent_names) / target;
        }
        std::error_code ec;
        // The target must already be on disk, so a link that comes before its target in the
        // archive is skipped. The test for leaving the destination is made on the resolved path,
        // after ".." and links have been followed.
        fs::path resolved = fs::canonical(joined, ec);
        if (ec || !is_at_or_below(resolved, canonical)) return {};
        if (fs::is_directory(resolved, ec)) {
            // A link already standing at the output place is left alone when the target is a
            // directory, and the entry is skipped without an error.
            struct stat st {};
            if (::fstatat(parent->get(), names.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                return {};
            return copy_tree_at(modes, root.get(), &budget, resolved, output, names);
        }
        return copy_file_into(resolved, parent->get(), names.back(), &budget, "Failed to copy symlink target " + shown(output));
    }

    Result<void> file(const ArchiveEntry& entry, const std::vector<std::string>& names, const fs::path& output,
                      platform::ArchiveReader& reader) {
        auto parent = make_parent(names);
        if (!parent) return fail(std::move(parent.error()));
        const std::string failure = "Failed to extract " + shown(output);
        auto out = create_file_in(parent->get(), names.back());
        if (!out) return fail(CliError::io(failure, out.error()));
        // The bytes are counted as they come: the size an entry states is
        // not what bounds the disk.
        bool over_limit = false;
        auto data = reader.read_data([&](std::string_view block) -> Step<void> {
            if (!budget.take_bytes(block.size())) {
                over_limit = true;
                return std::unexpected(Cause("over the extraction limit"));
            }
            return write_all(out->get(), block);
        });
        if (over_limit) return fail(extraction_limit_error(ArchiveKind::Template, budget.max_bytes));
        if (!data) return fail(CliError::io(failure, data.error()));
        // fchmod ignores the umask, so it is taken off by hand: mode 0775 under umask 022 becomes
        // 0755.
        if (::fchmod(out->get(), entry.mode & 0777 & ~modes.umask()) != 0) return fail(CliError::io(failure, Cause::from_errno(errno)));
        // The access time is left as it is. The modification time is set after the last write,
        // which would otherwise replace it.
        struct timespec times[2] = {{0, UTIME_OMIT}, {entry.mtime, 0}};
        if (::futimens(out->get(), times) != 0) return fail(CliError::io(failure, Cause::from_errno(errno)));
        return {};
    }
};

}  // namespace

namespace {

// Walks the archive's entries below its top folder, collecting the distinct
// top-level names, and fails at the first limit passed or damage met; the
// names read before that stay collected.
Result<void> scan_template_archive(std::string_view archive, std::uint64_t max_bytes, std::uint64_t max_entries,
                                   std::set<std::string>& names) {
    TemplateStream stream;
    if (auto opened = open_stream(stream, archive); !opened)
        return fail(CliError::io("Failed to read template archive", opened.error()));
    std::uint64_t bytes = 0;
    std::uint64_t entries = 0;
    for (;;) {
        auto next = stream.reader->next();
        if (!next) return fail(CliError::io("Failed to read template archive entry", next.error()));
        if (!*next) return {};
        const ArchiveEntry& entry = **next;
        auto relative = relative_path(entry);
        if (!relative) continue;
        auto components = path_components(*relative);
        if (components.empty()) continue;
        // The name is collected before the limits are tested, so the entry that passes one still
        // adds its name. Names that are not valid UTF-8 are left out but count as entries.
        if (is_valid_utf8(components.front())) names.insert(components.front());
        if (++entries > max_entries) return fail(entry_limit_error(ArchiveKind::Template, max_entries));
        if (entry.type != ArchiveEntry::Type::File) continue;
        // These are the sizes the headers state, and links add nothing, so extraction, which
        // counts real bytes and link copies, can still reach a limit that this scan did not.
        bytes = saturating_add(bytes, entry.size);
        if (bytes > max_bytes) return fail(extraction_limit_error(ArchiveKind::Template, max_bytes));
    }
}

}  // namespace

Result<std::vector<std::string>> check_template_archive_limits(std::string_view archive, std::uint64_t max_bytes,
                                                               std::uint64_t max_entries) {
    // The set removes duplicates and gives the names in sorted order. On an error they are
    // dropped.
    std::set<std::string> names;
    if (auto scanned = scan_template_archive(archive, max_bytes, max_entries, names); !scanned)
        return std::unexpected(std::move(scanned.error()));
    return std::vector<std::string>(names.begin(), names.end());
}

Result<void> extract_template_archive(std::string_view archive, const fs::path& destination, std::uint64_t max_bytes,
                                      std::uint64_t max_entries) {
    TemplateStream stream;
    auto opened = open_stream(stream, archive);
    std::error_code ec;
    TemplateExtraction x{.destination = destination,
                         .canonical = fs::canonical(destination, ec),
                         .root = {},
                         .modes = {},
                         .budget = Budget(max_bytes, max_entries)};
    // `ec` was set while `x` was initialised. It is tested before `opened`, so a bad destination
    // is reported ahead of a damaged archive.
    if (ec) return fail(CliError::io("Failed to canonicalize " + output::shown_path(destination), Cause(ec.message())));
    if (!opened) return fail(CliError::io("Failed to read template archive", opened.error()));
    auto root = open_directory(destination.string());
    if (!root) return fail(CliError::io("Failed to canonicalize " + output::shown_path(destination), root.error()));
    x.root = std::move(*root);
    for (;;) {
        auto next = stream.reader->next();
        if (!next) return fail(CliError::io("Failed to read template archive entry", next.error()));
        if (!*next) break;
        const ArchiveEntry& entry = **next;
        auto relative = relative_path(entry);
        if (!relative) continue;
        // An unsafe path ends the extraction, whereas a link that leads outside is merely skipped.
        if (!is_safe_relative_path(*relative))
            return fail(CliError::user_message("Unsafe path in template archive: " + to_utf8_lossy(*relative)));
        auto names = path_components(*relative);
        if (names.empty()) continue;
        // Charged before the type is looked at, so entries of type Other use up the count too.
        if (auto counted = x.budget.take_entry(); !counted) return counted;
        const fs::path output = destination / join_components(names);
        // Starts out as success, which is what an entry of type Other leaves it at.
        Result<void> done;
        switch (entry.type) {
            case ArchiveEntry::Type::Directory:
                done = x.directory(entry, names, output);
                break;
            case ArchiveEntry::Type::HardLink:
            case ArchiveEntry::Type::Symlink:
                done = x.link(entry, names, output);
                break;
            case ArchiveEntry::Type::File:
                done = x.file(entry, names, output, *stream.reader);
                break;
            case ArchiveEntry::Type::Other:
                // Devices, FIFOs and the like have no place in a project.
                break;
        }
        if (!done) return done;
    }
    // Directory modes wait until the entries are done: a directory without write permission could
    // otherwise refuse the files still to come.
    if (auto applied = x.modes.apply(x.root.get()); !applied)
        return fail(CliError::io("Failed to create directory " + output::shown_path(destination), applied.error()));
    return {};
}

std::vector<std::string> list_template_archive_paths(std::string_view archive) {
    // No 64-bit count can exceed these limits, so the scan stops at the end or at damage. The
    // error is ignored on purpose: a damaged archive gives the names read up to that point,
    // possibly none.
    std::set<std::string> names;
    (void)scan_template_archive(archive, std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max(),
                                names);
    return {names.begin(), names.end()};
}

}  // namespace lmr::projects
