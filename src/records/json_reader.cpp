#include "records/json_reader.hpp"

#include <set>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "platform/huge_pages.hpp"
#include "records/string_runs.hpp"

namespace lmr::records {

namespace {

bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

namespace detail {

const char* skip_blanks(const char* p, const char* end) {
#ifdef __SSE2__
    // Long runs of blanks (a reply padded out, an indented document) go
    // sixteen bytes at a time.
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i carriage_return = _mm_set1_epi8('\r');
    while (end - p >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, space), _mm_cmpeq_epi8(bytes, tab)),
                                     _mm_or_si128(_mm_cmpeq_epi8(bytes, line_feed), _mm_cmpeq_epi8(bytes, carriage_return)));
        if (unsigned mask = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFFu; mask != 0) return p + std::countr_zero(mask);
        p += 16;
    }
#endif
    while (p < end && is_blank(static_cast<unsigned char>(*p))) ++p;
    return p;
}

}  // namespace detail

namespace {

constexpr std::string_view kControlInString = "control character (\\u0000-\\u001F) found while parsing a string";

// A float literal that from_chars refused as out of range: it is an overflow
// when its first significant digit stands left of the decimal point after the
// exponent is applied, otherwise it underflows to zero.
bool literal_overflows(std::string_view literal) {
    long long exponent = 0;
    std::size_t e = literal.find_first_of("eE");
    if (e != std::string_view::npos) {
        std::string_view exp = literal.substr(e + 1);
        bool negative = !exp.empty() && exp[0] == '-';
        if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) exp.remove_prefix(1);
        for (char c : exp) {
            exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000LL);
        }
        if (negative) exponent = -exponent;
        literal = literal.substr(0, e);
    }
    if (!literal.empty() && literal[0] == '-') literal.remove_prefix(1);
    std::size_t dot = literal.find('.');
    std::size_t int_digits = dot == std::string_view::npos ? literal.size() : dot;
    long long position = 0;  // power of ten of the first non-zero digit, plus one
    for (std::size_t i = 0; i < literal.size(); ++i) {
        if (literal[i] == '.' || literal[i] == '0') continue;
        position = i < int_digits ? static_cast<long long>(int_digits - i) : -static_cast<long long>(i - int_digits - 1);
        break;
    }
    return position + exponent > 0;
}

}  // namespace

bool detail::float_literal_overflows(std::string_view literal) {
    double value = 0;
    auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    (void)end;
    return ec == std::errc::result_out_of_range && literal_overflows(literal);
}

JsonReader::JsonReader(std::string_view text, Source source)
    : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), source_(source) {}

namespace {

// Skips blanks from `p` and gives the byte there, or -1 at `end`. Compact
// text has no blanks between tokens: that case is one test.
inline int peek_at(const char*& p, const char* end) {
    if (p < end && static_cast<unsigned char>(*p) > ' ') return static_cast<unsigned char>(*p);
    p = detail::skip_blanks(p, end);
    return p < end ? static_cast<unsigned char>(*p) : -1;
}

}  // namespace

int JsonReader::peek_value() { return peek_at(p_, end_); }

bool JsonReader::fail_at(std::string text, std::size_t offset) {
    fault_.text = std::move(text);
    fault_.positioned = source_ == Source::Text;
    fault_.offset = offset;
    return false;
}

bool JsonReader::fail_peek(std::string text) {
    return fail_at(std::move(text), std::min(offset() + 1, static_cast<std::size_t>(end_ - begin_)));
}

bool JsonReader::fail_here(std::string text) { return fail_at(std::move(text), offset()); }

bool JsonReader::fail_unpositioned(std::string text) {
    fail_at(std::move(text), 0);
    fault_.positioned = false;
    return false;
}

