#include "output/json_writer.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "output/console.hpp"
#include "output/sanitize.hpp"
#include "platform/huge_pages.hpp"

namespace lmr::output {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// How a byte stands in a JSON string: itself, or its escape. Eight bytes, so
// that an entry is copied with one store whatever its size.
struct Escape {
    char text[7];
    std::uint8_t size;
};
static_assert(sizeof(Escape) == 8);

constexpr std::array<Escape, 256> kEscapes = [] {
    std::array<Escape, 256> table{};
    for (unsigned c = 0; c < table.size(); ++c) {
        Escape& escape = table[c];
        auto set = [&](std::string_view text) {
            for (std::size_t i = 0; i < text.size(); ++i) escape.text[i] = text[i];
            escape.size = static_cast<std::uint8_t>(text.size());
        };
        switch (c) {
            case '"': set("\\\""); break;
            case '\\': set("\\\\"); break;
            case '\b': set("\\b"); break;
            case '\t': set("\\t"); break;
            case '\n': set("\\n"); break;
            case '\f': set("\\f"); break;
            case '\r': set("\\r"); break;
            default:
                if (c < 0x20) {
                    const char text[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                    set(std::string_view(text, sizeof text));
                } else {
                    const char text[] = {static_cast<char>(c)};
                    set(std::string_view(text, sizeof text));
                }
        }
    }
    return table;
}();

// Writes the byte `c` as the string holds it, storing all eight bytes of its
// entry: the room written to needs up to seven bytes beyond the escaped text.
inline char* put(char* to, char c) {
    const Escape& escape = kEscapes[static_cast<unsigned char>(c)];
    std::memcpy(to, &escape, sizeof escape);
    return to + escape.size;
}
constexpr std::size_t kSlack = sizeof(Escape);

#ifdef __SSE2__
inline __m128i control_bytes(__m128i bytes) {
    const __m128i last_control = _mm_set1_epi8(0x1F);
    return _mm_cmpeq_epi8(_mm_max_epu8(bytes, last_control), last_control);
}

// The bytes of `bytes` that a JSON string cannot hold as they are: a quote,
// a backslash or a control character.
inline __m128i escaped_bytes(__m128i bytes) {
    __m128i quote_or_backslash = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
    return _mm_or_si128(quote_or_backslash, control_bytes(bytes));
}

inline unsigned mask_of(__m128i hits) { return static_cast<unsigned>(_mm_movemask_epi8(hits)); }
#endif

// The size of `text` written in a JSON string, without its quotes: each
// escape adds a byte, and a \u00XX four more. Plain text is counted sixty-four
// bytes at a time where the processor allows.
std::size_t escaped_size(std::string_view text) {
    const char* from = text.data();
    const char* end = from + text.size();
    std::size_t size = text.size();
#ifdef __SSE2__
    auto load = [](const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    auto count = [&](__m128i bytes) {
        unsigned escaped = mask_of(escaped_bytes(bytes));
        if (escaped == 0) return;
        // Of the controls, \b \t \n \f \r (8 to 13 but 11) have a short escape.
        __m128i from_8 = _mm_sub_epi8(bytes, _mm_set1_epi8(8));
        __m128i short_control = _mm_andnot_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(11)),
                                                 _mm_cmpeq_epi8(_mm_min_epu8(from_8, _mm_set1_epi8(5)), from_8));
        unsigned long_escaped = mask_of(_mm_andnot_si128(short_control, control_bytes(bytes)));
        size += static_cast<std::size_t>(std::popcount(escaped) + 4 * std::popcount(long_escaped));
    };
    for (; end - from >= 64; from += 64) {
        __m128i a = load(from), b = load(from + 16), c = load(from + 32), d = load(from + 48);
        __m128i any = _mm_or_si128(_mm_or_si128(escaped_bytes(a), escaped_bytes(b)), _mm_or_si128(escaped_bytes(c), escaped_bytes(d)));
        if (mask_of(any) == 0) continue;
        count(a);
        count(b);
        count(c);
        count(d);
    }
    for (; end - from >= 16; from += 16) count(load(from));
#endif
    for (; from < end; ++from) size += kEscapes[static_cast<unsigned char>(*from)].size - 1u;
    return size;
}

// Writes `text` escaped from `to` on, where there is room for its escaped
// size and `kSlack` bytes more; returns the end of what it wrote. Sixteen
// bytes that need no escape are copied at once where the processor allows.
char* write_escaped(char* to, std::string_view text) {
    const char* from = text.data();
    const char* end = from + text.size();
#ifdef __SSE2__
    for (; end - from >= 16; from += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        if (mask_of(escaped_bytes(bytes)) == 0) {
            // The escaped text left is never shorter than the text left.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
            to += 16;
            continue;
        }
        for (int i = 0; i < 16; ++i) to = put(to, from[i]);
    }
#endif
    for (; from < end; ++from) to = put(to, *from);
    return to;
}

// Copies `n` bytes. Keys and many values are short: up to sixteen bytes are
// moved in at most two overlapping loads and stores, without a call.
inline void copy_bytes(char* to, const char* from, std::size_t n) {
    auto copy = [&]<class Word>(Word) {
        Word head;
        Word tail;
        std::memcpy(&head, from, sizeof head);
        std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
        std::memcpy(to, &head, sizeof head);
        std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
    };
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        copy(std::uint64_t{});
    } else if (n >= 4) {
        copy(std::uint32_t{});
    } else {
        for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    }
}

