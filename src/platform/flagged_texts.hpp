// Texts met before, each with one flag of its own, told by their keyed
// digests (platform/keyed_hash) in one flat table: a text costs 12 bytes and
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
    // Gives `text` the flag `flag`, whether it was met before or not.
    void set(std::string_view text, bool flag);
    // The flag `text` was last given, or nothing where it never was.
    std::optional<bool> find(std::string_view text) const;
    // Forgets every text and gives the table's memory back, in time of its
    // own: a stream of many small documents after a large one clears each.
    void clear();
    std::size_t size() const { return size_; }

private:
    // 94 bits of a digest: its low word whole, and the high word's top 32
    // bits less the two low ones, which hold that the slot is taken and the
    // flag; a slot of zeros is free. Twelve bytes, aligned to four.
    struct Slot {
        std::uint32_t low_lo = 0;
        std::uint32_t low_hi = 0;
        std::uint32_t high = 0;
        std::uint64_t low() const { return std::uint64_t(low_hi) << 32 | low_lo; }
    };
    static constexpr std::uint32_t kTaken = 2;
    static constexpr std::uint32_t kFlag = 1;

    // `text`'s digest as a taken slot holds it, without the flag.
    static Slot key_of(std::string_view text);
    // The slot of `key` or the free one where it would go.
    std::size_t probe(const Slot& key) const;
    void grow();

    std::vector<Slot> slots_;  // a power of two long, at most three quarters taken
    std::size_t size_ = 0;
};

}  // namespace lmr::platform
