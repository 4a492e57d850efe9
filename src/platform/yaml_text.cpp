#include "platform/yaml_text.hpp"

#include <array>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lmr::platform {

namespace {

// The bytes that may start a line break in UTF-8: LF, CR, and the leads of
// NEL (C2 85), LS and PS (E2 80 A8, E2 80 A9).
constexpr std::array<bool, 256> kMayStartBreak = [] {
    std::array<bool, 256> table{};
    for (const unsigned char lead : {0x0A, 0x0D, 0xC2, 0xE2}) table[lead] = true;
    return table;
}();

// The first byte at `i` or after that may start a line break, or `size`.
// Most of a lockfile is the rest of its lines: sixteen bytes are looked at
// at a time where the machine can.
std::size_t next_break_lead(const unsigned char* bytes, std::size_t i, std::size_t size) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8(0x0A), cr = _mm_set1_epi8(0x0D);
    const __m128i c2 = _mm_set1_epi8(static_cast<char>(0xC2)), e2 = _mm_set1_epi8(static_cast<char>(0xE2));
    for (; i + 16 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, cr)),
                                          _mm_or_si128(_mm_cmpeq_epi8(block, c2), _mm_cmpeq_epi8(block, e2)));
        if (const int mask = _mm_movemask_epi8(hits); mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    while (i < size && !kMayStartBreak[bytes[i]]) ++i;
    return i;
}

}  // namespace

YamlEncoding YamlEncoding::of(std::string_view head) {
    if (head.starts_with("\xFF\xFE")) return {Form::Utf16Le, 2};
    if (head.starts_with("\xFE\xFF")) return {Form::Utf16Be, 2};
    if (head.starts_with("\xEF\xBB\xBF")) return {Form::Utf8, 3};
    return {Form::Utf8, 0};
}

bool YamlChars::take_utf8(unsigned char byte, char32_t& c) {
    if (need_ > 0 && (byte & 0xC0) == 0x80) {
        code_ = (code_ << 6) | (byte & 0x3F);
        if (--need_ > 0) return false;
        c = code_;
        return true;
    }
    need_ = byte < 0xC0 ? 0 : byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
    code_ = need_ == 0 ? byte : byte & (0x3F >> need_);
    if (need_ > 0) return false;
    c = code_;
    return true;
}

bool YamlChars::take_utf16(unsigned char byte, char32_t& c) {
    if (!half_) {
        first_ = byte;
        half_ = true;
        return false;
    }
    half_ = false;
    const char32_t unit = form_ == YamlEncoding::Form::Utf16Le ? char32_t(byte) << 8 | first_ : char32_t(first_) << 8 | byte;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        high_ = unit;
        return false;
    }
    c = high_ != 0 && unit >= 0xDC00 && unit <= 0xDFFF ? 0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00) : unit;
    high_ = 0;
    return true;
}

void YamlPlace::read(std::string_view bytes) {
    for (const char byte : bytes) {
        char32_t c;
        if (!chars_.take(static_cast<unsigned char>(byte), c)) continue;
        const bool crlf = after_cr_ && c == '\n';
        after_cr_ = c == '\r';
        if (crlf) continue;
        if (is_yaml_break(c)) {
            ++line_;
            column_ = 1;
        } else {
            ++column_;
        }
    }
}

void YamlDirectiveGuard::line_break() {
    if (column_ == 3 && dashes_ == 3) directives_ = 0;  // "---" ends its line: a document starts
    column_ = 0;
    dashes_ = 0;
}

bool YamlDirectiveGuard::character(char32_t c) {
    switch (column_) {
        case 0:
            if (c == '%' && ++directives_ > kMaxDirectives) return false;
            if (c == '-') dashes_ = 1;
            break;
        case 1:
        case 2:
            if (dashes_ == column_ && c == '-') ++dashes_;
            break;
        case 3:
            if (dashes_ == 3 && (c == ' ' || c == '\t')) directives_ = 0;  // "---" and a blank: a document starts
            break;
        default: break;
    }
    if (column_ < 4) ++column_;
    return true;
}

std::optional<std::uint64_t> YamlDirectiveGuard::read(std::string_view piece, std::uint64_t offset) {
    return utf8_ ? read_utf8(piece, offset) : read_utf16(piece, offset);
}

std::optional<std::uint64_t> YamlDirectiveGuard::read_utf8(std::string_view piece, std::uint64_t offset) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(piece.data());
    const std::size_t size = piece.size();
    std::size_t i = 0;
    for (; mark_ > 0 && i < size; ++i) --mark_;
    for (; i < size; ++i) {
        const unsigned char byte = bytes[i];
        if (partial_ != Partial::None) {
            const Partial was = std::exchange(partial_, Partial::None);
            if (was == Partial::E2 && byte == 0x80) {
                partial_ = Partial::E280;
            } else if ((was == Partial::C2 && byte == 0x85) || (was == Partial::E280 && (byte == 0xA8 || byte == 0xA9))) {
                line_break();
            } else {
                character(0xFFFD);  // some other character: the line goes on
            }
            continue;
        }
        if (!at_line_start()) {
            i = next_break_lead(bytes, i, size);
            if (i == size) break;
        }
        switch (bytes[i]) {
            case '\n':
            case '\r': line_break(); break;
            case 0xC2: partial_ = Partial::C2; break;
            case 0xE2: partial_ = Partial::E2; break;
            // A character's first byte: only one of ASCII counts.
            default:
                if (!character(bytes[i])) return offset + i;
                break;
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> YamlDirectiveGuard::read_utf16(std::string_view piece, std::uint64_t offset) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
        char32_t c;
        if (!chars_.take(static_cast<unsigned char>(piece[i]), c)) continue;
        if (is_yaml_break(c)) {
            line_break();
        } else if (!character(c)) {
            return offset + i - 1;  // a "%": one unit, which began a byte before
        }
    }
    return std::nullopt;
}

}  // namespace lmr::platform
