/*
 * Reads Zip archives from a file descriptor: finds the end record, walks the central directory,
 * then streams single entries to a sink while checking size and checksum. The order is open,
 * read_directory, open_entry for one of the entries returned, then read_entry with what that gave.
 * File bytes come in through read_at, which holds each request against the size taken at open.
 * Failures come back as a Cause.
 */
#include "platform/zip_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/unique_fd.hpp"

namespace lmr::platform {

namespace {

constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kBlock = 64 * 1024;

// Little-endian whatever the host: bytes 50 4B give 0x4B50. The casts keep a byte above 0x7F from
// being sign-extended. Neither this nor get32 checks bounds, so callers make sure the bytes are
// there first.
std::uint16_t get16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
std::uint32_t get32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(get16(b, at)) | (static_cast<std::uint32_t>(get16(b, at + 2)) << 16);
}

std::unexpected<Cause> bad(std::string text) { return std::unexpected(Cause(std::move(text))); }

}  // namespace

Step<ZipReader> ZipReader::open(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(Cause::from_errno(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first, since close may overwrite errno.
        int err = errno;
        ::close(fd);
        return std::unexpected(Cause::from_errno(err));
    }
    return ZipReader(fd, static_cast<std::uint64_t>(st.st_size));
}

ZipReader::~ZipReader() {
    if (fd_ >= 0) ::close(fd_);
}

Step<std::string> ZipReader::read_at(std::uint64_t offset, std::size_t length) const {
    // Compared by subtraction, as offset + length could wrap around; the first test keeps size_ -
    // offset from going below zero.
    if (offset > size_ || length > size_ - offset) return bad("unexpected end of the archive");
    std::string out(length, '\0');
    auto read = read_all_at(fd_, out, offset);
    if (!read) return std::unexpected(std::move(read.error()));
    // The file may have shrunk since its size was taken.
    if (*read < length) return bad("unexpected end of the archive");
    return out;
}

Step<std::vector<ZipEntryInfo>> ZipReader::read_directory() const {
    // The end record sits in the last 22 bytes plus at most a 64 KiB comment.
    std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(size_, kEndSize + 0xFFFF));
    if (tail_size < kEndSize) return bad("invalid Zip archive: no end of central directory record");
    auto tail = read_at(size_ - tail_size, tail_size);
    if (!tail) return std::unexpected(tail.error());
    std::optional<std::size_t> end;
    // Searched backwards, so the record nearest the end of the file wins. In a tail of 122 bytes
    // the first place tried is 100, the last where 22 bytes fit. The signature may also turn up
    // inside a comment, so the comment length recorded there must fit in the tail too.
    for (std::size_t i = tail_size - kEndSize + 1; i-- > 0;) {
        if (get32(*tail, i) == kEndSig && i + kEndSize + get16(*tail, i + 20) <= tail_size) {
            end = i;
            break;
        }
    }
    if (!end) return bad("invalid Zip archive: no end of central directory record");
    std::string_view rec = std::string_view(*tail).substr(*end, kEndSize);
    std::uint16_t count = get16(rec, 10);
    std::uint32_t dir_size = get32(rec, 12);
    std::uint32_t dir_offset = get32(rec, 16);
    if (get16(rec, 4) != 0 || get16(rec, 6) != 0 || get16(rec, 8) != count) return bad("multi-disk archives are not supported");
    // All ones in a field means that the real value stands in a ZIP64 record.
    if (count == 0xFFFF || dir_size == 0xFFFFFFFF || dir_offset == 0xFFFFFFFF) return bad("ZIP64 archives are not supported");
    auto dir = read_at(dir_offset, dir_size);
    if (!dir) return bad("invalid Zip archive: the central directory lies outside the file");

    std::vector<ZipEntryInfo> entries;
    entries.reserve(count);
    std::string_view d = *dir;
    std::size_t at = 0;
    for (std::uint16_t i = 0; i < count; ++i) {
        // The fixed part of a header is 46 bytes; it must lie inside the directory before its
        // fields are read, and the three variable lengths are checked in turn before the name is
        // copied.
        if (at + 46 > d.size() || get32(d, at) != kCentralSig) return bad("invalid Zip archive: damaged central directory");
        std::size_t name_len = get16(d, at + 28), extra_len = get16(d, at + 30), comment_len = get16(d, at + 32);
        if (at + 46 + name_len + extra_len + comment_len > d.size()) return bad("invalid Zip archive: damaged central directory");
        ZipEntryInfo e;
        e.flags = get16(d, at + 8);
        e.method = get16(d, at + 10);
        e.crc = get32(d, at + 16);
        e.compressed_size = get32(d, at + 20);
        e.size = get32(d, at + 24);
        e.local_header_offset = get32(d, at + 42);
        if (e.compressed_size == 0xFFFFFFFF || e.size == 0xFFFFFFFF || e.local_header_offset == 0xFFFFFFFF) {
            return bad("ZIP64 archives are not supported");
        }
        e.raw_name = std::string(d.substr(at + 46, name_len));
        entries.push_back(std::move(e));
        at += 46 + name_len + extra_len + comment_len;
    }
    return entries;
}

