// The ways a text is cut into the pieces a piecewise reader takes: whole,
// in two at a given byte, a byte a piece, or random lengths from a seed (empty
// pieces among them). A reader must give the same verdict whatever the cut,
// so the tests try every cut of short texts and many random ones of long texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace lmr::records::testing {

struct Cut {
    enum class Kind : std::uint8_t { Whole, Split, Bytes, Random };
    Kind kind = Kind::Whole;
    std::size_t at = 0;       // Split: the length of the first piece
    std::size_t longest = 0;  // Random: the longest piece
    std::uint32_t seed = 0;   // Random

    std::string describe() const {
        switch (kind) {
            case Kind::Whole: return "whole";
            case Kind::Split: return "in two at byte " + std::to_string(at);
            case Kind::Bytes: return "a byte a piece";
            case Kind::Random: break;
        }
        return "random pieces of 0.." + std::to_string(longest) + " bytes, seed " + std::to_string(seed);
    }

    // Hands `text` to `take` piece by piece until it answers false. Gives the
    // end of the piece it refused, or npos when it took them all. Each piece
    // comes from one buffer, overwritten by the next, with a stray byte after
    // it: a reader that looks past the end of a piece, or keeps a view into
    // one, goes wrong rather than find the rest of the text there.
    template <class Take>
    std::size_t feed(std::string_view text, Take&& take) const {
        std::string buffer;
        auto piece = [&](std::size_t from, std::size_t length) {
            buffer.assign(text.substr(from, length));
            buffer.push_back('\x01');
            return take(std::string_view(buffer.data(), length));
        };
        switch (kind) {
            case Kind::Whole: return piece(0, text.size()) ? std::string_view::npos : text.size();
            case Kind::Split:
                if (!piece(0, at)) return at;
                return piece(at, text.size() - at) ? std::string_view::npos : text.size();
            case Kind::Bytes:
                for (std::size_t i = 0; i < text.size(); ++i) {
                    if (!piece(i, 1)) return i + 1;
                }
                return std::string_view::npos;
            case Kind::Random: break;
        }
        std::mt19937 rng(seed);
        std::uniform_int_distribution<std::size_t> length(0, longest);
        std::size_t from = 0;
        while (from < text.size()) {
            std::size_t n = std::min(length(rng), text.size() - from);
            if (!piece(from, n)) return from + n;
            from += n;
        }
        return std::string_view::npos;
    }
};

// Whole, in two at every byte (empty pieces at both ends too), and a byte a piece.
inline std::vector<Cut> every_cut(std::size_t size) {
    std::vector<Cut> cuts{{Cut::Kind::Whole}, {Cut::Kind::Bytes}};
    for (std::size_t at = 0; at <= size; ++at) cuts.push_back({Cut::Kind::Split, at});
    return cuts;
}

// For long texts: whole, a byte a piece, a split in two at a random byte,
// and random lengths, short and long.
inline std::vector<Cut> random_cuts(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    return {
        {Cut::Kind::Whole},
        {Cut::Kind::Bytes},
        {Cut::Kind::Split, std::uniform_int_distribution<std::size_t>(0, size)(rng)},
        {Cut::Kind::Random, 0, 7, static_cast<std::uint32_t>(rng())},
        {Cut::Kind::Random, 0, 5000, static_cast<std::uint32_t>(rng())},
    };
}

// Every cut of a short text, random ones of a long one.
inline std::vector<Cut> cuts_for(std::size_t size, std::uint32_t seed = 1) {
    constexpr std::size_t kEveryCutUpTo = 4096;
    return size <= kEveryCutUpTo ? every_cut(size) : random_cuts(size, seed);
}

}  // namespace lmr::records::testing
