/*
 * Turns headers and data into 512-byte tar blocks handed to sink_ as they are made. The order of
 * calls is begin_entry, write_data up to the announced size, end_entry, and finish once after the
 * last entry. begin_entry sets expected_ and written_, which the other two check, so a size
 * mismatch comes out as an error. A sink error is passed straight back; blocks already sent stay
 * sent.
 */
#include "projects/tar_writer.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace lmr::projects {

namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kNameField = 100;

using Block = std::array<char, kBlock>;

// `value` in octal, zero-padded to `width - 1` digits and a NUL.
bool put_octal(char* field, std::size_t width, std::uint64_t value) {
    std::string digits(width - 1, '0');
    for (std::size_t i = width - 1; i-- > 0;) {
        digits[i] = static_cast<char>('0' + (value & 7));
        value >>= 3;
    }
    // Bits left over mean too few digits, and the field is left untouched for put_number's other
    // form. Seven digits reach 2097151, eleven reach 8589934591.
    if (value != 0) return false;
    std::memcpy(field, digits.data(), width - 1);
    field[width - 1] = '\0';
    return true;
}

// Numbers too large for octal: the GNU base-256 form (high bit set).
void put_number(char* field, std::size_t width, std::uint64_t value) {
    if (put_octal(field, width, value)) return;
    std::memset(field, 0, width);
    field[0] = static_cast<char>(0x80);
    // Big-endian, stopping short of the marker byte: 8589934592 in a 12-byte field puts 2 in
    // field[7] and leaves the bytes after it zero.
    for (std::size_t i = width; i-- > 1 && value != 0;) {
        field[i] = static_cast<char>(value & 0xff);
        value >>= 8;
    }
}

}  // namespace

Step<void> TarWriter::write_header_block(const TarHeader& header, std::string_view name, char type) {
    Block block{};
    std::memcpy(block.data(), name.data(), std::min(name.size(), kNameField));
    put_number(block.data() + 100, 8, header.mode & 07777);
    put_number(block.data() + 108, 8, static_cast<std::uint64_t>(std::max<std::int64_t>(header.uid, 0)));
    put_number(block.data() + 116, 8, static_cast<std::uint64_t>(std::max<std::int64_t>(header.gid, 0)));
    put_number(block.data() + 124, 12, header.size);
    put_number(block.data() + 136, 12, static_cast<std::uint64_t>(std::max<std::int64_t>(header.mtime, 0)));
    block[156] = type;
    if (type == static_cast<char>(TarHeader::Type::Symlink))
        std::memcpy(block.data() + 157, header.link_target.data(), std::min(header.link_target.size(), kNameField));
    std::memcpy(block.data() + 257, "ustar  ", 8);  // GNU magic and version
    // The checksum counts its own field as spaces, so this comes before the sum, and the other
    // fields must be set by now.
    std::memset(block.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (char c : block) sum += static_cast<unsigned char>(c);
    // The sum is at most 512 * 255 = 130560, which six octal digits hold, so the result needs no
    // check.
    put_octal(block.data() + 148, 7, sum);
    block[155] = ' ';
    return sink_(std::string_view(block.data(), block.size()));
}

// A long-name ('L') or long-link ('K') record: the whole text and a NUL as
// its data.
Step<void> TarWriter::write_long_record(char type, const std::string& text) {
    TarHeader record;
    record.mode = 0;
    record.size = text.size() + 1;
    if (auto w = write_header_block(record, "././@LongLink", type); !w) return w;
    std::string data = text;
    // Text of 511 bytes fills one block with its NUL, 512 bytes take two.
    data.resize((text.size() + 1 + kBlock - 1) / kBlock * kBlock, '\0');
    return sink_(data);
}

Step<void> TarWriter::begin_entry(const TarHeader& header) {
    std::string name = header.name;
    if (header.type == TarHeader::Type::Directory && !name.ends_with('/')) name += '/';
    if (header.type == TarHeader::Type::Symlink && header.link_target.size() >= kNameField) {
        if (auto w = write_long_record('K', header.link_target); !w) return w;
    }
    // A name of exactly 100 bytes gets a record too, so names without one end in a NUL in the
    // field.
    if (name.size() >= kNameField) {
        if (auto w = write_long_record('L', name); !w) return w;
    }
    expected_ = header.size;
    written_ = 0;
    return write_header_block(header, name, static_cast<char>(header.type));
}

Step<void> TarWriter::write_data(std::string_view bytes) {
    // written_ stays at or below expected_, so the subtraction cannot wrap.
    if (bytes.size() > expected_ - written_) return std::unexpected(Cause("more data than the entry's size"));
    written_ += bytes.size();
    return sink_(bytes);
}

Step<void> TarWriter::end_entry() {
    if (written_ != expected_) return std::unexpected(Cause("less data than the entry's size"));
    // An entry of 700 bytes has a tail of 188 and gets 324 zeros.
    std::size_t tail = static_cast<std::size_t>(written_ % kBlock);
    if (tail == 0) return {};
    static const Block zeros{};
    return sink_(std::string_view(zeros.data(), kBlock - tail));
}

Step<void> TarWriter::finish() {
    static const std::array<char, 2 * kBlock> zeros{};
    return sink_(std::string_view(zeros.data(), zeros.size()));
}

}  // namespace lmr::projects
