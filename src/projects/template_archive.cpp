#include "projects/template_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

#include "base/utf8.hpp"
#include "platform/archive.hpp"
#include "platform/gzip.hpp"
#include "projects/archive_paths.hpp"
#include "projects/safe_fs.hpp"

namespace lmr::projects {

namespace fs = std::filesystem;

namespace {

using platform::ArchiveEntry;

std::string shown(const fs::path& p) { return to_utf8_lossy(p.string()); }

// The decoder and the tar reader over it; the reader pulls from the decoder.
struct TemplateStream {
    std::unique_ptr<platform::GzipDecoder> decoder;
    std::optional<platform::ArchiveReader> reader;
};

Step<void> open_stream(TemplateStream& stream, std::string_view archive) {
    auto decoder = platform::GzipDecoder::create(platform::memory_source(archive));
    if (!decoder) return std::unexpected(decoder.error());
    stream.decoder = std::make_unique<platform::GzipDecoder>(std::move(*decoder));
    auto reader = platform::ArchiveReader::open_tar_stream([d = stream.decoder.get()] { return d->read(); });
    if (!reader) return std::unexpected(reader.error());
    stream.reader.emplace(std::move(*reader));
    return {};
}

bool is_at_or_below(const fs::path& path, const fs::path& base) {
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        if (p == path.end() || *p != *b) return false;
    }
    return true;
}

// Copies the file at `source` (links followed: the caller checked where it
// leads) to `name` in `dir`, replacing what is there without writing through it.
Step<void> copy_file_into(const fs::path& source, int dir, const std::string& name) {
    Fd in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0) return std::unexpected(Cause::from_errno(errno));
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return std::unexpected(Cause::from_errno(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(Cause("not a regular file"));
    auto out = create_file_in(dir, name);
    if (!out) return std::unexpected(out.error());
    if (auto c = copy_fd(in.get(), out->get()); !c) return c;
    if (::fchmod(out->get(), st.st_mode & 0777) != 0) return std::unexpected(Cause::from_errno(errno));
    return {};
}

// `dir` is the open destination; subdirectories are opened below it without
// following links, so a link standing in the destination is never entered.
// `active` holds the canonical directories being copied: a link back to one
// of them would repeat the copy without end.
Result<void> copy_tree(const fs::path& source, const fs::path& destination, int dir, const fs::path& guard,
                       std::vector<fs::path>& active) {
    std::error_code ec;
    fs::directory_iterator it(source, ec);
    if (ec) return fail(CliError::io("Failed to read directory " + shown(source), Cause(ec.message())));
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return fail(CliError::io("Failed to read directory entry", Cause(ec.message())));
        const fs::path entry = it->path();
        const std::string name = entry.filename().string();
        const fs::path to = destination / name;
        if (fs::is_directory(entry, ec)) {
            fs::path resolved = fs::canonical(entry, ec);
            if (ec || is_at_or_below(guard, resolved)) continue;
            if (std::find(active.begin(), active.end(), resolved) != active.end()) continue;
            auto sub = open_directory_beneath(dir, {name}, true);
            if (!sub) return fail(CliError::io("Failed to create directory " + shown(to), sub.error()));
            active.push_back(resolved);
            auto copied = copy_tree(entry, to, sub->get(), guard, active);
            active.pop_back();
            if (!copied) return copied;
            continue;
        }
        if (auto c = copy_file_into(entry, dir, name); !c) return fail(CliError::io("Failed to copy " + shown(to), c.error()));
    }
    if (ec) return fail(CliError::io("Failed to read directory entry", Cause(ec.message())));
    return {};
}

}  // namespace

Result<void> copy_directory_tree(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    const fs::path guard = fs::weakly_canonical(destination, ec);
    if (ec) return fail(CliError::io("Failed to create directory " + shown(destination), Cause(ec.message())));
    fs::path resolved = fs::canonical(source, ec);
    // The destination inside the source: the copy would take itself in.
    if (!ec && is_at_or_below(guard, resolved)) return {};
    fs::create_directories(destination, ec);
    if (ec) return fail(CliError::io("Failed to create directory " + shown(destination), Cause(ec.message())));
    auto dir = open_directory(destination.string());
    if (!dir) return fail(CliError::io("Failed to create directory " + shown(destination), dir.error()));
    std::vector<fs::path> active{resolved};
    return copy_tree(source, destination, dir->get(), guard, active);
}