// One multi-byte UTF-8 sequence at p_; advances past it.
bool JsonReader::utf8_sequence() {
    const auto* p = reinterpret_cast<const unsigned char*>(p_);
    const auto* end = reinterpret_cast<const unsigned char*>(end_);
    int len = 0;
    unsigned char lo = 0, hi = 0;
    if (!detail::utf8_lead(*p, len, lo, hi)) {
        ++p_;
        return fail_here("invalid unicode code point");
    }
    if (end - p < len || p[1] < lo || p[1] > hi) {
        ++p_;
        return fail_here("invalid unicode code point");
    }
    for (int i = 2; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            ++p_;
            return fail_here("invalid unicode code point");
        }
    }
    p_ += len;
    return true;
}

bool JsonReader::hex4(std::uint32_t& out) {
    if (end_ - p_ < 4) {
        p_ = end_;
        return fail_here("EOF while parsing a string");
    }
    out = 0;
    for (int i = 0; i < 4; ++i) {
        const int v = hex_digit_value(*p_++);
        if (v < 0) return fail_here("invalid escape");
        out = out * 16 + static_cast<std::uint32_t>(v);
    }
    return true;
}

// An escape is read here only where the runs of records/string_runs stop at
// one: a faulty escape, or one cut by the end of the text, whose fault this
// finds where the reader always found it.
bool JsonReader::escape(char*& out) {
    if (p_ == end_) return fail_here("EOF while parsing a string");
    const auto c = static_cast<unsigned char>(*p_++);
    if (const char b = detail::escaped_byte(c); b != 0) {
        *out++ = b;
        return true;
    }
    if (c != 'u') return fail_here("invalid escape");
    std::uint32_t first;
    if (!hex4(first)) return false;
    if (first >= 0xDC00 && first <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
    if (first < 0xD800 || first > 0xDBFF) {
        out = put_utf8(out, first);
        return true;
    }
    if (p_ == end_) return fail_here("EOF while parsing a string");
    if (*p_ != '\\') return fail_here("unexpected end of hex escape");
    ++p_;
    if (p_ == end_) return fail_here("EOF while parsing a string");
    if (*p_ != 'u') return fail_here("unexpected end of hex escape");
    ++p_;
    std::uint32_t second;
    if (!hex4(second)) return false;
    if (second < 0xDC00 || second > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
    out = put_utf8(out, (((first - 0xD800) << 10) | (second - 0xDC00)) + 0x10000);
    return true;
}

namespace {

// Room for `size` bytes about to be written from the start. A long text's
// fresh pages, written whole, fault in a few large ones at a time where
// thousands of small ones would.
void make_room(std::string& out, std::size_t size) {
    out.clear();
    out.reserve(size);
    platform::prefer_huge_pages(out.data(), out.capacity());
}

#ifdef __SSE2__
// One bit a byte of the 64 at `p`: those equal to `c`.
std::uint64_t bytes_equal(const char* p, char c) {
    const __m128i wanted = _mm_set1_epi8(c);
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        mask |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)))) << (16 * i);
    }
    return mask;
}
#endif

// The first quote from `p` that no backslash escapes, where `p` follows no
// backslash; `end` when none does. For a text dense in escaped quotes: it
// goes 64 bytes at a time. A byte is escaped when an odd run of backslashes
// stands before it: adding a run's first bit to the backslashes carries
// through the run onto the byte after it, and a run that starts on an even
// bit is odd when that byte stands on an odd one, and the other way round.
const char* unescaped_quote(const char* p, const char* end) {
    std::uint64_t carried = 0;  // 1 when the block's first byte is escaped
#ifdef __SSE2__
    constexpr std::uint64_t kEvenBits = 0x5555555555555555ULL;
    while (end - p >= 64) {
        // A backslash that is escaped starts no run.
        const std::uint64_t backslashes = bytes_equal(p, '\\') & ~carried;
        const std::uint64_t starts = backslashes & ~(backslashes << 1);
        const std::uint64_t after_even = (backslashes + (starts & kEvenBits)) & ~backslashes;
        std::uint64_t after_odd = 0;
        const bool carries = __builtin_add_overflow(backslashes, starts & ~kEvenBits, &after_odd);
        after_odd &= ~backslashes;
        const std::uint64_t escaped = (after_even & ~kEvenBits) | (after_odd & kEvenBits) | carried;
        if (const std::uint64_t quotes = bytes_equal(p, '"') & ~escaped; quotes != 0) return p + std::countr_zero(quotes);
        // A run that starts on an odd bit and ends the block is odd: it
        // escapes the next block's first byte.
        carried = carries ? 1 : 0;
        p += 64;
    }
#endif
    for (bool escaped = carried != 0; p < end; ++p) {
        if (escaped) {
            escaped = false;
        } else if (*p == '\\') {
            escaped = true;
        } else if (*p == '"') {
            return p;
        }
    }
    return end;
}

