/*
 * Copies a gzip-compressed tar into a fresh tar in one streaming pass. Bytes go from the file
 * through the gzip decoder and LimitedSource to the tar reader, and accepted entries go on through
 * TarWriter into a temporary file. Links are only collected, with their targets resolved. After
 * the last entry the rest of the stream is drained and the writer finished, and only then is the
 * result handed over; a failure anywhere before that returns an error and no archive.
 */
#include "projects/archive_sanitize.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <set>

#include "base/utf8.hpp"
#include "platform/archive.hpp"
#include "platform/gzip.hpp"
#include "projects/safe_fs.hpp"
#include "projects/tar_writer.hpp"

namespace lmr::projects {

namespace {

using platform::ArchiveEntry;

std::string word(ArchiveKind kind) { return std::string(lower_case(kind)); }
std::string Word(ArchiveKind kind) { return std::string(capitalised(kind)); }

// Hands on at most `limit` bytes of `inner`, then reports the end; `hit`
// tells whether the limit cut the stream. Pieces are at most one tar record
// long, so the tar reader does not read ahead into the gzip trailer: a
// damaged trailer shows when the rest of the stream is read, not earlier.
struct LimitedSource {
    static constexpr std::size_t kRecord = 10240;
    platform::GzipDecoder* inner = nullptr;
    std::uint64_t limit = 0;
    std::uint64_t total = 0;
    bool hit = false;
    // Set when the decoder itself failed, which lets the caller tell a damaged stream from a tar
    // the reader would not open.
    bool failed = false;
    // The unused rest of the decoder's last piece. It is a view and not a copy, so the decoder is
    // asked for more only once this is empty.
    std::string_view pending;
    Step<std::string_view> read() {
        if (total >= limit) {
            hit = true;
            return std::string_view();
        }
        if (pending.empty()) {
            auto piece = inner->read();
            if (!piece) {
                failed = true;
                return piece;
            }
            pending = *piece;
        }
        // The smallest of three bounds, so total never passes limit and the subtraction cannot
        // wrap. An empty piece from the decoder gives size 0, which callers take as the end.
        std::size_t size = std::min<std::uint64_t>({pending.size(), kRecord, limit - total});
        std::string_view bytes = pending.substr(0, size);
        pending.remove_prefix(size);
        total += size;
        // Set on reaching the limit and not at the next read, so it already holds if the tar
        // reader fails on the shortened stream.
        if (total >= limit) hit = true;
        return bytes;
    }
};

std::optional<std::string> first_component(const std::string& path) {
    auto names = path_components(path);
    if (names.empty()) return std::nullopt;
    return names.front();
}

}  // namespace

Result<SanitizedArchive> sanitize_archive(const std::filesystem::path& archive_file, const PathRule& path_rule,
                                          std::uint64_t max_bytes, std::uint64_t max_entries, ArchiveKind kind) {
    int raw_fd = ::open(archive_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (raw_fd < 0) return fail(CliError::io("Failed to open temporary " + word(kind) + " archive", Cause::from_errno(errno)));
    Fd input(raw_fd);
    // Reused for each read, so a piece is good only until the next one. The decoder's callback
    // refers to this buffer and to the descriptor, which is why both are declared before the
    // decoder and outlive it.
    std::string buffer(32 * 1024, '\0');
    auto decoder = platform::GzipDecoder::create([&]() -> Step<std::string_view> {
        for (;;) {
            ssize_t n = ::read(input.get(), buffer.data(), buffer.size());
            // A read of 0 bytes becomes an empty view, the end of the input; an interrupted read
            // is simply tried again.
            if (n >= 0) return std::string_view(buffer.data(), static_cast<std::size_t>(n));
            if (errno != EINTR) return std::unexpected(Cause::from_errno(errno));
        }
    });
    if (!decoder) return fail(CliError::io("Failed to read " + word(kind) + " archive", decoder.error()));
    LimitedSource limited;
    limited.inner = &*decoder;
    // One byte more than allowed, so that reaching the limit proves an excess: a stream of exactly
    // 1'073'741'824 bytes leaves `hit` false, and one more byte sets it.
    limited.limit = kDecompressedStreamCap + 1;

    auto output = platform::TempFile::create();
    if (!output) return fail(CliError::io("Failed to create sanitized " + word(kind) + " archive", output.error()));
    // Writes into `output` by reference, so that file must stay in place until the writer has
    // finished.
    TarWriter writer([&](std::string_view bytes) { return output->write_all(bytes); });

    auto reader = platform::ArchiveReader::open_tar_stream([&] { return limited.read(); });
    if (!reader) {
        // The reader looks at the first bytes when it starts: a damaged
        // stream is a failure to read its first entry.
        if (limited.failed) return fail(CliError::io("Failed to read " + word(kind) + " archive entry", reader.error()));
        return fail(CliError::io("Failed to read " + word(kind) + " archive", reader.error()));
    }

    std::set<std::string> top_level;
    std::vector<ArchiveLink> links;
    std::uint64_t total_bytes = 0;
    std::uint64_t entries = 0;
    for (;;) {
        auto next = reader->next();
        if (!next) {
            // Asked first because a stream cut at the cap looks like a damaged tar to the reader,
            // and the size is the true reason.
            if (limited.hit) return fail(extraction_limit_error(kind, kDecompressedStreamCap));
            return fail(CliError::io("Failed to read " + word(kind) + " archive entry", next.error()));
        }
        if (!*next) break;
        const ArchiveEntry& entry = **next;
        auto relative = apply_path_rule(path_rule, entry.raw_path);
        // Skipped entries count neither towards max_bytes nor max_entries, but their bytes still
        // count towards the cap on the decompressed stream.
        if (!relative) continue;
        const std::string shown = to_utf8_lossy(*relative);
        if (!is_safe_relative_path(*relative))
            return fail(CliError::user_message("Unsafe path in " + word(kind) + " archive: " + shown));

        // Counts the size the header states, links included, before the entry's data is copied. A
        // total equal to max_bytes is still accepted.
        total_bytes = saturating_add(total_bytes, entry.size);
        if (total_bytes > max_bytes) return fail(extraction_limit_error(kind, max_bytes));
        // Counts first, so with a maximum of 3 the fourth accepted entry fails.
        if (++entries > max_entries) return fail(entry_limit_error(kind, max_entries));
        auto top = first_component(*relative);
        if (top) {
            if (!is_valid_utf8(*top))
                return fail(CliError::user_message(Word(kind) + " path is not valid UTF-8: " + shown));
            top_level.insert(*top);
        }

        // Rebuilt from its components, so that "a//b" and "a/b" reach the new tar and the link
        // records in one form.
        const std::string path = join_components(path_components(*relative));
        switch (entry.type) {
            case ArchiveEntry::Type::File:
            case ArchiveEntry::Type::Directory: {
                TarHeader header;
                header.name = path;
                header.type = entry.type == ArchiveEntry::Type::File ? TarHeader::Type::File : TarHeader::Type::Directory;
                header.mode = static_cast<std::uint32_t>(entry.mode);
                header.uid = entry.uid;
                header.gid = entry.gid;
                header.mtime = entry.mtime;
                // A directory is written without data, so its size must be 0 whatever the archive
                // states; otherwise a reader would take the next header for its contents.
                header.size = header.type == TarHeader::Type::File ? entry.size : 0;
                // The three steps must run in this order. `copied` keeps the first failure and
                // skips the steps after it.
                auto copied = writer.begin_entry(header);
                if (copied && header.type == TarHeader::Type::File)
                    copied = reader->read_data([&](std::string_view block) { return writer.write_data(block); });
                if (copied) copied = writer.end_entry();
                if (!copied) {
                    if (limited.hit) return fail(extraction_limit_error(kind, kDecompressedStreamCap));
                    return fail(CliError::io("Failed to prepare " + word(kind) + " entry " + shown, copied.error()));
                }
                break;
            }
            case ArchiveEntry::Type::HardLink:
            case ArchiveEntry::Type::Symlink: {
                if (!entry.link_target)
                    return fail(CliError::user_message(Word(kind) + " archive link '" + shown + "' has no target."));
                const std::string& stored = *entry.link_target;
                std::optional<std::string> target;
                if (entry.type == ArchiveEntry::Type::HardLink) {
                    // A hard link names its target from the archive's root, so the target goes
                    // through the same rule as entry names: with the root stripped, "repo/a"
                    // becomes "a". A target that the rule drops, such as one outside the
                    // sub-folder, is refused below.
                    target = apply_path_rule(path_rule, stored);
                    if (target && !is_safe_relative_path(*target)) target.reset();
                    if (target) target = join_components(path_components(*target));
                    if (target && target->empty()) target.reset();
                } else {
                    // Resolved from the path after stripping, so a link may not climb into the
                    // part that was cut off.
                    target = resolve_symlink_target(path, stored);
                }
                if (!target)
                    return fail(CliError::user_message("Unsafe link target in " + word(kind) + " archive: " + shown +
                                                       " -> " + to_utf8_lossy(stored)));
                links.push_back({path, *target});
                break;
            }
            case ArchiveEntry::Type::Other:
                return fail(CliError::user_message("Unsupported entry type in " + word(kind) + " archive: " + shown));
        }
    }

    // Reading to the end makes the decoder check the trailer, and shows
    // whether the stream went on past the cap after the tar's end.
    for (;;) {
        // Goes through the limited source again, so this loop ends at the cap even if the data
        // after the tar is far longer.
        auto rest = limited.read();
        if (!rest) return fail(CliError::io("Failed to validate " + word(kind) + " gzip trailer", rest.error()));
        if (rest->empty()) break;
    }
    if (limited.hit) return fail(extraction_limit_error(kind, kDecompressedStreamCap));
    if (auto finished = writer.finish(); !finished)
        return fail(CliError::io("Failed to prepare " + word(kind) + " archive", finished.error()));

    // Neither difference can wrap, since the loop returned as soon as a total passed its maximum.
    // What is left here is the allowance for link copies, whose sizes are not known yet.
    SanitizedArchive result{.top_level_names = {top_level.begin(), top_level.end()},
                            .links = std::move(links),
                            .remaining_bytes = max_bytes - total_bytes,
                            .remaining_entries = max_entries - entries,
                            .kind = kind,
                            .sanitized_file = std::move(*output),
                            .entry_count = entries};
    return result;
}

}  // namespace lmr::projects