template <class Int>
void append_decimal(std::string& out, Int value) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    out.append(buf, end);
}

}  // namespace

void append_integer(std::string& out, std::int64_t value) { append_decimal(out, value); }
void append_integer(std::string& out, std::uint64_t value) { append_decimal(out, value); }

void append_json_string(std::string& out, std::string_view text) {
    // The escaped size first, so the string is written into room made once.
    const std::size_t at = out.size();
    const std::size_t escaped = escaped_size(text);
    const std::size_t size = at + escaped + 2;
    // A long text gets its room at once, with some to spare for what follows
    // it in a request body, which would otherwise grow the string by doubling
    // and copy the whole body, most of which may be one long ID.
    constexpr std::size_t kLong = std::size_t{1} << 16;
    if (escaped >= kLong && out.capacity() < size + kSlack) {
        out.reserve(size + 256);
        // Fresh pages, about to be written whole: a few large ones fault in
        // where thousands of small ones would.
        platform::prefer_huge_pages(out.data(), out.capacity());
    }
    // Written in place: the new bytes are not filled first.
    out.resize_and_overwrite(size + kSlack, [&](char* data, std::size_t) {
        char* p = data + at;
        *p++ = '"';
        if (escaped == text.size()) {
            // Nothing to escape, as in most IDs: one copy at the speed of memory.
            copy_bytes(p, text.data(), text.size());
            p += text.size();
        } else {
            p = write_escaped(p, text);
        }
        *p = '"';
        return size;
    });
}

void escape_c1_controls(std::string& json) {
    std::string out;
    std::size_t run = 0;  // start of the bytes copied as they are
    // A C1 control is 0xC2 and a byte from 0x80 to 0x9F; outside strings JSON
    // text is ASCII.
    for (std::size_t i = json.find('\xC2'); i != std::string_view::npos; i = json.find('\xC2', i + 1)) {
        if (control_length_at(json, i) != 2) continue;
        if (out.empty()) out.reserve(json.size() + 16);
        auto c = static_cast<unsigned char>(json[i + 1]);
        out.append(json, run, i - run);
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
        run = i + 2;
        ++i;
    }
    if (run == 0) return;
    out.append(json, run, json.size() - run);
    json.swap(out);
}

void append_f64(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Shortest digits first, then laid out as plain decimals for moderate
    // magnitudes and with an exponent beyond them.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    (void)ec;
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    std::size_t e = sci.find('e');
    char digit_buf[32];
    std::size_t digit_count = 0;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digit_buf[digit_count++] = c;
    }
    std::string_view digits(digit_buf, digit_count);
    std::string_view exponent_text = sci.substr(e + 1);
    if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    int length = static_cast<int>(digits.size());
    int point = exponent + 1;  // digits before the decimal point
    if (point >= length && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out.push_back('.');
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out.push_back(digits[0]);
        if (length > 1) {
            out.push_back('.');
            out += digits.substr(1);
        }
        out.push_back('e');
        append_integer(out, std::int64_t{point - 1});
    }
}

void JsonWriter::newline_and_indent(std::size_t levels) {
    out_.push_back('\n');
    out_.append(levels * 2, ' ');
}

// Inline in this file, where all its callers are.
inline void JsonWriter::before_value() {
    if (levels_.empty() || !levels_.back().array) return;
    Level& level = levels_.back();
    if (!level.empty) out_.push_back(',');
    level.empty = false;
    if (style_ == Style::Indented) newline_and_indent(levels_.size());
}

JsonWriter::JsonWriter(Style style, Sink& sink) : style_(style), sink_(&sink), terminal_(sink.is_terminal()) {
    out_.reserve(kBlock + kBlock / 4);
}

// A block ends after a whole token, so no character is split between two.
void JsonWriter::flush_block() {
    if (!invalid_utf8_ && !write_failure_) {
        if (terminal_) escape_c1_controls(out_);
        auto written = sink_->write(out_);
        if (!written) write_failure_ = std::move(written.error());
    }
    out_.clear();
}