// The closing quote of a string whose first escape stands at `p`: the first
// quote after an even run of backslashes, or `end` when none follows. It only
// sizes the room for the decoded text, which is never longer than the raw
// bytes; the bytes themselves are checked as they are decoded, in order.
const char* closing_quote(const char* p, const char* end) {
    const auto* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
    if (quote == nullptr) return end;
    const char* run = quote;
    while (run > p && run[-1] == '\\') --run;
    if ((quote - run) % 2 == 0) return quote;
    // An escaped quote: the text may hold many.
    return unescaped_quote(quote + 1, end);
}

}  // namespace

// Most strings hold no escape: they are left in the text as `plain`. From the
// first escape on, the whole string is decoded into `decoded` instead.
bool JsonReader::read_string(std::string_view& plain, std::string& decoded, bool& escaped) {
    ++p_;  // the opening quote
    const char* start = p_;
    while (true) {
        p_ = detail::skip_text(p_, end_);
        if (p_ == end_) return fail_here("EOF while parsing a string");
        auto c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            plain = std::string_view(start, static_cast<std::size_t>(p_ - start));
            escaped = false;
            ++p_;
            return true;
        }
        if (c == '\\') break;
        if (c < 0x20) {
            ++p_;
            return fail_here(std::string(kControlInString));
        }
        if (!utf8_sequence()) return false;
    }
    escaped = true;
    return decode_escaped(std::string_view(start, static_cast<std::size_t>(p_ - start)), decoded);
}

// The string from its first escape, at p_, after the bytes `plain` already
// checked. The room is made once, as long as the string's raw bytes, and the
// runs are decoded straight into it. A string that never closes is only
// checked: it fails at its end, or before.
bool JsonReader::decode_escaped(std::string_view plain, std::string& out) {
    const char* close = closing_quote(p_, end_);
    if (close == end_) return rest_of_string(end_, nullptr);
    const std::size_t room = plain.size() + static_cast<std::size_t>(close - p_);
    make_room(out, room);
    bool decoded = false;
    out.resize_and_overwrite(room, [&](char* data, std::size_t) {
        std::memcpy(data, plain.data(), plain.size());
        char* at = data + plain.size();
        decoded = rest_of_string(close, &at);
        return static_cast<std::size_t>(at - data);
    });
    return decoded;
}

// A run stops at the closing quote, or at a byte it leaves to the reader's
// own rules: a control character, or an escape or character that fails
// there. Decoding, `stop` is the closing quote: no escape crosses it (it is
// the first after an even run of backslashes), so what is decoded never
// passes the room. Checking, it is the end of the text.
bool JsonReader::rest_of_string(const char* stop, char** out) {
    while (true) {
        p_ = out ? detail::decode_run(p_, stop, *out) : detail::check_run(p_, stop);
        if (p_ == end_) return fail_here("EOF while parsing a string");
        auto c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            ++p_;
            return true;
        }
        if (c == '\\') {
            ++p_;
            char scratch[4];
            char* at = out ? *out : scratch;
            if (!escape(at)) return false;
            if (out) *out = at;
        } else if (c < 0x20) {
            ++p_;
            return fail_here(std::string(kControlInString));
        } else {
            const char* start = p_;
            if (!utf8_sequence()) return false;
            if (out) {
                std::memcpy(*out, start, static_cast<std::size_t>(p_ - start));
                *out += p_ - start;
            }
        }
    }
}

bool JsonReader::string(std::string_view& out) {
    bool escaped = false;
    if (!read_string(out, scratch_, escaped)) return false;
    if (escaped) out = scratch_;
    return true;
}

