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
// tables.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "platform/keyed_hash.hpp"

namespace lmr::records {

// A key just read, hashed the first time a table asks: most keys of a reply
// are found without a table and never hashed.
class ReadKey {
public:
    explicit ReadKey(std::string_view text) : text_(text) {}
    std::string_view text() const { return text_; }
    std::uint64_t hash() {
        if (!hashed_) {
            hash_ = platform::keyed_hash(text_);
            hashed_ = true;
        }
        return hash_;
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
    // its text, or hashing it here.
    void add(std::uint32_t index, std::uint64_t hash) { entries_.insert(Entry{index, hash}); }
    void add(std::uint32_t index) {
        ReadKey key(entries_.key_eq().text_of(index));
        add(index, key.hash());
    }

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
