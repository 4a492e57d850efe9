/*
 * Builds a zip archive front to back in a single file. `start_entry` writes a local header whose
 * CRC and sizes are still zero, `write` sends content through a raw deflater to the file,
 * `finish_entry` flushes the deflater and patches that header, and `finish` appends the central
 * directory. The shared `State` carries the running `offset`, which has to match the bytes
 * appended because it supplies the header positions the directory records. Calls run create, then
 * start, write and finish for one entry at a time, then `finish`; `current` tells the methods
 * whether an entry is open.
 */
#include "platform/zip_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/unique_fd.hpp"
#include "platform/zlib_stream.hpp"

namespace lmr::platform {

namespace {

using Error = ZipWriter::Error;

constexpr std::uint16_t kVersion = 20;           // 2.0: deflate
// The high byte is the host system, 3 for Unix, and makes readers take the upper half of the
// external attributes as a Unix mode.
constexpr std::uint16_t kMadeByUnix = (3 << 8) | kVersion;
constexpr std::uint16_t kUtf8Flag = 1u << 11;
constexpr std::uint16_t kDeflate = 8;
constexpr std::uint16_t kDosTime = 0x0000;      // 00:00:00
// The day sits in the low five bits, the month in the next four and the years since 1980 above
// them: 0x0021 is 1 + (1 << 5) + 0.
constexpr std::uint16_t kDosDate = 0x0021;      // 1980-01-01
// The mode goes into the upper 16 bits, 0x81A40000 in all; the lower half, for DOS attributes,
// stays 0.
constexpr std::uint32_t kRegularFile0644 = 0100644u << 16;

// Low byte first, as zip stores its numbers. Higher bits of `v` are dropped, so callers have to
// keep values in range.
void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}
// 0x04034b50 comes out as the bytes 50 4b 03 04, the "PK" signature of a local header.
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

std::unexpected<Error> container(Cause cause) { return std::unexpected(Error{Error::Stage::Container, std::move(cause)}); }
std::unexpected<Error> data(Cause cause) { return std::unexpected(Error{Error::Stage::Data, std::move(cause)}); }

// `pwrite` leaves the descriptor's own position alone, so appends after a patch still land at the
// end of the file. A short write continues with the rest at the advanced offset.
Step<void> write_at(int fd, std::string_view bytes, std::uint64_t at) {
    while (!bytes.empty()) {
        ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Cause::from_errno(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        at += static_cast<std::uint64_t>(n);
    }
    return {};
}

// The header fields shared by the local and the central header, from the
// version needed to extract to the name's length.
void put_common(std::string& out, const ZipWriter::Entry& e) {
    put16(out, kVersion);
    put16(out, e.flags);
    put16(out, kDeflate);
    put16(out, kDosTime);
    put16(out, kDosDate);
    put32(out, e.crc);
    // The cast loses nothing: `emit` and `write` keep both sizes below `kMaxSize`.
    put32(out, static_cast<std::uint32_t>(e.compressed));
    put32(out, static_cast<std::uint32_t>(e.size));
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, 0);  // extra field length
}

// Called when the entry starts, so the CRC and sizes written here are zeros that hold the place
// for `finish_entry`.
std::string local_header(const ZipWriter::Entry& e) {
    std::string out;
    put32(out, 0x04034b50);
    put_common(out, e);
    out += e.name;
    return out;
}

bool has_non_ascii(std::string_view name) {
    for (unsigned char c : name) {
        if (c >= 0x80) return true;
    }
    return false;
}

}  // namespace

// `offset` is the length written so far and thus where the next header starts. `current` and
// `deflater` are set together by `start_entry` and cleared by `finish_entry`; `entries` holds
// finished entries only.
struct ZipWriter::State {
    UniqueFd fd;
    std::uint64_t offset = 0;
    std::vector<Entry> entries;
    std::optional<Entry> current;
    std::optional<Deflater> deflater;

    // Appends compressed bytes of `e`.
    Step<void> emit(Entry& e, std::string_view out) {
        e.compressed += out.size();
        // The limit itself is refused, as 0xFFFFFFFF in a 32-bit size field points to a ZIP64
        // record; 0xFFFFFFFE is the largest size accepted.
        if (e.compressed >= kMaxSize) return std::unexpected(Cause("entry too large for a zip archive without ZIP64"));
        offset += out.size();
        return write_all(fd.get(), out);
    }
};

ZipWriter::ZipWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipWriter::ZipWriter(ZipWriter&& other) noexcept = default;
ZipWriter::~ZipWriter() = default;