bool JsonReader::string_into(std::string& out) {
    std::string_view plain;
    bool escaped = false;
    if (!read_string(plain, out, escaped)) return false;
    if (!escaped) {
        make_room(out, plain.size());
        out.append(plain);
    }
    return true;
}

bool JsonReader::skip_string() {
    ++p_;
    return rest_of_string(end_, nullptr);
}

bool JsonReader::number(Number& out) {
    const char* start = p_;
    bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_) return fail_here("EOF while parsing a value");
    std::uint64_t significand = 0;
    bool wide = false;
    auto c = static_cast<unsigned char>(*p_);
    if (c == '0') {
        ++p_;
        if (p_ < end_ && is_digit(static_cast<unsigned char>(*p_))) return fail_peek("invalid number");
    } else if (c >= '1' && c <= '9') {
        while (p_ < end_ && is_digit(static_cast<unsigned char>(*p_))) {
            auto digit = static_cast<std::uint64_t>(*p_ - '0');
            if (!wide && (significand > (UINT64_MAX - digit) / 10)) wide = true;
            if (!wide) significand = significand * 10 + digit;
            ++p_;
        }
    } else {
        ++p_;
        return fail_here("invalid number");
    }
    const char* digits_end = p_;
    bool is_float = wide;
    if (p_ < end_ && *p_ == '.') {
        ++p_;
        if (p_ == end_) return fail_here("EOF while parsing a value");
        if (!is_digit(static_cast<unsigned char>(*p_))) return fail_peek("invalid number");
        while (p_ < end_ && is_digit(static_cast<unsigned char>(*p_))) ++p_;
        is_float = true;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
        if (p_ == end_) return fail_here("EOF while parsing a value");
        if (!is_digit(static_cast<unsigned char>(*p_))) return fail_peek("invalid number");
        while (p_ < end_ && is_digit(static_cast<unsigned char>(*p_))) ++p_;
        is_float = true;
    }
    // Only a plain integer literal loses digits as a float; one with a fraction
    // or exponent was a float to begin with.
    out.wide_integer = wide && p_ == digits_end;
    if (!is_float) {
        if (!negative) {
            out.kind = Number::Kind::Unsigned;
            out.u = significand;
        } else if (significand == 0) {
            // "-0" is an integer literal like any other: zero, which every
            // integer field accepts and an untyped value keeps as an integer.
            out.kind = Number::Kind::Unsigned;
            out.u = 0;
        } else if (significand <= (std::uint64_t{1} << 63)) {
            out.kind = Number::Kind::Signed;
            out.i = static_cast<std::int64_t>(0 - significand);
        } else {
            out.kind = Number::Kind::Float;
            out.f = -static_cast<double>(significand);
            out.wide_integer = true;
        }
        return true;
    }
    std::string_view literal(start, static_cast<std::size_t>(p_ - start));
    double value = 0;
    auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        if (literal_overflows(literal)) return fail_here("number out of range");
        value = negative ? -0.0 : 0.0;
    }
    out.kind = Number::Kind::Float;
    out.f = value;
    return true;
}

bool JsonReader::ident(std::string_view rest) {
    for (char expected : rest) {
        if (p_ == end_) return fail_here("EOF while parsing a value");
        if (*p_++ != expected) return fail_here("expected ident");
    }
    return true;
}

bool JsonReader::take_null(bool& was_null) {
    was_null = peek_value() == 'n';
    if (!was_null) return true;
    ++p_;
    return ident("ull");
}

