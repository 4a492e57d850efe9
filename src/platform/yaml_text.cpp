#include "platform/yaml_text.hpp"

#include <algorithm>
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

// The first UTF-16 unit at `i` or after that is a line break (LF, CR, NEL,
// LS, PS), or the end: `size`, or the odd byte before it. Eight units are
// looked at at a time where the machine can; no break is half a surrogate
// pair, so a pair passed over is passed whole.
std::size_t next_break_unit(const unsigned char* bytes, std::size_t i, std::size_t size, bool little) {
    auto in_order = [little](std::uint16_t unit) {
        return little ? unit : static_cast<std::uint16_t>(unit << 8 | unit >> 8);
    };
#if defined(__SSE2__)
    // Loaded as little-endian words: a big-endian unit reads byte-swapped.
    const __m128i lf = _mm_set1_epi16(static_cast<short>(in_order(0x000A)));
    const __m128i cr = _mm_set1_epi16(static_cast<short>(in_order(0x000D)));
    const __m128i nel = _mm_set1_epi16(static_cast<short>(in_order(0x0085)));
    const __m128i ls = _mm_set1_epi16(static_cast<short>(in_order(0x2028)));
    const __m128i ps = _mm_set1_epi16(static_cast<short>(in_order(0x2029)));
    for (; i + 16 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(block, lf), _mm_cmpeq_epi16(block, cr)),
                                          _mm_or_si128(_mm_cmpeq_epi16(block, nel),
                                                       _mm_or_si128(_mm_cmpeq_epi16(block, ls), _mm_cmpeq_epi16(block, ps))));
        if (const int mask = _mm_movemask_epi8(hits); mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    for (; i + 2 <= size; i += 2) {
        const std::uint16_t word = static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8);
        const std::uint16_t unit = in_order(word);
        if (unit == 0x0A || unit == 0x0D || unit == 0x85 || unit == 0x2028 || unit == 0x2029) return i;
    }
    return i;
}

}  // namespace

