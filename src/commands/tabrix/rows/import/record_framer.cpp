#include "commands/tabrix/rows/import/record_framer.hpp"

#include <bit>
#include <cstring>
#include <optional>
#include <span>

#include "commands/tabrix/rows/import/csv_bytes.hpp"

namespace lmr::commands::tabrix::import {

namespace {

constexpr std::size_t kReadSize = CsvReader::kBufferSize;

// Bit i set when bits 0 to i of `x` hold an odd count: over the marks of
// quotes, the bytes from an opening quote up to its closing one, which is
// not set.
std::uint64_t prefix_xor(std::uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

std::uint64_t below(unsigned bit) { return (std::uint64_t{1} << bit) - 1; }

// The position of the set bit of `x` that has `k` set bits below it.
unsigned select_bit(std::uint64_t x, std::uint64_t k) {
    for (; k > 0; --k) x &= x - 1;
    return static_cast<unsigned>(std::countr_zero(x));
}

// A place to cut a block: the start of a record, with the lines and records
// before it.
struct Cut {
    std::size_t at = 0;
    std::uint64_t lines = 0;
    std::uint64_t records = 0;
};

// The walk through a block's bytes, one stretch of 64 after another. A line
// end outside quotes ends a record (or an empty line, which is no record),
// and the first byte after such a run starts one. Lines count as the reader
// counts them: each LF, and each CR outside quotes, but a LF right after
// that CR only once.
class Scan {
public:
    explicit Scan(bool after_cr) : after_cr_(after_cr ? 1 : 0) {}

    // The stretch at `base`, of which the bytes in `valid` are real: the
    // block's end when record `max_rows` (from 0) starts in it.
    [[gnu::always_inline]] std::optional<Cut> stretch(const CsvByteMarks& m, std::size_t base, std::uint64_t valid, std::uint64_t max_rows) {
        const std::uint64_t quoted = prefix_xor(m.quotes & valid) ^ inside_;
        inside_ = std::uint64_t{0} - (quoted >> 63);
        const std::uint64_t ends = (m.feeds | m.returns) & valid & ~quoted;
        const std::uint64_t cr_ends = m.returns & ends;
        const std::uint64_t lines = cr_ends | (m.feeds & valid & ~((cr_ends << 1) | after_cr_));
        const std::uint64_t starts = valid & ~ends & ((ends << 1) | after_end_);
        after_end_ = ends >> 63;
        after_cr_ = cr_ends >> 63;
        const auto count = static_cast<std::uint64_t>(std::popcount(starts));
        if (records_ + count > max_rows) {
            const unsigned bit = select_bit(starts, max_rows - records_);
            return Cut{base + bit, lines_ + static_cast<std::uint64_t>(std::popcount(lines & below(bit))), max_rows};
        }
        if (starts != 0) {
            const unsigned bit = 63 - static_cast<unsigned>(std::countl_zero(starts));
            last_start_ = Cut{base + bit, lines_ + static_cast<std::uint64_t>(std::popcount(lines & below(bit))), records_ + count - 1};
        }
        lines_ += static_cast<std::uint64_t>(std::popcount(lines));
        records_ += count;
        return std::nullopt;
    }

    std::uint64_t records() const { return records_; }
    std::uint64_t lines() const { return lines_; }
    // The start of the last record seen, if any.
    const std::optional<Cut>& last_start() const { return last_start_; }

private:
    std::uint64_t inside_ = 0;     // all ones when a quoted field runs on into the next stretch
    std::uint64_t after_end_ = 1;  // the byte before is a line end outside quotes, or there is none
    std::uint64_t after_cr_;       // the byte before is a CR outside quotes
    std::uint64_t lines_ = 0;
    std::uint64_t records_ = 0;
    std::optional<Cut> last_start_;
};

// The stretches of `bytes` from `from` up to `to`, a multiple of 64 bytes
// on: where the block ends if it ends there, and how far the scan went.
[[gnu::always_inline]] inline std::optional<Cut> scan_stretches(Scan& scan, const std::string& bytes, std::size_t& from, std::size_t to,
                                                                std::uint64_t max_rows) {
    // A copy of the walk's state that can stay in registers.
    Scan here = scan;
    std::optional<Cut> cut;
    for (; !cut && from < to; from += 64) cut = here.stretch(mark_csv_bytes(bytes.data() + from), from, ~std::uint64_t{0}, max_rows);
    scan = here;
    return cut;
}

// Counting bits is most of the scan: where the processor has an
// instruction for it and the build may not assume so, a copy of the scan
// that uses it is picked when the program runs.
#if defined(__x86_64__) && !defined(__POPCNT__)
[[gnu::target("popcnt")]] std::optional<Cut> scan_counting_in_hardware(Scan& scan, const std::string& bytes, std::size_t& from, std::size_t to,
                                                                       std::uint64_t max_rows) {
    return scan_stretches(scan, bytes, from, to, max_rows);
}

std::optional<Cut> scan_whole_stretches(Scan& scan, const std::string& bytes, std::size_t& from, std::size_t to, std::uint64_t max_rows) {
    static const bool hardware = __builtin_cpu_supports("popcnt");
    if (hardware) return scan_counting_in_hardware(scan, bytes, from, to, max_rows);
    return scan_stretches(scan, bytes, from, to, max_rows);
}
#else
std::optional<Cut> scan_whole_stretches(Scan& scan, const std::string& bytes, std::size_t& from, std::size_t to, std::uint64_t max_rows) {
    return scan_stretches(scan, bytes, from, to, max_rows);
}
#endif

}  // namespace

RecordFramer::RecordFramer(SourceAt input, const CsvPosition& at) : input_(std::move(input)) { resume(at); }

void RecordFramer::resume(const CsvPosition& at) {
    at_ = at;
    held_.clear();
    eof_ = false;
    source_ = input_(at.offset);
}

FramedRecords RecordFramer::next(std::string& bytes, std::size_t max_rows, std::size_t max_bytes) {
    FramedRecords out;
    out.at = at_;
    bytes.swap(held_);
    held_.clear();
    Scan scan(at_.after_cr);
    std::size_t scanned = 0;
    std::optional<Cut> cut;
    // The stretches whole in `bytes`, then, when nothing follows them, the rest.
    auto scan_bytes = [&](bool to_the_end) {
        if (!cut) cut = scan_whole_stretches(scan, bytes, scanned, bytes.size() / 64 * 64, max_rows);
        if (!cut && to_the_end && scanned < bytes.size()) {
            char rest[64] = {};
            const std::size_t size = bytes.size() - scanned;
            std::memcpy(rest, bytes.data() + scanned, size);
            cut = scan.stretch(mark_csv_bytes(rest), scanned, below(static_cast<unsigned>(size)), max_rows);
            scanned = bytes.size();
        }
    };

    while (true) {
        scan_bytes(eof_);
        if (cut) break;
        if (eof_) {
            out.records = scan.records();
            out.last = true;
            at_ = {at_.offset + bytes.size(), at_.line + scan.lines(), false, at_.width};
            return out;
        }
        if (bytes.size() >= max_bytes) {
            if (scan.last_start() && scan.last_start()->records > 0) {
                cut = scan.last_start();
                break;
            }
            if (bytes.size() >= max_bytes + kReach) {
                held_.swap(bytes);
                out.too_long = true;
                return out;
            }
        }
        const std::size_t old = bytes.size();
        Step<std::size_t> read = 0;
        bytes.resize_and_overwrite(old + kReadSize, [&](char* data, std::size_t) {
            read = source_(std::span<char>(data + old, kReadSize));
            return old + (read ? *read : 0);
        });
        if (!read) {
            // The records that ended before the last one started are whole;
            // the one being read is where the reading failed.
            scan_bytes(true);
            if (cut) break;
            out.error = std::move(read.error());
            out.last = true;
            if (scan.last_start()) {
                bytes.resize(scan.last_start()->at);
                out.records = scan.last_start()->records;
            }
            return out;
        }
        if (*read == 0) eof_ = true;
    }
    held_.assign(bytes, cut->at);
    bytes.resize(cut->at);
    out.records = cut->records;
    at_ = {at_.offset + cut->at, at_.line + cut->lines, false, at_.width};
    return out;
}

}  // namespace lmr::commands::tabrix::import
