#include "output/sanitize_pieces.hpp"

#include <algorithm>
#include <cstring>

#include "base/utf8.hpp"
#include "output/sanitize.hpp"

namespace lmr::output {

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
        if (utf8_cut_tail(first) == first.size()) {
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
    const std::size_t tail = utf8_cut_tail(piece);
    append_sanitized(out, piece.substr(0, piece.size() - tail));
    std::memcpy(held_, piece.data() + piece.size() - tail, tail);
    held_size_ = tail;
}

void PieceSanitizer::finish(std::string& out) {
    append_sanitized(out, std::string_view(held_, held_size_));
    held_size_ = 0;
}

}  // namespace lmr::output