bool JsonReader::describe(std::string& found) {
    int c = peek_value();
    switch (c) {
        case 'n':
            ++p_;
            if (!ident("ull")) return false;
            found = "null";
            return true;
        case 't':
            ++p_;
            if (!ident("rue")) return false;
            found = "boolean `true`";
            return true;
        case 'f':
            ++p_;
            if (!ident("alse")) return false;
            found = "boolean `false`";
            return true;
        case '"': {
            std::string_view text;
            if (!string(text)) return false;
            found = "string " + describe_string(text);
            return true;
        }
        case '[': found = "sequence"; return true;
        case '{': found = "map"; return true;
        default: break;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!number(n)) return false;
        switch (n.kind) {
            case Number::Kind::Unsigned: found = fmt::format("integer `{}`", n.u); break;
            case Number::Kind::Signed: found = fmt::format("integer `{}`", n.i); break;
            case Number::Kind::Float: found = "floating point `" + describe_float(n.f) + "`"; break;
        }
        return true;
    }
    if (c < 0) return fail_peek("EOF while parsing a value");
    return fail_peek("expected value");
}

bool JsonReader::invalid_type(std::string_view expected) {
    std::string found;
    if (!describe(found)) return false;
    return fail_here(fmt::format("invalid type: {}, expected {}", found, expected));
}

bool JsonReader::open() {
    if (depth_ >= kMaxDepth) return fail_peek("recursion limit exceeded");
    ++depth_;
    ++p_;
    return true;
}

JsonReader::Next JsonReader::array_next(bool& first) {
    Next next = array_step(first);
    if (next == Next::End) --depth_;
    return next;
}

JsonReader::Next JsonReader::object_next(bool& first) {
    Next next = object_step(first);
    if (next == Next::End) --depth_;
    return next;
}

JsonReader::Next JsonReader::array_step(bool& first) {
    int c = peek_at(p_, end_);
    if (c == ']') {
        ++p_;
        return Next::End;
    }
    if (c < 0) return fail_peek("EOF while parsing a list"), Next::Fail;
    if (first) {
        first = false;
        return Next::Item;
    }
    if (c != ',') return fail_peek("expected `,` or `]`"), Next::Fail;
    ++p_;
    c = peek_at(p_, end_);
    if (c == ']') return fail_peek("trailing comma"), Next::Fail;
    if (c < 0) return fail_peek("EOF while parsing a value"), Next::Fail;
    return Next::Item;
}

JsonReader::Next JsonReader::object_step(bool& first) {
    int c = peek_at(p_, end_);
    if (c == '}') {
        ++p_;
        return Next::End;
    }
    if (c < 0) return fail_peek("EOF while parsing an object"), Next::Fail;
    if (first) {
        first = false;
    } else {
        if (c != ',') return fail_peek("expected `,` or `}`"), Next::Fail;
        ++p_;
        c = peek_at(p_, end_);
        if (c == '}') return fail_peek("trailing comma"), Next::Fail;
        if (c < 0) return fail_peek("EOF while parsing a value"), Next::Fail;
    }
    if (c != '"') return fail_peek("key must be a string"), Next::Fail;
    return Next::Item;
}

bool JsonReader::colon() {
    int c = peek_at(p_, end_);
    if (c == ':') {
        ++p_;
        return true;
    }
    if (c < 0) return fail_peek("EOF while parsing an object");
    return fail_peek("expected `:`");
}

