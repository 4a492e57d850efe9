#include "platform/flagged_texts.hpp"

#include <algorithm>

#include "platform/keyed_hash.hpp"

namespace lmr::platform {

namespace {

constexpr std::size_t kFirstSlots = 16;
// The most slots (12 KiB) a cleared table keeps.
constexpr std::size_t kKeptSlots = 1024;

}  // namespace

FlaggedTexts::Key FlaggedTexts::key_of(std::string_view text) {
    const TextDigest digest = keyed_digest(text);
    Key key;
    key.low_lo = static_cast<std::uint32_t>(digest.low);
    key.low_hi = static_cast<std::uint32_t>(digest.low >> 32);
    key.high = (static_cast<std::uint32_t>(digest.high >> 32) & ~(kTaken | kMark)) | kTaken;
    return key;
}

std::size_t FlaggedTexts::probe(const Slot& key) const {
    const std::size_t mask = slots_.size() - 1;
    // The digest is keyed: its low word spreads texts as well as any hash.
    for (std::size_t i = key.low() & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.high == 0 || (slot.low_lo == key.low_lo && slot.low_hi == key.low_hi && (slot.high & ~kMark) == key.high)) return i;
    }
}

void FlaggedTexts::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? kFirstSlots : old.size() * 2, Slot{});
    for (const Slot& slot : old)
        if (slot.high != 0) slots_[probe(Slot{slot.low_lo, slot.low_hi, slot.high & ~kMark})] = slot;
}

void FlaggedTexts::set(const Key& key, std::uint8_t mark) {
    const Slot taken{key.low_lo, key.low_hi, key.high};
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    last_set_ = probe(taken);
    Slot& slot = slots_[last_set_];
    if (slot.high == 0) ++size_;
    slot = Slot{taken.low_lo, taken.low_hi, taken.high | (mark & kMark)};
}

std::optional<std::uint8_t> FlaggedTexts::find(std::string_view text) const {
    if (slots_.empty()) return std::nullopt;
    const Key key = key_of(text);
    const Slot& slot = slots_[probe(Slot{key.low_lo, key.low_hi, key.high})];
    if (slot.high == 0) return std::nullopt;
    return static_cast<std::uint8_t>(slot.high & kMark);
}

void FlaggedTexts::clear() {
    if (size_ == 0) return;
    // A small table is kept, emptied: a stream of many small documents
    // would otherwise make and free one for each. A document of one anchor
    // empties the one slot it took.
    if (size_ == 1) slots_[last_set_] = Slot{};
    else if (slots_.size() <= kKeptSlots) std::fill(slots_.begin(), slots_.end(), Slot{});
    else std::vector<Slot>().swap(slots_);
    size_ = 0;
}

}  // namespace lmr::platform
