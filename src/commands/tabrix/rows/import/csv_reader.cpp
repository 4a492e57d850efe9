#include "commands/tabrix/rows/import/csv_reader.hpp"

#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "commands/tabrix/rows/import/csv_bytes.hpp"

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
    while (end - p >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, comma), _mm_cmpeq_epi8(bytes, quote)),
                                    _mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)));
        int mask = _mm_movemask_epi8(hits);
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

// The first marked byte at or after `from` in `map`, or npos when none is
// marked in its first `words` words.
[[gnu::always_inline]] inline std::size_t next_mark(const std::uint64_t* map, std::size_t from, std::size_t words) {
    std::size_t w = from / 64;
    if (w >= words) return std::string_view::npos;
    std::uint64_t bits = map[w] & (~std::uint64_t{0} << (from % 64));
    while (bits == 0) {
        if (++w == words) return std::string_view::npos;
        bits = map[w];
    }
    return w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
}

// Whether `map` marks a byte in [from, to): a record or a field spans a
// few words at most.
bool any_mark(const std::uint64_t* map, std::size_t from, std::size_t to) {
    if (from >= to) return false;
    const std::size_t first = from / 64;
    const std::size_t last = (to - 1) / 64;
    const std::uint64_t head = ~std::uint64_t{0} << (from % 64);
    const std::uint64_t tail = ~std::uint64_t{0} >> (63 - (to - 1) % 64);
    if (first == last) return (map[first] & head & tail) != 0;
    if ((map[first] & head) != 0) return true;
    for (std::size_t w = first + 1; w < last; ++w) {
        if (map[w] != 0) return true;
    }
    return (map[last] & tail) != 0;
}

}  // namespace

CsvReader::CsvReader(Source source) : source_(std::move(source)), buffer_(kBufferSize), maps_(kMaps * kWords) {}

CsvReader CsvReader::over_text(std::string_view text) { return CsvReader(text_source(text)); }

CsvReader CsvReader::resume(Source source, const CsvPosition& at) {
    CsvReader reader(std::move(source));
    reader.started_ = true;  // past any byte-order mark
    reader.before_ = at.offset;
    reader.line_ = at.line;
    reader.skip_lf_ = at.after_cr;
    if (at.width > 0) reader.width_ = at.width;
    return reader;
}

