/*
 * Parses CSV records from a byte source through one buffer and hands them out as string views. For
 * each record, next lets start_record skip leftover line ends, then tries record_in_buffer, which
 * copies next to nothing; when that gives up, read_record parses the same bytes again, refilling
 * as needed and wording the errors. The first record sets the field count that later ones must
 * match. A failure is kept in failed_ and given again by later calls. The views point into the
 * buffer or owned_, so they last only until the next call.
 */
#include "commands/tabrix/import/csv_reader.hpp"

#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace lmr::commands::tabrix::import {

namespace {

// Where a byte that ends a run of plain field text is: a comma, a quote or a
// line end. Sixteen bytes at a time where the processor allows: this scan is
// most of the reader's work.
const char* find_special(const char* p, const char* end) {
#ifdef __SSE2__
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    // Only whole blocks of 16 are loaded, so nothing past `end` is read; a shorter tail goes to
    // the byte loop below.
    while (end - p >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, comma), _mm_cmpeq_epi8(bytes, quote)),
                                    _mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)));
        int mask = _mm_movemask_epi8(hits);
        // Bit k of the mask stands for p[k], so the lowest set bit is the first hit: a mask of
        // binary 101000 gives p + 3.
        if (mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end) {
        char c = *p;
        if (c == ',' || c == '"' || c == '\n' || c == '\r') return p;
        ++p;
    }
    return end;
}

}  // namespace

CsvReader::CsvReader(Source source) : source_(std::move(source)), buffer_(kBufferSize) {}

CsvReader CsvReader::over_file(int fd) {
    // The offset lives beside the closure and not in the descriptor: pread leaves the file
    // position alone, so several readers can share one fd.
    auto offset = std::make_shared<off_t>(0);
    return CsvReader([fd, offset](std::span<char> out) -> Step<std::size_t> {
        while (true) {
            ssize_t n = ::pread(fd, out.data(), out.size(), *offset);
            if (n >= 0) {
                *offset += n;
                return static_cast<std::size_t>(n);
            }
            if (errno != EINTR) return std::unexpected(Cause::from_errno(errno));
        }
    });
}

// The text is viewed, not copied, so it must outlive the reader. Once it is used up the source
// returns 0, which fill takes as the end of the input.
CsvReader CsvReader::over_text(std::string_view text) {
    auto rest = std::make_shared<std::string_view>(text);
    return CsvReader([rest](std::span<char> out) -> Step<std::size_t> {
        std::size_t n = std::min(out.size(), rest->size());
        std::memcpy(out.data(), rest->data(), n);
        rest->remove_prefix(n);
        return n;
    });
}

Step<bool> CsvReader::fail(std::uint64_t line, std::string text) {
    failed_ = fmt::format("line {}: {}", line, text);
    return std::unexpected(Cause(*failed_));
}

// Refills the buffer when it is used up: false at the end of the input.
Step<bool> CsvReader::fill() {
    // Held bytes come before the end flag: an input of 2 bytes already sets eof_ in start_record,
    // yet both are still to be parsed.
    if (pos_ < len_) return true;
    if (eof_) return false;
    auto n = source_(std::span<char>(buffer_.data(), buffer_.size()));
    if (!n) {
        failed_ = n.error().text();
        return std::unexpected(std::move(n.error()));
    }
    // The new bytes have replaced the old ones, so a parser must have copied what it needs before
    // it calls fill.
    pos_ = 0;
    len_ = *n;
    if (len_ == 0) eof_ = true;
    return len_ > 0;
}

Step<bool> CsvReader::end_record(std::vector<std::string>& fields, std::size_t count, std::uint64_t line) {
    // Only the first `count` strings belong to this record; those behind them may be left from an
    // earlier one.
    for (std::size_t i = 0; i < count; ++i) {
        if (!is_valid_utf8(fields[i])) return fail(line, fmt::format("field {} is not valid UTF-8", i + 1));
    }
    if (!width_) {
        width_ = count;
    } else if (count != *width_) {
        return fail(line, fmt::format("found a record with {} field{}, but the header row has {}", count, count == 1 ? "" : "s", *width_));
    }
    fields.resize(count);
    ++records_;
    return true;
}