void JsonWriter::put_key(std::string_view key, bool checked) {
    Level& level = levels_.back();
    if (!level.empty) out_.push_back(',');
    level.empty = false;
    if (style_ == Style::Indented) newline_and_indent(levels_.size());
    if (!checked && !is_valid_utf8(key)) invalid_utf8_ = true;
    append_json_string(out_, key);
    out_ += style_ == Style::Indented ? ": " : ":";
}

void JsonWriter::key(std::string_view key) { put_key(key, false); }

namespace {

// Appends `before`, then `text` between quotes, then `after`, in one step.
void append_quoted(std::string& out, std::string_view before, std::string_view text, std::string_view after) {
    std::size_t at = out.size();
    std::size_t size = at + before.size() + text.size() + 2 + after.size();
    // Written in place: the new bytes are not filled first.
    out.resize_and_overwrite(size, [&](char* data, std::size_t) {
        // `before` and `after` are a separator of a byte or two.
        char* p = data + at;
        for (char c : before) *p++ = c;
        *p++ = '"';
        copy_bytes(p, text.data(), text.size());
        p += text.size();
        *p++ = '"';
        for (char c : after) *p++ = c;
        return size;
    });
}

}  // namespace

void JsonWriter::plain_key(std::string_view key) {
    Level& level = levels_.back();
    std::string_view comma = level.empty ? "" : ",";
    level.empty = false;
    if (style_ == Style::Indented) {
        out_ += comma;
        newline_and_indent(levels_.size());
        append_quoted(out_, {}, key, ": ");
        return;
    }
    append_quoted(out_, comma, key, ":");
}

void JsonWriter::plain_string(std::string_view text) {
    if (levels_.empty() || levels_.back().array) before_value();
    append_quoted(out_, {}, text, {});
    produced();
}

void JsonWriter::checked_key(std::string_view key) { put_key(key, true); }

void JsonWriter::begin_object() {
    before_value();
    out_.push_back('{');
    levels_.push_back({false, true});
}

void JsonWriter::begin_array() {
    before_value();
    out_.push_back('[');
    levels_.push_back({true, true});
}

void JsonWriter::end_object() {
    bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty && style_ == Style::Indented) newline_and_indent(levels_.size());
    out_.push_back('}');
    produced();
}

void JsonWriter::end_array() {
    bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty && style_ == Style::Indented) newline_and_indent(levels_.size());
    out_.push_back(']');
    produced();
}

void JsonWriter::string(std::string_view text) {
    // Keys and values alike: the caller of `key` has already placed the separator.
    if (levels_.empty() || levels_.back().array) before_value();
    if (!is_valid_utf8(text)) invalid_utf8_ = true;
    append_json_string(out_, text);
    produced();
}

void JsonWriter::checked_string(std::string_view text) {
    if (levels_.empty() || levels_.back().array) before_value();
    append_json_string(out_, text);
    produced();
}

void JsonWriter::u64(std::uint64_t value) {
    before_value();
    append_integer(out_, value);
    produced();
}

void JsonWriter::i64(std::int64_t value) {
    before_value();
    append_integer(out_, value);
    produced();
}

void JsonWriter::negative_zero() {
    before_value();
    out_ += "-0";
    produced();
}

void JsonWriter::f64(double value) {
    before_value();
    append_f64(out_, value);
    produced();
}

void JsonWriter::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
    produced();
}

void JsonWriter::null() {
    before_value();
    out_ += "null";
    produced();
}

void JsonWriter::value(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::null:
        case Type::discarded:
        case Type::binary: null(); return;
        case Type::boolean: boolean(value.get<bool>()); return;
        case Type::number_integer: i64(value.get<std::int64_t>()); return;
        case Type::number_unsigned: u64(value.get<std::uint64_t>()); return;
        case Type::number_float: f64(value.get<double>()); return;
        case Type::string: string(value.get_ref<const std::string&>()); return;
        case Type::array:
            begin_array();
            for (const auto& element : value) this->value(element);
            end_array();
            return;
        case Type::object:
            begin_object();
            for (const auto& [k, v] : value.items()) {
                key(k);
                this->value(v);
            }
            end_object();
            return;
    }
}

Step<std::string> JsonWriter::finish() && {
    if (invalid_utf8_) return std::unexpected(Cause(std::string(kInvalidUtf8)));
    return std::move(out_);
}

Step<void> JsonWriter::finish_stream(std::string_view tail) && {
    out_.append(tail);
    flush_block();
    if (write_failure_) return std::unexpected(std::move(*write_failure_));
    return {};
}

}  // namespace lmr::output