CsvReader::Source CsvReader::file_source(int fd, std::uint64_t from) {
    auto offset = std::make_shared<off_t>(static_cast<off_t>(from));
    return Source([fd, offset](std::span<char> out) -> Step<std::size_t> {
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

CsvReader::Source CsvReader::text_source(std::string_view text) {
    auto rest = std::make_shared<std::string_view>(text);
    return Source([rest](std::span<char> out) -> Step<std::size_t> {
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
    if (pos_ < len_) return true;
    if (eof_) return false;
    auto n = source_(std::span<char>(buffer_.data(), buffer_.size()));
    if (!n) {
        failed_ = n.error().text();
        return std::unexpected(std::move(n.error()));
    }
    before_ += len_;
    pos_ = 0;
    len_ = *n;
    if (len_ == 0) eof_ = true;
    map_buffer();
    return len_ > 0;
}

Step<bool> CsvReader::end_record(std::vector<std::string>& fields, std::size_t count, std::uint64_t line) {
    for (std::size_t i = 0; i < count; ++i) {
        if (i == bad_rest_ || !is_valid_utf8(fields[i])) return fail(line, fmt::format("field {} is not valid UTF-8", i + 1));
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
            auto n = source_(std::span<char>(buffer_.data() + have, buffer_.size() - have));
            if (!n) {
                failed_ = n.error().text();
                return std::unexpected(std::move(n.error()));
            }
            if (*n == 0) eof_ = true;
            have += *n;
        }
        len_ = have;
        map_buffer();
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

Step<bool> CsvReader::read_record() {
    std::vector<std::string>& fields = owned_;
    std::uint64_t record_line = line_;
    std::size_t count = 0;
    bad_rest_ = std::string::npos;
    auto open_field = [&]() -> std::string& {
        limit_ = count < limits_.size() ? limits_[count] : past_limit_;
        cut_ = false;
        rest_ = Utf8PieceCheck();
        if (count == fields.size()) fields.emplace_back();
        std::string& f = fields[count++];
        f.clear();
        return f;
    };

    // One field per turn of this loop; `field` is the field being filled.
    while (true) {
        std::string& field = open_field();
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
                const char* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
                const char* stop = quote ? quote : end;
                line_ += static_cast<std::uint64_t>(std::count(p, stop, '\n'));
                take(field, std::string_view(p, static_cast<std::size_t>(stop - p)));
                pos_ = static_cast<std::size_t>(stop - buffer_.data());
                if (!quote) continue;
                ++pos_;
                more = fill();
                if (!more) return std::unexpected(more.error());
                if (*more && buffer_[pos_] == '"') {
                    take(field, "\"");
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
                take(field, std::string_view(p, static_cast<std::size_t>(stop - p)));
                pos_ = static_cast<std::size_t>(stop - buffer_.data());
                if (pos_ < len_) {
                    if (buffer_[pos_] == '"') return fail(line_, fmt::format("a quote inside the unquoted field {}", count));
                    break;
                }
                more = fill();
                if (!more) return std::unexpected(more.error());
            }
        }
        // Here the field is complete: at a comma, a line end or the end of the input.
        if (cut_ && !rest_.valid() && bad_rest_ == std::string::npos) bad_rest_ = count - 1;
        if (!*more) return end_record(fields, count, record_line);
        char c = buffer_[pos_++];
        if (c == ',') continue;
        ++line_;
        skip_lf_ = c == '\r';
        return end_record(fields, count, record_line);
    }
}

void CsvReader::take(std::string& field, std::string_view bytes) {
    if (!cut_) {
        if (field.size() + bytes.size() <= limit_) {
            field.append(bytes);
            return;
        }
        // One byte past the limit is kept, with the rest of its character
        // (up to three continuation bytes, which may come in the next read).
        std::size_t keep = field.size() <= limit_ ? limit_ + 1 - field.size() : 0;
        while (keep < bytes.size() && field.size() + keep < limit_ + 4 && (static_cast<unsigned char>(bytes[keep]) & 0xC0) == 0x80) ++keep;
        field.append(bytes.substr(0, keep));
        bytes.remove_prefix(keep);
        if (bytes.empty()) return;
        // The rest starts at a character's first byte, so the field is valid
        // UTF-8 exactly when the part kept and the rest are each. (A rest
        // that starts with a continuation byte, after three, is not.)
        cut_ = true;
    }
    rest_.feed(bytes);
}

void CsvReader::map_buffer() {
    words_ = (len_ + 63) / 64;
    std::uint64_t* stops = maps_.data() + kStops * kWords;
    std::uint64_t* quotes = maps_.data() + kQuotes * kWords;
    std::uint64_t* feeds = maps_.data() + kFeeds * kWords;
    std::uint64_t* high = maps_.data() + kHigh * kWords;
    for (std::size_t w = 0; w < words_; ++w) {
        // The whole stretch is read even past the bytes filled (the buffer
        // has room for it); their bits are cleared below.
        const CsvByteMarks m = mark_csv_bytes(buffer_.data() + w * 64);
        const std::uint64_t filled = w + 1 == words_ && len_ % 64 != 0 ? (std::uint64_t{1} << (len_ % 64)) - 1 : ~std::uint64_t{0};
        stops[w] = (m.commas | m.quotes | m.feeds | m.returns) & filled;
        quotes[w] = m.quotes & filled;
        feeds[w] = m.feeds & filled;
        high[w] = m.high & filled;
    }
}

std::string_view CsvReader::unquote_in_place(std::string_view quoted) {
    // The field lies in the buffer, behind the read position from now on:
    // its bytes are not read again. Its quotes come in pairs: the text up to
    // the first stays where it is, and from there each pair is written once.
    char* const begin = buffer_.data() + (quoted.data() - buffer_.data());
    const char* const end = begin + quoted.size();
    char* to = static_cast<char*>(std::memchr(begin, '"', quoted.size())) + 1;
    for (const char* from = to + 1; from < end;) {
        const char c = *from;
        *to++ = c;
        from += c == '"' ? 2 : 1;  // without a branch to mispredict
    }
    return std::string_view(begin, static_cast<std::size_t>(to - begin));
}

bool CsvReader::record_in_buffer(std::vector<std::string_view>& fields) {
    constexpr std::size_t npos = std::string_view::npos;
    char* const data = buffer_.data();
    const std::uint64_t* stops = maps_.data() + kStops * kWords;
    const std::uint64_t* quotes = maps_.data() + kQuotes * kWords;
    const std::size_t start = pos_;
    std::size_t p = start;
    std::uint64_t newlines = 0;  // inside quoted fields
    std::size_t count = 0;
    doubled_.clear();
    while (true) {
        if (p == len_) return false;
        std::string_view field;
        if (data[p] == '"') {
            const std::size_t from = p + 1;
            std::size_t quote = next_mark(quotes, from, words_);
            // A doubled quote is one quote of the text: the field is made
            // whole once the record is known to be.
            bool doubled = false;
            while (quote != npos && quote + 1 < len_ && data[quote + 1] == '"') {
                doubled = true;
                quote = next_mark(quotes, quote + 2, words_);
            }
            // The byte after the closing quote must be here.
            if (quote == npos || quote + 1 == len_) return false;
            if (doubled) doubled_.push_back(count);
            field = std::string_view(data + from, quote - from);
            if (any_mark(maps_.data() + kFeeds * kWords, from, quote)) {
                newlines += static_cast<std::uint64_t>(std::count(data + from, data + quote, '\n'));
            }
            p = quote + 1;
            if (data[p] != ',' && data[p] != '\n' && data[p] != '\r') return false;
        } else {
            const std::size_t stop = next_mark(stops, p, words_);
            if (stop == npos || data[stop] == '"') return false;
            field = std::string_view(data + p, stop - p);
            p = stop;
        }
        if (count == fields.size()) fields.emplace_back();
        fields[count++] = field;
        const char c = data[p++];
        if (c == ',') continue;
        // A line end: the record is complete. Multi-byte characters never
        // span the ASCII bytes between fields, so the whole record is valid
        // UTF-8 exactly when each field is; a record of ASCII bytes alone is.
        if (any_mark(maps_.data() + kHigh * kWords, start, p) && !is_valid_utf8(std::string_view(data + start, p - start))) return false;
        if (width_ && count != *width_) return false;
        if (!width_) width_ = count;
        fields.resize(count);
        for (std::size_t i : doubled_) fields[i] = unquote_in_place(fields[i]);
        pos_ = p;
        line_ += newlines + 1;
        skip_lf_ = c == '\r';
        ++records_;
        return true;
    }
}

Step<bool> CsvReader::next(std::vector<std::string_view>& fields) {
    if (failed_) return std::unexpected(Cause(*failed_));
    // Most records start right where the last one ended, in the buffer and
    // not at an empty line: start_record has nothing to skip.
    if (started_ && pos_ < len_ && buffer_[pos_] != '\n' && buffer_[pos_] != '\r') {
        skip_lf_ = false;
    } else {
        auto more = start_record();
        if (!more || !*more) return more;
    }
    if (record_in_buffer(fields)) return true;
    auto read = read_record();
    if (!read || !*read) return read;
    fields.assign(owned_.begin(), owned_.end());
    return true;
}

Step<bool> CsvReader::next(std::vector<std::string>& fields) {
    std::vector<std::string_view> views;
    auto more = next(views);
    if (!more || !*more) return more;
    fields.assign(views.begin(), views.end());
    return true;
}

}  // namespace lmr::commands::tabrix::import