YamlEncoding YamlEncoding::of(std::string_view head) {
    if (head.starts_with("\xFF\xFE")) return {Form::Utf16Le, 2};
    if (head.starts_with("\xFE\xFF")) return {Form::Utf16Be, 2};
    if (head.starts_with("\xEF\xBB\xBF")) return {Form::Utf8, 3};
    return {Form::Utf8, 0};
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

void YamlDirectiveGuard::line_break(char32_t c) {
    const bool crlf = after_cr_ && c == '\n';
    after_cr_ = c == '\r';
    if (crlf) return;  // the CR before it ended the line
    switch (kind_) {
        case Line::Dashes:
        case Line::Dots:
            if (marks_ == 3) {
                other_line(kind_ == Line::Dashes ? Context::Content : Context::AfterEnd);  // "---" or "...": the line ends it
            } else if (separators_matter()) {
                other_line(Context::Content);
            }
            break;
        case Line::Blank:  // a blank line keeps the directives about it
        case Line::Percent:
        case Line::Rest: break;
    }
    ++line_;
    kind_ = Line::Blank;
    first_column_ = true;
}

std::optional<YamlDirectiveGuard::Refusal> YamlDirectiveGuard::character(char32_t c, std::uint64_t at) {
    after_cr_ = false;
    const bool first = std::exchange(first_column_, false);
    switch (kind_) {
        case Line::Blank:
            if (first) {
                if (c == '%') return percent_line(at);
                if (c == '-' || c == '.') {
                    kind_ = c == '-' ? Line::Dashes : Line::Dots;
                    marks_ = 1;
                    return std::nullopt;
                }
                // The parser passes a byte order mark at a line's start.
                if (c == 0xFEFF) return std::nullopt;
            }
            if (separators_matter()) {
                // Spaces, then a comment or the line's end: the parser passes
                // the line (a tab there would be a fault).
                if (c == ' ') return std::nullopt;
                if (c != '#') other_line(Context::Content);
            }
            kind_ = Line::Rest;
            return std::nullopt;
        case Line::Dashes:
        case Line::Dots:
            if (marks_ < 3 && c == (kind_ == Line::Dashes ? U'-' : U'.')) {
                ++marks_;
                return std::nullopt;
            }
            // "---" or "..." and a blank: a document starts, or has ended.
            if (marks_ == 3 && (c == ' ' || c == '\t'))
                other_line(kind_ == Line::Dashes ? Context::Content : Context::AfterEnd);
            else if (separators_matter())
                other_line(Context::Content);
            kind_ = Line::Rest;
            return std::nullopt;
        case Line::Percent:
            if (++length_ > kMaxDirectiveLength) {
                kind_ = Line::Rest;
                return long_line();
            }
            return std::nullopt;
        case Line::Rest: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<YamlDirectiveGuard::Refusal> YamlDirectiveGuard::percent_line(std::uint64_t at) {
    kind_ = Line::Percent;
    length_ = 1;
    line_at_ = at;
    if (run_ == Run::Counted || context_ != Context::Content) {
        run_ = Run::Counted;
        if (++directives_ > kMaxDirectives) return Refusal{Refusal::Bound::Count, at};
        return std::nullopt;
    }
    if (run_ == Run::None) {
        run_ = Run::Kept;
        ++runs_;
    }
    kept_.push_back(Kept{line_, at, runs_, false});
    return std::nullopt;
}

std::optional<YamlDirectiveGuard::Refusal> YamlDirectiveGuard::long_line() {
    if (run_ == Run::Counted) return Refusal{Refusal::Bound::Length, line_at_};
    if (kept_.size() > passed_ && kept_.back().offset == line_at_) kept_.back().long_line = true;
    return std::nullopt;
}

void YamlDirectiveGuard::other_line(Context context) {
    context_ = context;
    run_ = Run::None;
    directives_ = 0;
}

std::optional<YamlDirectiveGuard::Refusal> YamlDirectiveGuard::directives_from(std::uint64_t line) {
    auto at = std::lower_bound(kept_.begin() + static_cast<std::ptrdiff_t>(passed_), kept_.end(), line,
                               [](const Kept& kept, std::uint64_t before) { return kept.line < before; });
    if (at == kept_.end() || at->line != line) return std::nullopt;  // counted as it passed
    const std::uint64_t run = at->run;
    std::size_t count = 0;
    for (auto it = at; it != kept_.end() && it->run == run; ++it) {
        if (++count > kMaxDirectives) return Refusal{Refusal::Bound::Count, it->offset};
        if (it->long_line) return Refusal{Refusal::Bound::Length, it->offset};
    }
    if (run_ == Run::Kept && run == runs_) {
        // The run goes on past the bytes read: the rest is counted as it comes.
        run_ = Run::Counted;
        directives_ = count;
    }
    kept_.erase(at, std::ranges::find_if(at, kept_.end(), [run](const Kept& kept) { return kept.run != run; }));
    return std::nullopt;
}

void YamlDirectiveGuard::passed(std::uint64_t line) {
    while (passed_ < kept_.size() && kept_[passed_].line < line) ++passed_;
    if (passed_ == kept_.size()) {
        kept_.clear();
        passed_ = 0;
    } else if (passed_ > kept_.size() / 2) {
        kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(passed_));
        passed_ = 0;
    }
}

std::optional<YamlDirectiveGuard::Refusal> YamlDirectiveGuard::read(std::string_view piece, std::uint64_t offset) {
    return form_ == YamlEncoding::Form::Utf8 ? read_utf8(piece, offset) : read_utf16(piece, offset);
}

std::optional<YamlDirectiveGuard::Refusal> YamlDirectiveGuard::read_utf8(std::string_view piece, std::uint64_t offset) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(piece.data());
    const std::size_t size = piece.size();
    for (std::size_t i = 0; i < size; ++i) {
        if (kind_ == Line::Rest) {
            // Only a line break matters: LF, CR, NEL (C2 85), LS and PS
            // (E2 80 A8, E2 80 A9); C2 and E2 lead no other break.
            if (partial_ != Partial::None) {
                const Partial was = std::exchange(partial_, Partial::None);
                if (was == Partial::E2 && bytes[i] == 0x80)
                    partial_ = Partial::E280;
                else if ((was == Partial::C2 && bytes[i] == 0x85) || (was == Partial::E280 && (bytes[i] == 0xA8 || bytes[i] == 0xA9)))
                    line_break(0x85);
                continue;
            }
            i = next_break_lead(bytes, i, size);
            if (i == size) break;
            switch (bytes[i]) {
                case '\n':
                case '\r': line_break(bytes[i]); break;
                case 0xC2: partial_ = Partial::C2; break;
                default: partial_ = Partial::E2; break;
            }
            continue;
        }
        const unsigned char byte = bytes[i];
        if (byte < 0x80 && chars_.ascii_whole()) {
            // "--- " whole in the piece, as a stream of many small documents
            // starts most lines: a document starts, and the rest of the
            // line is content.
            if (byte == '-' && kind_ == Line::Blank && first_column_ && i + 3 < size && bytes[i + 1] == '-' &&
                bytes[i + 2] == '-' && (bytes[i + 3] == ' ' || bytes[i + 3] == '\t')) {
                after_cr_ = false;
                first_column_ = false;
                other_line(Context::Content);
                kind_ = Line::Rest;
                i += 3;
                continue;
            }
            // The second and third marks of a "---" or "..." line taken a
            // byte at a time: no more than a count.
            if (kind_ == Line::Dashes || kind_ == Line::Dots) {
                if (marks_ < 3 && byte == (kind_ == Line::Dashes ? '-' : '.')) {
                    after_cr_ = false;
                    ++marks_;
                    continue;
                }
            }
            if (byte == '\n' || byte == '\r') {
                line_break(byte);
            } else if (auto refused = character(byte, offset + i)) {
                return refused;  // a "%": one byte
            }
            continue;
        }
        char32_t c;
        if (!chars_.take(byte, c)) continue;
        if (is_yaml_break(c)) {
            line_break(c);
        } else if (auto refused = character(c, offset + i)) {
            return refused;  // a "%": one byte
        }
    }
    return std::nullopt;
}

std::optional<YamlDirectiveGuard::Refusal> YamlDirectiveGuard::read_utf16(std::string_view piece, std::uint64_t offset) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(piece.data());
    const std::size_t size = piece.size();
    const bool little = form_ == YamlEncoding::Form::Utf16Le;
    for (std::size_t i = 0; i < size; ++i) {
        if (kind_ == Line::Rest && !chars_.within_unit()) {
            i = next_break_unit(bytes, i, size, little);
            if (i == size) break;
        }
        char32_t c;
        if (!chars_.take(bytes[i], c)) continue;
        if (is_yaml_break(c)) {
            line_break(c);
        } else if (kind_ != Line::Rest) {
            if (auto refused = character(c, offset + i - 1)) return refused;  // a "%": one unit, which began a byte before
        }
    }
    return std::nullopt;
}

}  // namespace lmr::platform
