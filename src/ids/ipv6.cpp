/*
 * Parses the text of an IPv6 address into eight 16-bit pieces and prints them back in one short
 * form, so different spellings of an address give the same string. Reading fills the pieces from
 * the left and notes where "::" stood, then shifts what followed it to the right end. Writing
 * works from the pieces alone and picks afresh which zeros to compress.
 */
#include "ids/ipv6.hpp"

#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "base/ascii.hpp"

namespace lmr::ids {

namespace {

using Pieces = std::array<std::uint16_t, 8>;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The dotted IPv4 tail ("1.2.3.4") into the last two pieces: exactly four
// decimal numbers of at most 255, no leading zeros.
bool read_ipv4_tail(std::string_view text, std::size_t& pos, Pieces& pieces, std::size_t& index) {
    int numbers_seen = 0;
    while (pos < text.size()) {
        if (numbers_seen > 0) {
            if (text[pos] != '.' || numbers_seen >= 4) return false;
            ++pos;
        }
        if (pos >= text.size() || !is_digit(text[pos])) return false;
        // -1 means no digit read yet, which tells a lone "0" (accepted) from "01" (refused when a
        // digit follows the zero).
        int value = -1;
        while (pos < text.size() && is_digit(text[pos])) {
            if (value == 0) return false;
            value = (value < 0 ? 0 : value * 10) + (text[pos] - '0');
            if (value > 255) return false;
            ++pos;
        }
        pieces[index] = static_cast<std::uint16_t>(pieces[index] * 0x100 + value);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++index;
    }
    return numbers_seen == 4;
}

std::optional<Pieces> read_pieces(std::string_view text) {
    Pieces pieces{};
    std::size_t index = 0;
    std::optional<std::size_t> compress;
    std::size_t pos = 0;
    auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };

    if (at(pos) == ':') {
        if (at(pos + 1) != ':') return std::nullopt;
        pos += 2;
        // Steps over one piece and leaves it zero, as "::" stands for at least one. `compress` is
        // the index of the first piece after it.
        compress = ++index;
    }
    while (pos < text.size()) {
        if (index == 8) return std::nullopt;
        if (text[pos] == ':') {
            if (compress) return std::nullopt;
            ++pos;
            compress = ++index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && hex_digit_value(at(pos)) >= 0) {
            value = value * 0x10 + static_cast<unsigned>(hex_digit_value(at(pos)));
            ++pos;
            ++length;
        }
        if (at(pos) == '.') {
            // The tail fills two pieces, so it must start at piece 6 or earlier. The digits just
            // read as hex are then read again as decimal.
            if (length == 0 || index > 6) return std::nullopt;
            pos -= length;
            if (!read_ipv4_tail(text, pos, pieces, index)) return std::nullopt;
            break;
        }
        if (at(pos) == ':') {
            ++pos;
            if (pos >= text.size()) return std::nullopt;
        } else if (pos < text.size()) {
            return std::nullopt;
        }
        pieces[index++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // Move the pieces after "::" to the end; the zeros stay between.
        std::size_t swaps = index - *compress;
        // "1::2" arrives as 1, 0, 2 with `compress` 2 and `index` 3: one swap takes the 2 from
        // piece 2 to piece 7.
        for (std::size_t last = 7; last != 0 && swaps > 0; --last, --swaps) {
            std::swap(pieces[last], pieces[*compress + swaps - 1]);
        }
    } else if (index != 8) {
        return std::nullopt;
    }
    return pieces;
}

// The first longest run of two or more zero pieces, which "::" stands for.
std::optional<std::size_t> compressed_run(const Pieces& pieces) {
    std::optional<std::size_t> best;
    // Starting at 1 keeps a lone zero uncompressed, and the strict comparison below lets the first
    // of equal runs win.
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < pieces.size();) {
        if (pieces[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < pieces.size() && pieces[end] == 0) ++end;
        if (end - i > best_length) {
            best = i;
            best_length = end - i;
        }
        i = end;
    }
    return best;
}

}  // namespace

std::optional<std::string> parse_ipv6_literal(std::string_view text) {
    auto pieces = read_pieces(text);
    if (!pieces) return std::nullopt;
    auto compress = compressed_run(*pieces);
    std::string out = "[";
    bool skipping_zeros = false;
    for (std::size_t i = 0; i < pieces->size(); ++i) {
        if (skipping_zeros && (*pieces)[i] == 0) continue;
        skipping_zeros = false;
        if (compress == i) {
            // A piece before the run has already written its colon, so one more completes the
            // "::", as in "[1::1]".
            out += i == 0 ? "::" : ":";
            skipping_zeros = true;
            continue;
        }
        out += fmt::format("{:x}", (*pieces)[i]);
        if (i != 7) out.push_back(':');
    }
    return out + "]";
}

}  // namespace lmr::ids
