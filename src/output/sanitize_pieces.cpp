#include "output/sanitize_pieces.hpp"

#include <algorithm>
#include <cstring>

#include "base/utf8.hpp"
#include "output/sanitize.hpp"

namespace lmr::output {

namespace {

// Whether the bytes of `text` from `start` on begin a well-formed sequence
// that the end of `text` cuts short: a lead byte, then the continuation
// bytes it allows, and too few of them.
bool cut_short(std::string_view text, std::size_t start) {
    const auto lead = static_cast<unsigned char>(text[start]);
    const long n = utf8_sequence_length(text, start);
    return lead >= 0xC2 && lead <= 0xF4 && n < 0 && static_cast<std::size_t>(-n) == text.size() - start;
}

// How many last bytes of `text` are a character its end cuts short: that
// character starts at one of the last three bytes, or there is none.
std::size_t cut_tail(std::string_view text) {
    const std::size_t most = std::min<std::size_t>(3, text.size());
    for (std::size_t back = 1; back <= most; ++back) {
        const std::size_t start = text.size() - back;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) return cut_short(text, start) ? back : 0;
    }
    return 0;
}

}  // namespace

void PieceSanitizer::append(std::string& out, std::string_view piece) {
    if (piece.empty()) return;
    if (held_size_ > 0) {
        // The held character with the bytes it may still take (a sequence
        // has four at most), cleaned on its own: the rest of the piece is
        // never copied.
        char joined[4];
        const std::size_t taken = std::min(piece.size(), sizeof joined - held_size_);
        std::memcpy(joined, held_, held_size_);
        std::memcpy(joined + held_size_, piece.data(), taken);
        const std::string_view first(joined, held_size_ + taken);
        if (cut_short(first, 0)) {
            // Still cut short: the piece was all of it.
            std::memcpy(held_, joined, first.size());
            held_size_ = first.size();
            return;
        }
        const long n = utf8_sequence_length(first, 0);
        const auto length = static_cast<std::size_t>(n < 0 ? -n : n);
        append_sanitized(out, first.substr(0, length));
        // An ill-formed sequence ends where the held bytes stop leading on.
        piece.remove_prefix(length > held_size_ ? length - held_size_ : 0);
        held_size_ = 0;
    }
    const std::size_t tail = cut_tail(piece);
    append_sanitized(out, piece.substr(0, piece.size() - tail));
    std::memcpy(held_, piece.data() + piece.size() - tail, tail);
    held_size_ = tail;
}

void PieceSanitizer::finish(std::string& out) {
    append_sanitized(out, std::string_view(held_, held_size_));
    held_size_ = 0;
}

}  // namespace lmr::output
