#include "records/json_pieces.hpp"

#include <algorithm>
#include <limits>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "records/string_runs.hpp"

namespace lmr::records {

namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

constexpr std::string_view kControlInString = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::int64_t kExponentCap = 1'000'000'000;

// Compact text has no blanks between tokens: that case is one test.
const char* after_blanks(const char* p, const char* end) {
    if (p < end && static_cast<unsigned char>(*p) > ' ') return p;
    return detail::skip_blanks(p, end);
}

// The buffer of a string's kept text serves the next string too, unless a
// long text made it larger than this.
constexpr std::size_t kReusedText = 4096;

// The length of `text`, valid UTF-8 but for its end, without a character
// its end cuts short.
std::size_t whole_characters(std::string_view text) {
    const std::size_t back_most = std::min<std::size_t>(4, text.size());
    for (std::size_t back = 1; back <= back_most; ++back) {
        const auto c = static_cast<unsigned char>(text[text.size() - back]);
        if ((c & 0xC0) == 0x80) continue;
        const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        return length > back ? text.size() - back : text.size();
    }
    return text.size();
}

}  // namespace

bool JsonPieces::fail(std::string text) {
    fault_ = std::move(text);
    state_ = State::Failed;
    return false;
}

bool JsonPieces::refused() {
    state_ = State::Failed;
    return false;
}

bool JsonPieces::innermost_is_object() const {
    const std::size_t level = depth_ - 1;
    return (levels_[level / 64] >> (level % 64)) & 1;
}

bool JsonPieces::feed(std::string_view piece) {
    const char* p = piece.data();
    const char* const end = p + piece.size();
    while (p < end) {
        switch (state_) {
            case State::Failed: return false;
            case State::String:
                if (!string_bytes(p, end)) return false;
                continue;
            case State::Number:
                if (!number_bytes(p, end)) return false;
                continue;
            case State::Literal:
                if (!literal_bytes(p, end)) return false;
                continue;
            default: break;
        }
        p = after_blanks(p, end);
        if (p == end) break;
        const char c = *p;
        switch (state_) {
            case State::End: return fail("trailing characters");
            case State::Value:
                if (!begin_value(p, end)) return false;
                break;
            case State::FirstItem:
                if (c == ']') {
                    ++p;
                    if (!close_container()) return false;
                } else if (!begin_value(p, end)) {
                    return false;
                }
                break;
            case State::FirstKey:
            case State::Key:
                if (c == '}' && state_ == State::FirstKey) {
                    ++p;
                    if (!close_container()) return false;
                    break;
                }
                if (c == '}') return fail("trailing comma");
                if (c != '"') return fail("key must be a string");
                ++p;
                start_string(true, events_.begin_key());
                break;
            case State::Colon:
                if (c != ':') return fail("expected `:`");
                ++p;
                state_ = State::Value;
                break;
            case State::AfterValue: {
                const bool object = innermost_is_object();
                if (c == ',') {
                    ++p;
                    if (object && !events_.another_member()) return refused();
                    state_ = object ? State::Key : State::Value;
                } else if (c == (object ? '}' : ']')) {
                    ++p;
                    if (!close_container()) return false;
                } else {
                    return fail(object ? "expected `,` or `}`" : "expected `,` or `]`");
                }
                break;
            }
            default: return false;
        }
    }
    // What a streamed string decoded of this piece is handed on with it.
    if (state_ == State::String) flush_streamed();
    return state_ != State::Failed;
}

bool JsonPieces::finish() {
    if (state_ == State::Failed) return false;
    // A number ends with the text; nothing else may.
    if (state_ == State::Number && !number_done()) return false;
    if (state_ != State::End) return fail("EOF while parsing a value");
    return true;
}

