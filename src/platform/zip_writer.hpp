// Writing a zip file entry by entry, without ZIP64: every entry deflated,
// dated 1980-01-01 00:00 (DOS date 0x0021, time 0) whatever the local time
// zone, made on a Unix host with the mode 0644 of a regular file, no extra
// fields and no comment. The general-purpose flags are 0, except bit 11
// (names in UTF-8) on an entry whose name holds non-ASCII bytes. The
// compressed data is streamed; the sizes and CRC are written into the local
// header afterwards, so no data descriptor is needed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error/cli_error.hpp"

namespace lmr::platform {

class ZipWriter {
public:
    // The largest entry and archive size without ZIP64 (exclusive).
    static constexpr std::uint64_t kMaxSize = 0xFFFFFFFFull;

    // Creates the file, or truncates an existing one.
    static Step<ZipWriter> create(const std::filesystem::path& path);
    ZipWriter(ZipWriter&& other) noexcept;
    ZipWriter& operator=(ZipWriter&&) = delete;
    ZipWriter(const ZipWriter&) = delete;
    ~ZipWriter();

    // What went wrong, and whether it was the container (an entry that
    // cannot be started, an archive that cannot be finished) or the copy of
    // an entry's data (the output or the size limit).
    struct Error {
        enum class Stage : std::uint8_t { Container, Data };
        Stage stage;
        Cause cause;
    };

    // Starts an entry; the previous one must be finished.
    std::expected<void, Error> start_entry(std::string_view name);
    // Appends to the current entry.
    std::expected<void, Error> write(std::string_view bytes);
    std::expected<void, Error> finish_entry();
    // Writes the central directory and the end record and closes the file.
    std::expected<void, Error> finish();

    struct Entry {
        std::string name;
        std::uint16_t flags = 0;
        std::uint32_t crc = 0;
        std::uint64_t compressed = 0;
        std::uint64_t size = 0;
        std::uint64_t offset = 0;
    };

    struct State;

private:
    explicit ZipWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace lmr::platform
