/*
 * Checks, decodes and rewrites UTF-8 text. Most of it rests on sequence_length, whose positive
 * result is the size of a whole character and whose negative result is the size of an ill-formed
 * prefix, so callers branch on the sign. decode_utf8 turns that into a code point for the white
 * space functions, while Utf8PieceCheck uses utf8_cut_tail and is_valid_utf8 to carry a split
 * character from one feed to the next.
 */
#include "base/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace lmr {

namespace {

using detail::sequence_length;

}  // namespace

bool is_valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        // Runs of ASCII, the bulk of most texts, eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            // A set top bit in any of the eight bytes means non-ASCII, whatever the machine's byte
            // order.
            if (word & 0x8080808080808080ULL) break;
            p += 8;
        }
        if (p < end && *p < 0x80) {
            ++p;
            continue;
        }
        if (p == end) break;
        long n = sequence_length(p, end);
        if (n < 0) return false;
        p += n;
    }
    return true;
}

std::size_t utf8_cut_tail(std::string_view text) {
    const std::size_t most = std::min<std::size_t>(3, text.size());
    for (std::size_t back = 1; back <= most; ++back) {
        const std::size_t start = text.size() - back;
        const auto lead = static_cast<unsigned char>(text[start]);
        if ((lead & 0xC0) == 0x80) continue;
        const long n = utf8_sequence_length(text, start);
        // Bytes that can lead nothing, such as FF, also give -1, so the lead range keeps them from
        // counting as cut. For 61 E2 82 the loop passes 82, finds E2 at back 2, gets -2 and
        // answers 2; E0 80 gives -1 at back 2, so 0.
        return lead >= 0xC2 && lead <= 0xF4 && n < 0 && static_cast<std::size_t>(-n) == back ? back : 0;
    }
    return 0;
}

void Utf8PieceCheck::feed(std::string_view piece) {
    // A character the last piece cut is finished first, and checked alone.
    while (valid_ && held_ > 0 && !piece.empty()) {
        // Between calls held_ stays below need_, which is at most 4, so the buffer cannot
        // overflow.
        held_bytes_[held_++] = piece.front();
        piece.remove_prefix(1);
        if (held_ == need_) {
            valid_ = is_valid_utf8(std::string_view(held_bytes_, held_));
            held_ = 0;
        }
    }
    if (!valid_ || piece.empty()) return;
    // The piece's last character waits when the piece does not hold it
    // whole; anything else ill-formed there the check below finds.
    if (const std::size_t cut = utf8_cut_tail(piece); cut > 0) {
        const auto lead = static_cast<unsigned char>(piece[piece.size() - cut]);
        need_ = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        held_ = cut;
        std::memcpy(held_bytes_, piece.data() + piece.size() - cut, cut);
        piece.remove_suffix(cut);
    }
    // Reached only while valid_ is true, so this assignment cannot wipe out an earlier failure.
    valid_ = is_valid_utf8(piece);
}

std::size_t utf8_char_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++n;
    }
    return n;
}

// `pos` must be below text.size(): the byte there is read before any bounds check.
Utf8Char decode_utf8(std::string_view text, std::size_t pos) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    const auto* end = reinterpret_cast<const unsigned char*>(text.data()) + text.size();
    long n = sequence_length(p, end);
    if (n < 0) return {std::nullopt, 1};
    // The lead's marker bits are masked off, then each later byte adds six bits: E2 82 AC gives 2,
    // then 0x82, then 0x20AC.
    char32_t c = n == 1 ? p[0] : n == 2 ? p[0] & 0x1F : n == 3 ? p[0] & 0x0F : p[0] & 0x07;
    for (long i = 1; i < n; ++i) c = (c << 6) | (p[i] & 0x3F);
    return {c, static_cast<std::size_t>(n)};
}

bool is_unicode_whitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto ch = decode_utf8(text, begin);
        if (!ch.code_point || !is_unicode_whitespace(*ch.code_point)) break;
        begin += ch.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        auto ch = decode_utf8(text, start);
        // The character must end exactly at `end`: for a space followed by a stray 80, the space
        // decodes with length 1, falls short, and the trim stops.
        if (!ch.code_point || start + ch.length != end || !is_unicode_whitespace(*ch.code_point)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string join_words(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool gap = false;
    for (std::size_t pos = 0; pos < text.size();) {
        auto ch = decode_utf8(text, pos);
        if (ch.code_point && is_unicode_whitespace(*ch.code_point)) {
            // White space only notes a pending space, so a leading run (out still empty) and a
            // trailing one leave nothing behind.
            gap = !out.empty();
        } else {
            if (gap) out += ' ';
            gap = false;
            out.append(text.substr(pos, ch.length));
        }
        pos += ch.length;
    }
    return out;
}

std::string to_utf8_lossy(std::string_view text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    const auto* base = reinterpret_cast<const unsigned char*>(text.data());
    const auto* p = base;
    const auto* end = base + text.size();
    while (p < end) {
        long n = sequence_length(p, end);
        if (n > 0) {
            out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
            p += n;
        } else {
            out.append(kReplacement);
            // The length is never 0, so the loop always advances; E2 82 41 gives -2, hence one
            // U+FFFD for two bytes, then A.
            p += -n;
        }
    }
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    char encoded[4];
    out.append(encoded, put_utf8(encoded, cp));
}

}  // namespace lmr