bool JsonPieces::begin_value(const char*& p, const char* end) {
    const char c = *p;
    std::size_t keep = 0;
    switch (c) {
        case '{':
        case '[':
            if (!events_.begin_value(c, keep)) return refused();
            ++p;
            return open(c);
        case '"':
            if (!events_.begin_value(c, keep)) return refused();
            ++p;
            start_string(false, keep);
            return true;
        case 'n':
        case 't':
        case 'f':
            if (!events_.begin_value(c, keep)) return refused();
            ++p;
            literal_first_ = c;
            literal_rest_ = c == 'n' ? "ull" : c == 't' ? "rue" : "alse";
            state_ = State::Literal;
            return true;
        default: break;
    }
    if (c != '-' && !is_digit(static_cast<unsigned char>(c))) return fail("expected value");
    quiet_number_ = quiet_level_ != 0 && depth_ == quiet_level_;
    if (quiet_number_ && plain_number(p, end)) {
        // A run of them, each whole in the piece, in one loop.
        while (end - p >= 2 && *p == ',') {
            const char* next = p + 1;
            if (!plain_number(next, end)) break;
            p = next;
        }
        return value_done();
    }
    if (!quiet_number_ && !events_.begin_value(c, keep)) return refused();
    if (Number whole; short_integer(p, end, whole)) {
        if (!quiet_number_ && !events_.number(whole)) return refused();
        return value_done();
    }
    number_.stage = NumberScan::Stage::Sign;
    number_.negative = c == '-';
    number_.wide = number_.fraction_or_exponent = number_.exponent_negative = number_.significant_seen = number_.later_digit = false;
    number_.significand = 0;
    number_.position = number_.exponent = 0;
    number_.digit_count = 0;
    if (c == '-') ++p;
    state_ = State::Number;
    return true;
}

bool JsonPieces::open(char bracket) {
    if (depth_ / 64 >= levels_.size()) levels_.push_back(0);
    const std::uint64_t bit = std::uint64_t{1} << (depth_ % 64);
    if (bracket == '{') {
        levels_[depth_ / 64] |= bit;
    } else {
        levels_[depth_ / 64] &= ~bit;
    }
    ++depth_;
    state_ = bracket == '{' ? State::FirstKey : State::FirstItem;
    if (bracket == '[' && events_.quiet_numbers()) quiet_level_ = depth_;
    return true;
}

bool JsonPieces::close_container() {
    if (depth_ == quiet_level_) quiet_level_ = 0;
    --depth_;
    if (!events_.close()) return refused();
    return value_done();
}

bool JsonPieces::value_done() {
    state_ = depth_ == 0 ? State::End : State::AfterValue;
    return true;
}

// ---------------------------------------------------------------- strings

void JsonPieces::start_string(bool is_key, std::size_t keep) {
    std::string text = std::move(string_.text);
    if (text.capacity() > kReusedText) {
        text = std::string();
    } else {
        text.clear();
    }
    const bool streamed = !is_key && keep == JsonPieceEvents::kStreamed;
    if (streamed) keep = 0;
    // A bounded text never grows past its bound; a streamed one gathers up
    // to kReusedText before it is handed on.
    if (streamed) {
        text.reserve(kReusedText);
    } else if (keep <= kReusedText) {
        text.reserve(keep);
    }
    string_ = StringScan{};
    string_.text = std::move(text);
    string_.is_key = is_key;
    string_.keep = keep;
    string_.streamed = streamed;
    state_ = State::String;
}

void JsonPieces::keep_bytes(const char* from, const char* to) {
    if (from == to) return;
    if (string_.streamed) {
        // Short runs and what escapes stand for are gathered and handed on a
        // few KiB at a time (a log has an escaped line feed every line); a
        // long run goes on as it stands in the piece.
        const auto n = static_cast<std::size_t>(to - from);
        if (string_.text.size() + n <= kReusedText) {
            string_.text.append(from, n);
            return;
        }
        flush_streamed();
        if (n < kReusedText) {
            string_.text.append(from, n);
        } else {
            events_.text_piece(std::string_view(from, n));
        }
        return;
    }
    if (!string_.whole) return;
    const auto n = static_cast<std::size_t>(to - from);
    const std::size_t room = string_.keep - string_.text.size();
    if (n > room) {
        // The text is cut where its handler asked, or short of it when a
        // character straddles that point: its bytes come one at a time, or
        // all together as an escape's.
        string_.text.append(from, room);
        string_.text.resize(whole_characters(string_.text));
        string_.whole = false;
        return;
    }
    string_.text.append(from, n);
}

