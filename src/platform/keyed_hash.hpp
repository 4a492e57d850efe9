// The hash of every table keyed by text from outside the program: a reply,
// a file, a tree someone else may have written. A hash without a key (the
// C++ library's) can be made to collide once for every run, so a sender
// could fill one bucket with as many keys as it likes and make each lookup
// read them all. This one is SipHash-1-3 under a 128-bit key drawn at random
// once a run and never shown: keys built to collide, or alike in any part of
// them, meet in a bucket no more often than distinct ones do by chance.
//
// A check that asks only whether a text came before keeps its 128-bit
// digest under the same key (`SeenTexts`): the memory follows the number of
// texts, not their sizes, and two texts share a digest only by a chance of
// about 2^-128 a pair, which no sender can steer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/siphash.hpp"

namespace lmr::platform {

// The hash of every byte of `text` under the run's key.
std::uint64_t keyed_hash(std::string_view text);

// One hash of several words under the run's key (a key made of several
// texts gives their keyed hashes): two such keys meet only where all their
// words are equal, or by a chance no sender can steer.
std::uint64_t keyed_hash(std::span<const std::uint64_t> words);

// A keyed mix of one or two 64-bit words, for tables and guesses keyed by
// numbers or by a few words of a text rather than by a whole text: a 64 by
// 64-bit multiply with its halves folded, a few instructions where SipHash
// of the same bytes takes a hundred. The numbers may be the program's own
// (a table's indices), but where a sender chooses which of them meet, the
// library's hash (the number itself, modulo a bucket count anyone can work
// out) lets it put them all in one bucket; under a key it does not know,
// words built to share a bucket spread as others do. The key is drawn from
// the run's key, so that nothing learnt of the mix tells the text hash's.
class WordHash {
public:
    WordHash();
    std::uint64_t operator()(std::uint64_t word) const { return fold(word ^ k0_, k1_); }
    std::uint64_t operator()(std::uint64_t first, std::uint64_t second) const { return fold(first ^ k0_, second ^ k1_); }

private:
    static std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
        __extension__ using Wide = unsigned __int128;
        const Wide product = static_cast<Wide>(a) * b;
        return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
    }
    std::uint64_t k0_;
    std::uint64_t k1_;
};

using TextDigest = SipHash128;

// The 128-bit digest of `text` under the run's key.
TextDigest keyed_digest(std::string_view text);

// The hasher of unordered containers of text: transparent, so a container of
// strings is searched with a view without a copy.
struct KeyedHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return keyed_hash(text); }
};

template <class Value>
using KeyedMap = std::unordered_map<std::string, Value, KeyedHash, std::equal_to<>>;
template <class Value>
using KeyedViewMap = std::unordered_map<std::string_view, Value, KeyedHash, std::equal_to<>>;
using KeyedSet = std::unordered_set<std::string, KeyedHash, std::equal_to<>>;
using KeyedViewSet = std::unordered_set<std::string_view, KeyedHash, std::equal_to<>>;

// Whether a text came before, told by its digest: a continuation cursor of
// a megabyte costs 16 bytes to remember.
class SeenTexts {
public:
    // True the first time `text` is given, false every time after.
    bool first_time(std::string_view text) { return seen_.insert(keyed_digest(text)).second; }
    std::size_t size() const { return seen_.size(); }

    // The digest is keyed already: its low word is a hash as good as any.
    struct DigestHash {
        std::size_t operator()(const TextDigest& digest) const { return digest.low; }
    };
    using Digests = std::unordered_set<TextDigest, DigestHash>;
    const Digests& digests() const { return seen_; }

private:
    Digests seen_;
};

}  // namespace lmr::platform