Step<ZipWriter> ZipWriter::create(const std::filesystem::path& path) {
    // Loaded before the file is opened, so a missing zlib does not truncate an existing archive.
    // `crc32_update` also counts on it.
    if (auto z = ensure_zlib(); !z) return std::unexpected(z.error());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(Cause::from_errno(errno));
    auto state = std::make_unique<State>();
    state->fd = UniqueFd(fd);
    return ZipWriter(std::move(state));
}

std::expected<void, Error> ZipWriter::start_entry(std::string_view name) {
    State& s = *state_;
    if (s.current) return container(Cause("the previous entry is not finished"));
    if (!s.fd.valid()) return container(Cause("the archive is finished"));
    if (name.size() > 0xFFFF) return container(Cause("entry name too long"));
    if (s.entries.size() >= 0xFFFF) return container(Cause("too many entries for a zip archive without ZIP64"));
    if (s.offset >= kMaxSize) return container(Cause("archive too large for a zip archive without ZIP64"));
    Entry e;
    e.name = std::string(name);
    e.flags = has_non_ascii(name) ? kUtf8Flag : 0;
    e.offset = s.offset;
    // Started before the header is written, so a failure here leaves the archive as it was.
    auto deflater = Deflater::start();
    if (!deflater) return container(std::move(deflater.error()));
    std::string header = local_header(e);
    if (auto w = write_all(s.fd.get(), header); !w) return container(std::move(w.error()));
    s.offset += header.size();
    s.deflater.emplace(std::move(*deflater));
    s.current = std::move(e);
    return {};
}

std::expected<void, Error> ZipWriter::write(std::string_view bytes) {
    State& s = *state_;
    if (!s.current) return container(Cause("no entry is open"));
    Entry& e = *s.current;
    // Checked before the size, CRC or stream change. The sum cannot overflow, since `e.size` stays
    // below 32 bits.
    if (e.size + bytes.size() >= kMaxSize) return data(Cause("file too large for a zip archive without ZIP64"));
    e.size += bytes.size();
    e.crc = crc32_update(e.crc, bytes);
    auto sink = [&](std::string_view out) { return s.emit(e, out); };
    // zlib may hold data back, so success does not mean that these bytes have reached the file.
    if (auto fed = s.deflater->feed(bytes, false, sink); !fed) return data(std::move(fed.error()));
    return {};
}

std::expected<void, Error> ZipWriter::finish_entry() {
    State& s = *state_;
    if (!s.current) return container(Cause("no entry is open"));
    Entry& e = *s.current;
    auto sink = [&](std::string_view out) { return s.emit(e, out); };
    if (auto fed = s.deflater->feed({}, true, sink); !fed) return data(std::move(fed.error()));
    s.deflater.reset();
    // The CRC and both sizes, now known, go into the local header.
    std::string sizes;
    put32(sizes, e.crc);
    put32(sizes, static_cast<std::uint32_t>(e.compressed));
    put32(sizes, static_cast<std::uint32_t>(e.size));
    // The CRC follows the 4-byte signature and five 16-bit fields, 4 + 10 = 14. For a header at
    // offset 100, bytes 114 to 125 are replaced.
    if (auto w = write_at(s.fd.get(), sizes, e.offset + 14); !w) return data(std::move(w.error()));
    s.entries.push_back(std::move(e));
    s.current.reset();
    return {};
}

std::expected<void, Error> ZipWriter::finish() {
    State& s = *state_;
    if (s.current) return container(Cause("an entry is not finished"));
    if (s.offset >= kMaxSize) return container(Cause("archive too large for a zip archive without ZIP64"));
    std::string directory;
    for (const Entry& e : s.entries) {
        put32(directory, 0x02014b50);
        put16(directory, kMadeByUnix);
        put_common(directory, e);
        put16(directory, 0);  // comment length
        put16(directory, 0);  // disk number
        put16(directory, 0);  // internal attributes
        put32(directory, kRegularFile0644);
        put32(directory, static_cast<std::uint32_t>(e.offset));
        directory += e.name;
    }
    // Counts the directory too, so its size and its start both fit the 32-bit fields of the end
    // record.
    if (s.offset + directory.size() >= kMaxSize) {
        return container(Cause("archive too large for a zip archive without ZIP64"));
    }
    std::string end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<std::uint32_t>(s.entries.size()));
    put16(end, static_cast<std::uint32_t>(s.entries.size()));
    // Taken before the end record is appended to the same string, as the size must cover the
    // directory alone.
    put32(end, static_cast<std::uint32_t>(directory.size()));
    put32(end, static_cast<std::uint32_t>(s.offset));
    put16(end, 0);  // comment length
    directory += end;
    if (auto w = write_all(s.fd.get(), directory); !w) return container(std::move(w.error()));
    // Some file systems report a failed write only on close, so its result decides whether the
    // archive is complete.
    if (s.fd.close() != 0) return container(Cause::from_errno(errno));
    return {};
}

}  // namespace lmr::platform