void JsonPieces::keep_code_point(std::uint32_t code_point) {
    if (!string_.whole) return;
    char encoded[4];
    keep_bytes(encoded, put_utf8(encoded, code_point));
}

bool JsonPieces::escape_byte(unsigned char c) {
    switch (string_.escape) {
        case 1: {
            if (c == 'u') {
                string_.escape = 2;
                string_.hex = 0;
                return true;
            }
            const char decoded = detail::escaped_byte(c);
            if (decoded == 0) return fail("invalid escape");
            string_.escape = 0;
            keep_bytes(&decoded, &decoded + 1);
            return true;
        }
        case 2:
        case 3:
        case 4:
        case 5: {
            const int v = hex_digit_value(static_cast<char>(c));
            if (v < 0) return fail("invalid escape");
            string_.hex = string_.hex * 16 + static_cast<std::uint32_t>(v);
            if (string_.escape < 5) {
                ++string_.escape;
                return true;
            }
            string_.escape = 0;
            const std::uint32_t unit = string_.hex;
            const bool trailing = unit >= 0xDC00 && unit <= 0xDFFF;
            if (string_.high_surrogate != 0) {
                if (!trailing) return fail("lone leading surrogate in hex escape");
                keep_code_point((((string_.high_surrogate - 0xD800) << 10) | (unit - 0xDC00)) + 0x10000);
                string_.high_surrogate = 0;
                return true;
            }
            if (trailing) return fail("lone leading surrogate in hex escape");
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // Its pair must follow at once, as a second escape.
                string_.high_surrogate = unit;
                string_.escape = 6;
                return true;
            }
            keep_code_point(unit);
            return true;
        }
        case 6:
            if (c != '\\') return fail("unexpected end of hex escape");
            string_.escape = 7;
            return true;
        case 7:
            if (c != 'u') return fail("unexpected end of hex escape");
            string_.escape = 2;
            string_.hex = 0;
            return true;
        default: return fail("invalid escape");
    }
}

bool JsonPieces::string_bytes(const char*& p, const char* end) {
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        if (string_.utf8_left != 0) {
            if (c < string_.utf8_lo || c > string_.utf8_hi) return fail("invalid unicode code point");
            keep_bytes(p, p + 1);
            ++p;
            --string_.utf8_left;
            string_.utf8_lo = 0x80;
            string_.utf8_hi = 0xBF;
            continue;
        }
        if (string_.escape != 0) {
            ++p;
            if (!escape_byte(c)) return false;
            continue;
        }
        // Plain text, whole characters and whole escapes go in runs. A run
        // stops at the closing quote, or at what it leaves to the rules
        // below: a control character, or an escape or a character that is
        // faulty (refused as ever) or cut by the piece's end (taken a byte at
        // a time until it is whole, then the runs go on).
        p = string_runs(p, end);
        if (p == end) return true;
        const auto stop = static_cast<unsigned char>(*p);
        ++p;
        if (stop == '"') return string_done();
        if (stop == '\\') {
            string_.escape = 1;
            continue;
        }
        if (stop < 0x20) return fail(std::string(kControlInString));
        int length = 0;
        if (!detail::utf8_lead(stop, length, string_.utf8_lo, string_.utf8_hi)) return fail("invalid unicode code point");
        keep_bytes(p - 1, p);
        string_.utf8_left = static_cast<std::uint8_t>(length - 1);
    }
    return true;
}

namespace {

// A streamed text is handed on once its gathered bytes leave less room than
// this, rather than decode ever shorter runs into what is left.
constexpr std::size_t kLeastRoom = 256;

}  // namespace

const char* JsonPieces::string_runs(const char* p, const char* end) {
    // A run reads at most as many bytes as there is room for: it never
    // writes more than it reads.
    if (string_.streamed) {
        while (p < end) {
            if (kReusedText - string_.text.size() < kLeastRoom) flush_streamed();
            const char* limit = p + std::min(kReusedText - string_.text.size(), static_cast<std::size_t>(end - p));
            p = decode_onto_text(p, limit);
            if (p != limit) return p;
        }
        return p;
    }
    while (string_.whole && string_.text.size() < string_.keep && p < end) {
        const char* limit = p + std::min(string_.keep - string_.text.size(), static_cast<std::size_t>(end - p));
        p = decode_onto_text(p, limit);
        if (p != limit) return p;
    }
    // Past what is kept the text is only checked; any byte read stands for
    // at least one byte of it that is not kept.
    const char* stop = detail::check_run(p, end);
    if (stop != p) string_.whole = false;
    return stop;
}