namespace {

Step<void> write_file(int dir, const std::string& name, const ArchiveEntry& entry, platform::ArchiveReader& reader) {
    auto out = create_file_in(dir, name);
    if (!out) return std::unexpected(out.error());
    auto data = reader.read_data([&](std::string_view block) { return write_all(out->get(), block); });
    if (!data) return data;
    if (::fchmod(out->get(), entry.mode & 0777 & ~process_umask()) != 0) return std::unexpected(Cause::from_errno(errno));
    struct timespec times[2] = {{0, UTIME_OMIT}, {entry.mtime, 0}};
    if (::futimens(out->get(), times) != 0) return std::unexpected(Cause::from_errno(errno));
    return {};
}

struct TemplateExtraction {
    fs::path destination;
    fs::path canonical;
    Fd root;

    Result<Fd> make_parent(const std::vector<std::string>& names) const {
        std::vector<std::string> parent(names.begin(), names.end() - 1);
        auto dir = open_directory_beneath(root.get(), parent, true);
        if (!dir) return fail(CliError::io("Failed to create directory " + shown(destination / join_components(parent)), dir.error()));
        return std::move(*dir);
    }

    Result<void> link(const ArchiveEntry& entry, const std::vector<std::string>& names, const fs::path& output) {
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
            joined = canonical / fs::path(target).relative_path();
        } else {
            std::vector<std::string> parent_names(names.begin(), names.end() - 1);
            joined = canonical / join_components(parent_names) / target;
        }
        std::error_code ec;
        fs::path resolved = fs::canonical(joined, ec);
        if (ec || !is_at_or_below(resolved, canonical)) return {};
        if (fs::is_directory(resolved, ec)) {
            struct stat st {};
            if (::fstatat(parent->get(), names.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                return {};
            return copy_directory_tree(resolved, output);
        }
        if (auto c = copy_file_into(resolved, parent->get(), names.back()); !c)
            return fail(CliError::io("Failed to copy symlink target " + shown(output), c.error()));
        return {};
    }

    Result<void> file(const ArchiveEntry& entry, const std::vector<std::string>& names, const fs::path& output,
                      platform::ArchiveReader& reader) {
        auto parent = make_parent(names);
        if (!parent) return fail(std::move(parent.error()));
        auto written = write_file(parent->get(), names.back(), entry, reader);
        if (!written) return fail(CliError::io("Failed to extract " + shown(output), written.error()));
        return {};
    }
};

}  // namespace

Result<void> extract_template_archive(std::string_view archive, const fs::path& destination) {
    TemplateStream stream;
    auto opened = open_stream(stream, archive);
    std::error_code ec;
    TemplateExtraction x{.destination = destination, .canonical = fs::canonical(destination, ec), .root = {}};
    if (ec) return fail(CliError::io("Failed to canonicalize " + shown(destination), Cause(ec.message())));
    if (!opened) return fail(CliError::io("Failed to read template archive", opened.error()));
    auto root = open_directory(destination.string());
    if (!root) return fail(CliError::io("Failed to canonicalize " + shown(destination), root.error()));
    x.root = std::move(*root);
    for (;;) {
        auto next = stream.reader->next();
        if (!next) return fail(CliError::io("Failed to read template archive entry", next.error()));
        if (!*next) return {};
        const ArchiveEntry& entry = **next;
        auto relative = apply_path_rule(PathRule::strip_root(std::nullopt), entry.raw_path);
        if (!relative) continue;
        if (!is_safe_relative_path(*relative))
            return fail(CliError::user_message("Unsafe path in template archive: " + to_utf8_lossy(*relative)));
        auto names = path_components(*relative);
        if (names.empty()) continue;
        const fs::path output = destination / join_components(names);
        Result<void> done;
        switch (entry.type) {
            case ArchiveEntry::Type::Directory:
                if (auto dir = open_directory_beneath(x.root.get(), names, true); !dir)
                    done = fail(CliError::io("Failed to create directory " + shown(output), dir.error()));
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
}

std::vector<std::string> list_template_archive_paths(std::string_view archive) {
    TemplateStream stream;
    if (!open_stream(stream, archive)) return {};
    std::set<std::string> names;
    for (;;) {
        auto next = stream.reader->next();
        if (!next || !*next) break;
        auto relative = apply_path_rule(PathRule::strip_root(std::nullopt), (*next)->raw_path);
        if (!relative) continue;
        auto components = path_components(*relative);
        if (components.empty() || !is_valid_utf8(components.front())) continue;
        names.insert(components.front());
    }
    return {names.begin(), names.end()};
}

}  // namespace lmr::projects
