// Reading a zip file through its central directory, entry by entry in the
// directory's order, with stored and deflated data streamed out in blocks.
// Nothing is written to disk here: where an entry's bytes go is the
// caller's choice.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "error/cli_error.hpp"
#include "platform/zlib_stream.hpp"

namespace lmr::platform {

struct ZipEntryInfo {
    // The name's bytes as stored.
    std::string raw_name;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint64_t local_header_offset = 0;
};

// An entry whose data can be read: its position and how it is stored.
struct ZipEntryData {
    std::uint64_t offset = 0;
    const ZipEntryInfo* info = nullptr;
};

class ZipReader {
public:
    static Step<ZipReader> open(const std::filesystem::path& path);
    ZipReader(ZipReader&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
    ZipReader& operator=(ZipReader&&) = delete;
    ZipReader(const ZipReader&) = delete;
    ~ZipReader();

    // The central directory. A file that is no zip archive, a damaged
    // directory and an archive that needs ZIP64 fail.
    Step<std::vector<ZipEntryInfo>> read_directory() const;

    // Checks that the entry can be read (not encrypted, stored or deflated,
    // a local header where the directory says).
    Step<ZipEntryData> open_entry(const ZipEntryInfo& entry) const;

    // Streams the entry's content to `out`; damaged data, a wrong size or a
    // CRC mismatch fail after the bytes read so far were handed out.
    Step<void> read_entry(const ZipEntryData& entry, const ByteSink& out) const;

private:
    ZipReader(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    Step<std::string> read_at(std::uint64_t offset, std::size_t length) const;

    int fd_;
    std::uint64_t size_;
};

}  // namespace lmr::platform