Step<bool> CsvReader::start_record() {
    if (!started_) {
        started_ = true;
        // The byte-order mark may straddle short reads of a pipe.
        std::size_t have = 0;
        while (have < 3 && !eof_) {
            // Each read goes behind the `have` bytes already held; fill would write over them from
            // the start of the buffer.
            auto n = source_(std::span<char>(buffer_.data() + have, buffer_.size() - have));
            if (!n) {
                failed_ = n.error().text();
                return std::unexpected(std::move(n.error()));
            }
            if (*n == 0) eof_ = true;
            have += *n;
        }
        len_ = have;
        if (len_ >= 3 && std::memcmp(buffer_.data(), "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
    }

    // Skip the LF of a CR LF that ended the last record, and empty lines.
    while (true) {
        auto more = fill();
        if (!more) return std::unexpected(more.error());
        if (!*more) return false;
        char c = buffer_[pos_];
        if (c == '\n') {
            ++pos_;
            // An LF straight after a CR is the second half of a line end already counted: CR LF
            // adds one line, LF LF adds two.
            if (!skip_lf_) ++line_;
            skip_lf_ = false;
        } else if (c == '\r') {
            ++pos_;
            ++line_;
            skip_lf_ = true;
        } else {
            skip_lf_ = false;
            return true;
        }
    }
}

// The slow path copies each field into owned_, so a record may span any number of refills. It
// starts with pos_ on the record's first byte; the record a,"b""c" gives the fields a and b"c.
Step<bool> CsvReader::read_record() {
    std::vector<std::string>& fields = owned_;
    // Line ends inside quoted fields move line_ on, so the starting line is kept for errors that
    // concern the whole record.
    std::uint64_t record_line = line_;
    std::size_t count = 0;
    auto open_field = [&]() -> std::string& {
        // Strings from earlier records are reused with their capacity; the list grows only when a
        // record needs more fields than it holds.
        if (count == fields.size()) fields.emplace_back();
        std::string& f = fields[count++];
        f.clear();
        return f;
    };

    // One field per turn of this loop; `field` is the field being filled.
    while (true) {
        std::string& field = open_field();
        // The field is opened before looking for bytes, so a comma at the very end still makes
        // one: "a," without a line end gives a and an empty field.
        auto more = fill();
        if (!more) return std::unexpected(more.error());
        if (*more && buffer_[pos_] == '"') {
            ++pos_;
            // Quoted field: everything up to the closing quote, line ends included.
            while (true) {
                more = fill();
                if (!more) return std::unexpected(more.error());
                if (!*more) {
                    return fail(record_line, "the input ends inside a quoted field");
                }
                const char* p = buffer_.data() + pos_;
                const char* end = buffer_.data() + len_;
                // Commas and line ends are plain data between quotes, so only the next quote
                // matters here.
                const char* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
                const char* stop = quote ? quote : end;
                line_ += static_cast<std::uint64_t>(std::count(p, stop, '\n'));
                field.append(p, stop);
                pos_ = static_cast<std::size_t>(stop - buffer_.data());
                // The buffer held no further quote: its text is stored already, and the next turn
                // refills and goes on with the same field.
                if (!quote) continue;
                ++pos_;
                more = fill();
                if (!more) return std::unexpected(more.error());
                // The byte after a quote decides, and it may only come with the next refill. A
                // second quote stands for one quote and the field goes on; anything else means the
                // field was closed.
                if (*more && buffer_[pos_] == '"') {
                    field.push_back('"');
                    ++pos_;
                    continue;
                }
                break;
            }
            if (*more) {
                char c = buffer_[pos_];
                if (c != ',' && c != '\n' && c != '\r') return fail(line_, fmt::format("text after the closing quote of field {}", count));
            }
        } else {
            // Plain field: up to a comma or a line end.
            while (*more) {
                const char* p = buffer_.data() + pos_;
                const char* stop = find_special(p, buffer_.data() + len_);
                field.append(p, stop);
                pos_ = static_cast<std::size_t>(stop - buffer_.data());
                if (pos_ < len_) {
                    // The scan stops at quotes too, so that one in the middle of plain text is
                    // refused: ab"c is an error, not a field.
                    if (buffer_[pos_] == '"') return fail(line_, fmt::format("a quote inside the unquoted field {}", count));
                    break;
                }
                more = fill();
                if (!more) return std::unexpected(more.error());
            }
        }
        // Here the field is complete: at a comma, a line end or the end of the input.
        if (!*more) return end_record(fields, count, record_line);
        char c = buffer_[pos_++];
        if (c == ',') continue;
        ++line_;
        // The LF that may follow a CR can lie in bytes not read yet, so it is left for the next
        // start_record to skip.
        skip_lf_ = c == '\r';
        return end_record(fields, count, record_line);
    }
}

// The fast path works on local copies and moves pos_, line_ and width_ only once the whole record
// has passed. Any false therefore leaves the reader where it was, and read_record can start again
// from the same byte.
bool CsvReader::record_in_buffer(std::vector<std::string_view>& fields) {
    const char* const start = buffer_.data() + pos_;
    const char* const end = buffer_.data() + len_;
    const char* p = start;
    std::uint64_t newlines = 0;  // inside quoted fields
    std::size_t count = 0;
    // Sized before any view is taken, because growing owned_ in the loop could move its strings
    // and leave earlier views dangling. For the first record the width is unknown, so a doubled
    // quote there may go to the slow path.
    if (width_ && owned_.size() < *width_) owned_.resize(*width_);
    while (true) {
        // No line end in the buffer: the record either goes on in the next read or is a last line
        // without one. read_record handles both.
        if (p == end) return false;
        std::string_view field;
        if (*p == '"') {
            const char* from = p + 1;
            const char* quote = static_cast<const char*>(std::memchr(from, '"', static_cast<std::size_t>(end - from)));
            // The byte after the closing quote must be here.
            if (!quote || quote + 1 == end) return false;
            if (quote[1] != '"') {
                field = std::string_view(from, static_cast<std::size_t>(quote - from));
            } else {
                // Doubled quotes: the field is copied with each pair made one,
                // into a string that stays put (owned_ was sized for the row).
                if (count >= owned_.size()) return false;
                std::string& unquoted = owned_[count];
                unquoted.clear();
                while (quote && quote + 1 < end && quote[1] == '"') {
                    // The copy takes the first quote of a pair and resumes after the second: for
                    // a""b the loop appends a" and the append after it adds b.
                    unquoted.append(from, quote + 1);
                    from = quote + 2;
                    quote = static_cast<const char*>(std::memchr(from, '"', static_cast<std::size_t>(end - from)));
                }
                if (!quote || quote + 1 == end) return false;
                unquoted.append(from, quote);
                field = unquoted;
            }
            newlines += static_cast<std::uint64_t>(std::count(p + 1, quote, '\n'));
            p = quote + 1;
            if (*p != ',' && *p != '\n' && *p != '\r') return false;
        } else {
            const char* stop = find_special(p, end);
            if (stop == end || *stop == '"') return false;
            field = std::string_view(p, static_cast<std::size_t>(stop - p));
            p = stop;
        }
        if (count == fields.size()) fields.emplace_back();
        fields[count++] = field;
        char c = *p++;
        if (c == ',') continue;
        // A line end: the record is complete. Multi-byte characters never
        // span the ASCII bytes between fields, so the whole record is valid
        // UTF-8 exactly when each field is.
        if (!is_valid_utf8(std::string_view(start, static_cast<std::size_t>(p - start))) || (width_ && count != *width_)) return false;
        if (!width_) width_ = count;
        fields.resize(count);
        pos_ = static_cast<std::size_t>(p - buffer_.data());
        // The record's own line end adds one to those inside quotes: a record with one quoted LF
        // moves the count on by two.
        line_ += newlines + 1;
        skip_lf_ = c == '\r';
        ++records_;
        return true;
    }
}

Step<bool> CsvReader::next(std::vector<std::string_view>& fields) {
    if (failed_) return std::unexpected(Cause(*failed_));
    auto more = start_record();
    if (!more || !*more) return more;
    if (record_in_buffer(fields)) return true;
    auto read = read_record();
    if (!read || !*read) return read;
    // The views refer to the strings in owned_, which stay unchanged until the next record is
    // read.
    fields.assign(owned_.begin(), owned_.end());
    return true;
}

Step<bool> CsvReader::next(std::vector<std::string>& fields) {
    // The fields are copied out of the short-lived views, so this overload's result stays valid
    // after further calls.
    std::vector<std::string_view> views;
    auto more = next(views);
    if (!more || !*more) return more;
    fields.assign(views.begin(), views.end());
    return true;
}

}  // namespace lmr::commands::tabrix::import