const char* JsonPieces::decode_onto_text(const char* p, const char* limit) {
    std::string& text = string_.text;
    const std::size_t size = text.size();
    const char* stop = p;
    text.resize_and_overwrite(size + static_cast<std::size_t>(limit - p), [&](char* data, std::size_t) {
        char* out = data + size;
        stop = detail::decode_run(p, limit, out);
        return static_cast<std::size_t>(out - data);
    });
    return stop;
}

void JsonPieces::flush_streamed() {
    if (!string_.streamed || string_.text.empty()) return;
    events_.text_piece(string_.text);
    string_.text.clear();
}

bool JsonPieces::string_done() {
    flush_streamed();
    if (string_.is_key) {
        state_ = State::Colon;
        if (!events_.key(string_.text, string_.whole)) return refused();
        return true;
    }
    if (!events_.string(string_.text, string_.whole)) return refused();
    return value_done();
}

// ---------------------------------------------------------------- numbers

bool JsonPieces::plain_number(const char*& p, const char* end) {
    // An integer or a decimal without an exponent and with fewer than 300
    // digits before its point: valid as its syntax is, never too large for
    // a double. It must end inside the piece. Any other number, and
    // anything that is no number, goes the long way.
    const char* q = p + (p < end && *p == '-');
    const char* digits = q;
    while (q < end && is_digit(static_cast<unsigned char>(*q))) ++q;
    const std::ptrdiff_t count = q - digits;
    if (count == 0 || count >= 300 || (*digits == '0' && count > 1)) return false;
    if (q < end && *q == '.') {
        const char* fraction = ++q;
        while (q < end && is_digit(static_cast<unsigned char>(*q))) ++q;
        if (q == fraction) return false;
    }
    if (q == end || *q == 'e' || *q == 'E') return false;
    p = q;
    return true;
}

bool JsonPieces::short_integer(const char*& p, const char* end, Number& out) {
    // Most numbers are short integers that lie whole in the piece: they are
    // read here in one pass. Any other (a fraction, an exponent, a leading
    // zero, more than 18 digits, the end of the piece) goes the long way.
    const char* q = p + (*p == '-');
    const char* digits = q;
    std::uint64_t value = 0;
    while (q < end && is_digit(static_cast<unsigned char>(*q)) && q - digits < 18) value = value * 10 + static_cast<std::uint64_t>(*q++ - '0');
    if (q == digits || q == end || is_digit(static_cast<unsigned char>(*q)) || *q == '.' || *q == 'e' || *q == 'E') return false;
    if (*digits == '0' && q - digits > 1) return false;
    if (*p == '-' && value != 0) {
        out.kind = Number::Kind::Signed;
        out.i = -static_cast<std::int64_t>(value);
    } else {
        out.kind = Number::Kind::Unsigned;
        out.u = value;
    }
    p = q;
    return true;
}

