// The tables in which the compact reader finds the keys of a reply: its
// table of distinct keys, and the keys of a large object already seen when
// repeated keys are refused. A reply chooses its keys, so both hash them with
// the run's keyed hash: keys built to share a hash without a key spread over
// the table as any others do.
//
// A table holds no key, only where it lies (a 32-bit index that the table's
// owner turns into the key) and its hash: a few words a key whatever its
// length, no view left behind when the arena of decoded keys moves, and no
// key hashed again when the table grows. One hash of a key serves both
// tables, and a key of the table keeps its hash for every later coming.
// Before either table is searched, the reader guesses: by the keys of
// earlier records, then by a few bytes of the key (`RecentKeys`).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/keyed_hash.hpp"

namespace lmr::records {

namespace detail {

inline std::uint64_t load8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline std::uint32_t load4(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace detail

// Keys are short: compared without a call for up to sixteen bytes.
inline bool same_text(std::string_view a, std::string_view b) {
    std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    if (n >= 8) {
        if (n > 16) return std::memcmp(x, y, n) == 0;
        return detail::load8(x) == detail::load8(y) && detail::load8(x + n - 8) == detail::load8(y + n - 8);
    }
    if (n >= 4) return detail::load4(x) == detail::load4(y) && detail::load4(x + n - 4) == detail::load4(y + n - 4);
    for (std::size_t i = 0; i < n; ++i) {
        if (x[i] != y[i]) return false;
    }
    return true;
}

// Where the key last found under each keyed mix of a key's length and its
// first and last eight bytes lies in the key table: a guess, checked against
// the key itself, for the keys that the order of keys in earlier records did
// not foretell (records whose keys vary). Right, it costs one multiply where
// the table would hash every byte of the key. Wrong, it costs that multiply
// and one comparison more than the table's own search, which follows: keys
// that share a mix, by chance or by design, cost what the table alone costs,
// and no key is ever compared with more than one other here.
class RecentKeys {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    // The guess for `text` (kNone, or an index of the table to check), to
    // read and to overwrite; null while the table is too small to need one.
    std::uint32_t* place(std::string_view text) {
        if (slots_.empty()) return nullptr;
        const char* p = text.data();
        const std::size_t n = text.size();
        std::uint64_t first = 0, last = 0;
        if (n >= 8) {
            first = detail::load8(p);
            last = detail::load8(p + n - 8);
        } else if (n >= 4) {
            first = detail::load4(p);
            last = detail::load4(p + n - 4);
        } else if (n > 0) {
            first = static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[n / 2]) << 8) | (static_cast<unsigned char>(p[n - 1]) << 16);
        }
        return &slots_[mix_(first, last ^ n) & (slots_.size() - 1)];
    }

    // Room for about four guesses a key once the table holds `keys`, up to
    // a few tens of KiB; what was guessed before a growth is found again.
    void fit(std::size_t keys) {
        if (keys < kFirstKeys || keys * 4 <= slots_.size() || slots_.size() == kMostSlots) return;
        slots_.assign(std::min(std::bit_ceil(keys * 4), kMostSlots), kNone);
    }

private:
    // A value of a few keys has no guesses to keep: they would cost more
    // to make than the table's search.
    static constexpr std::size_t kFirstKeys = 16;
    static constexpr std::size_t kMostSlots = std::size_t{1} << 14;
    platform::WordHash mix_;
    std::vector<std::uint32_t> slots_;
};

// A key just read, hashed the first time a table asks: most keys of a reply
// are found without a table and never hashed.
class ReadKey {
public:
    explicit ReadKey(std::string_view text) : text_(text) {}
    std::string_view text() const { return text_; }
    std::uint64_t hash() {
        if (!hashed_) know_hash(platform::keyed_hash(text_));
        return hash_;
    }
    // Its keyed hash, known already: a key found in the table was hashed
    // when it first came.
    void know_hash(std::uint64_t hash) {
        hash_ = hash;
        hashed_ = true;
    }

private:
    std::string_view text_;
    std::uint64_t hash_ = 0;
    bool hashed_ = false;
};

// Keys named by index, found by their text. `TextOf` turns an index into its
// key; what it returns must stay equal for as long as the table lives.
template <class TextOf>
class KeyIndex {
public:
    static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;

    explicit KeyIndex(TextOf text_of) : entries_(0, Hash{}, Same{text_of}) {}

    // The index of `key`, or kAbsent.
    std::uint32_t find(ReadKey& key) const {
        auto found = entries_.find(Probe{key.text(), key.hash()});
        return found == entries_.end() ? kAbsent : found->index;
    }

    // Adds the key at `index`, not in the table yet, with the keyed hash of
    // its text.
    void add(std::uint32_t index, std::uint64_t hash) { entries_.insert(Entry{index, hash}); }

    // The most keys in one bucket, for tests of how keys spread.
    std::size_t largest_bucket() const {
        std::size_t most = 0;
        for (std::size_t b = 0; b < entries_.bucket_count(); ++b) most = std::max(most, entries_.bucket_size(b));
        return most;
    }
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::uint32_t index;
        std::uint64_t hash;
    };
    struct Probe {
        std::string_view text;
        std::uint64_t hash;
    };
    // The container keeps no second copy of a hash that cannot throw.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(const Entry& entry) const noexcept { return entry.hash; }
        std::size_t operator()(const Probe& probe) const noexcept { return probe.hash; }
    };
    // The texts are compared only where the full hashes agree.
    struct Same {
        using is_transparent = void;
        TextOf text_of;
        bool operator()(const Entry& a, const Entry& b) const { return a.hash == b.hash && text_of(a.index) == text_of(b.index); }
        bool operator()(const Probe& p, const Entry& e) const { return p.hash == e.hash && p.text == text_of(e.index); }
        bool operator()(const Entry& e, const Probe& p) const { return (*this)(p, e); }
    };
    std::unordered_set<Entry, Hash, Same> entries_;
};

}  // namespace lmr::records
