#include "platform/flagged_texts.hpp"

#include "platform/keyed_hash.hpp"

namespace lmr::platform {

namespace {

constexpr std::size_t kFirstSlots = 16;

}  // namespace

FlaggedTexts::Slot FlaggedTexts::key_of(std::string_view text) {
    const TextDigest digest = keyed_digest(text);
    return Slot{static_cast<std::uint32_t>(digest.low), static_cast<std::uint32_t>(digest.low >> 32),
                (static_cast<std::uint32_t>(digest.high >> 32) & ~(kTaken | kFlag)) | kTaken};
}

std::size_t FlaggedTexts::probe(const Slot& key) const {
    const std::size_t mask = slots_.size() - 1;
    // The digest is keyed: its low word spreads texts as well as any hash.
    for (std::size_t i = key.low() & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.high == 0 || (slot.low_lo == key.low_lo && slot.low_hi == key.low_hi && (slot.high & ~kFlag) == key.high)) return i;
    }
}

void FlaggedTexts::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? kFirstSlots : old.size() * 2, Slot{});
    for (const Slot& slot : old)
        if (slot.high != 0) slots_[probe(Slot{slot.low_lo, slot.low_hi, slot.high & ~kFlag})] = slot;
}

void FlaggedTexts::set(std::string_view text, bool flag) {
    const Slot key = key_of(text);
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    Slot& slot = slots_[probe(key)];
    if (slot.high == 0) ++size_;
    slot = Slot{key.low_lo, key.low_hi, key.high | (flag ? kFlag : 0u)};
}

std::optional<bool> FlaggedTexts::find(std::string_view text) const {
    if (slots_.empty()) return std::nullopt;
    const Slot& slot = slots_[probe(key_of(text))];
    if (slot.high == 0) return std::nullopt;
    return (slot.high & kFlag) != 0;
}

void FlaggedTexts::clear() {
    std::vector<Slot>().swap(slots_);
    size_ = 0;
}

}  // namespace lmr::platform