bool JsonPieces::number_bytes(const char*& p, const char* end) {
    using Stage = NumberScan::Stage;
    NumberScan& n = number_;
    auto record = [&n](char digit) {
        if (n.digit_count < NumberScan::kDigits) {
            n.digits[n.digit_count++] = digit;
        } else if (digit != '0') {
            n.later_digit = true;
        }
    };
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        switch (n.stage) {
            case Stage::Sign:
                if (c == '0') {
                    ++p;
                    n.stage = Stage::Zero;
                    continue;
                }
                if (!is_digit(c)) return fail("invalid number");
                n.stage = Stage::Integer;
                continue;
            case Stage::Zero:
                if (is_digit(c)) return fail("invalid number");
                break;
            case Stage::Integer:
                // The first digit is not a zero: every one is significant.
                while (p < end && is_digit(static_cast<unsigned char>(*p))) {
                    const auto digit = static_cast<std::uint64_t>(*p - '0');
                    if (!n.wide && n.significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) n.wide = true;
                    if (!n.wide) n.significand = n.significand * 10 + digit;
                    n.significant_seen = true;
                    ++n.position;
                    record(*p);
                    ++p;
                }
                if (p == end) return true;
                break;
            case Stage::Point:
                if (!is_digit(c)) return fail("invalid number");
                n.stage = Stage::Fraction;
                continue;
            case Stage::Fraction:
                while (p < end && is_digit(static_cast<unsigned char>(*p))) {
                    if (n.significant_seen) {
                        record(*p);
                    } else if (*p == '0') {
                        --n.position;
                    } else {
                        n.significant_seen = true;
                        record(*p);
                    }
                    ++p;
                }
                if (p == end) return true;
                if (*p == 'e' || *p == 'E') {
                    ++p;
                    n.stage = Stage::Exponent;
                    continue;
                }
                return number_done();
            case Stage::Exponent:
                if (c == '+' || c == '-') {
                    n.exponent_negative = c == '-';
                    ++p;
                    n.stage = Stage::ExponentSign;
                    continue;
                }
                [[fallthrough]];
            case Stage::ExponentSign:
                if (!is_digit(c)) return fail("invalid number");
                n.stage = Stage::ExponentDigits;
                continue;
            case Stage::ExponentDigits:
                while (p < end && is_digit(static_cast<unsigned char>(*p))) {
                    n.exponent = std::min<std::int64_t>(n.exponent * 10 + (*p - '0'), kExponentCap);
                    ++p;
                }
                if (p == end) return true;
                return number_done();
        }
        // After the integer part.
        if (*p == '.') {
            ++p;
            n.fraction_or_exponent = true;
            n.stage = Stage::Point;
            continue;
        }
        if (*p == 'e' || *p == 'E') {
            ++p;
            n.fraction_or_exponent = true;
            n.stage = Stage::Exponent;
            continue;
        }
        return number_done();
    }
    return true;
}

bool JsonPieces::number_done() {
    using Stage = NumberScan::Stage;
    NumberScan& n = number_;
    switch (n.stage) {
        case Stage::Zero:
        case Stage::Integer:
        case Stage::Fraction:
        case Stage::ExponentDigits: break;
        default: return fail("EOF while parsing a value");
    }
    Number out;
    out.wide_integer = n.wide && !n.fraction_or_exponent;
    if (!n.wide && !n.fraction_or_exponent) {
        if (!n.negative || n.significand == 0) {
            out.kind = Number::Kind::Unsigned;
            out.u = n.significand;
        } else if (n.significand <= (std::uint64_t{1} << 63)) {
            out.kind = Number::Kind::Signed;
            out.i = static_cast<std::int64_t>(0 - n.significand);
        } else {
            out.kind = Number::Kind::Float;
            out.f = -static_cast<double>(n.significand);
            out.wide_integer = true;
        }
    } else {
        out.kind = Number::Kind::Float;
        // The value is 0.<digits> times ten to `scale`. Below 10^308 it is
        // a double; from 10^309 it is too large; in between the digits
        // decide, and the first 800 with a last one standing for any later
        // that is not zero round as the whole literal does.
        if (n.significant_seen) {
            const std::int64_t scale = n.position + (n.exponent_negative ? -n.exponent : n.exponent);
            bool overflows = scale >= 310;
            if (scale == 309) {
                std::string literal = "0.";
                literal.append(n.digits, n.digit_count);
                if (n.later_digit) literal += '1';
                literal += "e309";
                overflows = detail::float_literal_overflows(literal);
            }
            if (overflows) return fail("number out of range");
        }
    }
    if (!quiet_number_ && !events_.number(out)) return refused();
    return value_done();
}

// ---------------------------------------------------------------- literals

bool JsonPieces::literal_bytes(const char*& p, const char* end) {
    while (p < end && !literal_rest_.empty()) {
        if (*p != literal_rest_.front()) return fail("expected ident");
        ++p;
        literal_rest_.remove_prefix(1);
    }
    if (!literal_rest_.empty()) return true;
    if (!events_.literal(literal_first_)) return refused();
    return value_done();
}

}  // namespace lmr::records