// Iterative on purpose: a thrown-away value may nest arbitrarily deep, and
// recursion would let hostile input exhaust the stack.
bool JsonReader::skip_value(bool counted, bool refuse_duplicates, bool refuse_wide_integers) {
    std::vector<char> open_brackets;  // '[' or '{' for each level entered here
    // The keys seen in each open object, when repeated keys are refused.
    std::vector<std::set<std::string, std::less<>>> keys;
    auto enter = [&]() {
        if (counted && depth_ >= kMaxDepth) return fail_peek("recursion limit exceeded");
        open_brackets.push_back(*p_);
        if (refuse_duplicates && *p_ == '{') keys.emplace_back();
        if (counted) ++depth_;
        ++p_;
        return true;
    };
    auto leave = [&]() {
        if (refuse_duplicates && open_brackets.back() == '{') keys.pop_back();
        open_brackets.pop_back();
        if (counted) --depth_;
    };
    while (true) {
        // One value.
        int c = peek_value();
        bool opened = false;
        switch (c) {
            case -1: return fail_peek("EOF while parsing a value");
            case 'n': ++p_; if (!ident("ull")) return false; break;
            case 't': ++p_; if (!ident("rue")) return false; break;
            case 'f': ++p_; if (!ident("alse")) return false; break;
            case '"': if (!skip_string()) return false; break;
            case '[':
            case '{':
                if (!enter()) return false;
                opened = true;
                break;
            default:
                if (c == '-' || is_digit(static_cast<unsigned char>(c))) {
                    Number n;
                    if (!number(n)) return false;
                    if (refuse_wide_integers && n.wide_integer) return fail_here("number out of range");
                    break;
                }
                return fail_peek("expected value");
        }
        // After it: close finished levels, then find where the next value starts.
        bool first = opened;
        while (true) {
            if (open_brackets.empty()) return true;
            char bracket = open_brackets.back();
            Next next = bracket == '[' ? array_step(first) : object_step(first);
            if (next == Next::Fail) return false;
            if (next == Next::End) {
                leave();
                first = false;
                continue;
            }
            if (bracket == '{') {
                if (refuse_duplicates) {
                    std::string_view key;
                    if (!string(key)) return false;
                    if (!keys.back().emplace(key).second) return fail_here(fmt::format("duplicate key `{}`", key));
                } else if (!skip_string()) {
                    return false;
                }
                if (!colon()) return false;
            }
            break;
        }
    }
}

bool JsonReader::finish() {
    if (peek_value() >= 0) return fail_peek("trailing characters");
    return true;
}

bool JsonReader::free_value(nlohmann::json& out, bool refuse_duplicates) {
    int c = peek_value();
    switch (c) {
        case -1: return fail_peek("EOF while parsing a value");
        case 'n': ++p_; out = nullptr; return ident("ull");
        case 't': ++p_; out = true; return ident("rue");
        case 'f': ++p_; out = false; return ident("alse");
        case '"': {
            std::string_view text;
            if (!string(text)) return false;
            out = std::string(text);
            return true;
        }
        case '[': {
            if (!open()) return false;
            out = nlohmann::json::array();
            bool first = true;
            while (true) {
                Next next = array_next(first);
                if (next == Next::Fail) return false;
                if (next == Next::End) return true;
                nlohmann::json element;
                if (!free_value(element, refuse_duplicates)) return false;
                out.push_back(std::move(element));
            }
        }
        case '{': {
            if (!open()) return false;
            out = nlohmann::json::object();
            bool first = true;
            while (true) {
                Next next = object_next(first);
                if (next == Next::Fail) return false;
                if (next == Next::End) return true;
                std::string_view key_view;
                if (!string(key_view)) return false;
                std::string key(key_view);
                if (refuse_duplicates && out.contains(key)) return fail_here(fmt::format("duplicate key `{}`", key));
                if (!colon()) return false;
                nlohmann::json member;
                if (!free_value(member, refuse_duplicates)) return false;
                out[std::move(key)] = std::move(member);
            }
        }
        default: break;
    }
    if (c == '-' || is_digit(static_cast<unsigned char>(c))) {
        Number n;
        if (!number(n)) return false;
        // A float would silently drop the digits of an integer this long.
        if (n.wide_integer) return fail_here("number out of range");
        switch (n.kind) {
            case Number::Kind::Unsigned: out = n.u; break;
            case Number::Kind::Signed: out = n.i; break;
            case Number::Kind::Float: out = n.f; break;
        }
        return true;
    }
    return fail_peek("expected value");
}

std::string describe_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string text(buf, ec == std::errc() ? end : buf);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string describe_string(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out += '"';
    return out;
}

std::string accepted_names(const std::string_view* names, std::size_t count) {
    if (count == 0) return "nothing";
    if (count == 1) return fmt::format("`{}`", names[0]);
    if (count == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("`{}`", names[i]);
    }
    return out;
}

std::string position_suffix(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::string_view before = text.substr(0, offset);
    std::size_t last_newline = before.rfind('\n');
    std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(line_start), '\n'));
    return fmt::format(" at line {} column {}", line, offset - line_start);
}

}  // namespace lmr::records