Step<ZipEntryData> ZipReader::open_entry(const ZipEntryInfo& entry) const {
    // Bit 0 marks encryption, bit 6 strong encryption; either one refuses the entry.
    if (entry.flags & 0x0041) return bad("entry `" + entry.raw_name + "` is encrypted, which is not supported");
    if (entry.method != 0 && entry.method != 8) {
        return bad("entry `" + entry.raw_name + "` uses compression method " + std::to_string(entry.method) +
                   ", which is not supported");
    }
    auto header = read_at(entry.local_header_offset, 30);
    if (!header || get32(*header, 0) != kLocalSig) return bad("invalid Zip archive: damaged local header");
    // The name and extra lengths are taken from the local header, as its extra field may differ
    // from the central one. A header at 100 with a 5-byte name and no extra puts the data at 135.
    std::uint64_t data = entry.local_header_offset + 30 + get16(*header, 26) + get16(*header, 28);
    if (data > size_ || entry.compressed_size > size_ - data) return bad("invalid Zip archive: entry data outside the file");
    // The result points at the caller's entry, which must outlive it.
    return ZipEntryData{data, &entry};
}

Step<void> ZipReader::read_entry(const ZipEntryData& entry, const ByteSink& out) const {
    const ZipEntryInfo& info = *entry.info;
    std::uint32_t crc = 0;
    std::uint64_t produced = 0;
    // Both methods pass their output through here. The total is checked before the sink is called,
    // so the sink never gets more than the recorded size. It does get bytes before the checksum is
    // known, so they count as verified only once read_entry succeeds.
    auto counted = [&](std::string_view bytes) -> Step<void> {
        produced += bytes.size();
        if (produced > info.size) return bad("entry larger than its recorded size");
        crc = crc32_update(crc, bytes);
        return out(bytes);
    };
    std::optional<Inflater> inflater;
    if (info.method == 8) {
        auto started = Inflater::start();
        if (!started) return std::unexpected(started.error());
        inflater.emplace(std::move(*started));
    } else if (auto z = ensure_zlib(); !z) {
        return z;
    }
    // Stored data has no end mark, so its length alone decides; a deflate stream must report its
    // own end, and an empty one fails as truncated.
    bool ended = info.method == 0;
    std::uint64_t left = info.compressed_size;
    std::uint64_t at = entry.offset;
    while (left > 0) {
        // At most 64 KiB is held at a time: 150000 bytes are read as 65536, 65536 and 18928.
        auto block = read_at(at, static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlock)));
        if (!block) return std::unexpected(block.error());
        at += block->size();
        left -= block->size();
        if (inflater) {
            auto fed = inflater->feed(*block, counted);
            if (!fed) return std::unexpected(fed.error());
            ended = *fed;
            if (ended) break;
        } else if (auto w = counted(*block); !w) {
            return w;
        }
    }
    if (!ended) return bad("truncated deflate stream");
    if (produced != info.size) return bad("entry smaller than its recorded size");
    if (crc != info.crc) return bad("invalid checksum");
    return {};
}

}  // namespace lmr::platform
