// Reading archives (tar in any compression, zip, and the other formats
// libarchive recognises by their content) with libarchive, opened on first
// use. Entries are handed out one at a time; nothing is written to disk.
// A plain tar stream can also be read from a byte source, so that the caller
// decompresses, counts and limits the bytes itself.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error/cli_error.hpp"
#include "platform/limits.hpp"
#include "platform/gzip.hpp"

namespace lmr::platform {

struct ArchiveEntry {
    enum class Type : std::uint8_t { File, Directory, Symlink, HardLink, Other };
    // The name as stored, with a leading "./" removed.
    std::string path;
    // The name exactly as stored (its bytes, whatever their encoding).
    std::string raw_path;
    Type type = Type::Other;
    std::uint64_t size = 0;
    mode_t mode = 0;
    // The target of a symbolic or hard link, as stored; nothing when the
    // entry has none.
    std::optional<std::string> link_target;
    std::int64_t mtime = 0;
    std::int64_t uid = 0;
    std::int64_t gid = 0;
};

class ArchiveReader {
public:
    // Fails when libarchive cannot be loaded or the file is no archive it knows.
    static Step<ArchiveReader> open_file(const std::filesystem::path& path);
    // An uncompressed tar stream pulled from `source` (GNU and pax headers
    // applied to the entries they describe).
    static Step<ArchiveReader> open_tar_stream(ByteSource source);

    ArchiveReader(ArchiveReader&&) noexcept;
    ArchiveReader& operator=(ArchiveReader&&) noexcept;
    ~ArchiveReader();

    // The next entry, or nothing after the last one. The data of the
    // previous entry is skipped when it was not read.
    Step<std::optional<ArchiveEntry>> next();

    // The data of the current entry, passed to `sink` block by block.
    template <class Sink>
    Step<void> read_data(Sink&& sink) {
        for (;;) {
            auto block = next_block();
            if (!block) return std::unexpected(block.error());
            if (!*block) return {};
            if (auto w = sink(**block); !w) return std::unexpected(w.error());
        }
    }

    struct State;

private:
    explicit ArchiveReader(std::unique_ptr<State> state);
    Step<std::optional<std::string_view>> next_block();
    std::unique_ptr<State> state_;
};

// Hands the content of the regular file `entry` (its path inside the
// archive) of the archive at `archive` to `sink` block by block; false when
// it holds no regular file of that name. An entry that passes `limit` bytes
// as it is unpacked is refused, however small the archive (a decompression
// bomb). Nothing is written to disk here, so names that climb out of a
// directory, absolute names and links in the archive cannot place anything
// anywhere.
Step<bool> copy_file_entry(const std::filesystem::path& archive, std::string_view entry,
                           const std::function<Step<void>(std::string_view)>& sink, std::uint64_t limit);

// copy_file_entry into memory: the content, or nothing when there is no
// such file.
Step<std::optional<std::string>> read_file_entry(const std::filesystem::path& archive, std::string_view entry,
                                                 std::uint64_t limit = kHeldBodyLimit);

}  // namespace lmr::platform
