// Texts met before, each with a small mark of its own (a flag, or one of a
// few values a reader gives), told by their keyed digests
// (platform/keyed_hash) in one flat table: a text costs 12 bytes and
// the table's room, whatever its length, and a lookup one probe of the table
// where a table of nodes takes three times the memory and a cache miss for
// each step of its chain. For the texts of a file someone else wrote, as
// many as it holds: the anchors of a YAML document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace lmr::platform {

class FlaggedTexts {
public:
    // The marks a text can carry: 0 to kMaxMark, a flag being 0 or 1.
    static constexpr std::uint8_t kMaxMark = 31;

    // A text as the table tells it, for a caller that marks it again later
    // without keeping the text.
    class Key {
        friend class FlaggedTexts;
        std::uint32_t low_lo = 0, low_hi = 0, high = 0;
    };
    static Key key_of(std::string_view text);

    // Gives `text` the mark `mark`, whether it was met before or not.
    void set(std::string_view text, std::uint8_t mark) { set(key_of(text), mark); }
    void set(const Key& key, std::uint8_t mark);
    // The mark `text` was last given, or nothing where it never was.
    std::optional<std::uint8_t> find(std::string_view text) const;
    // Forgets every text and gives the table's memory back, in time of its
    // own: a stream of many small documents after a large one clears each.
    // A table of at most 1,024 slots (768 texts) keeps its memory, 12 KiB.
    void clear();
    std::size_t size() const { return size_; }

private:
    // 90 bits of a digest: its low word whole, and the high word's top 32
    // bits less the six low ones, which hold that the slot is taken and the
    // mark; a slot of zeros is free. Twelve bytes, aligned to four.
    struct Slot {
        std::uint32_t low_lo = 0;
        std::uint32_t low_hi = 0;
        std::uint32_t high = 0;
        std::uint64_t low() const { return std::uint64_t(low_hi) << 32 | low_lo; }
    };
    static constexpr std::uint32_t kTaken = 32;
    static constexpr std::uint32_t kMark = 31;

    // The slot of `key` (a taken slot without its mark) or the free one
    // where it would go.
    std::size_t probe(const Slot& key) const;
    void grow();

    std::vector<Slot> slots_;  // a power of two long, at most three quarters taken
    std::size_t size_ = 0;
    std::size_t last_set_ = 0;  // the slot set last: the only one taken where size_ is 1
};

}  // namespace lmr::platform
