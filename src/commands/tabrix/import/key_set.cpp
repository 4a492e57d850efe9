#include "commands/tabrix/import/key_set.hpp"

#include <cstring>
#include <functional>
#include <string_view>

namespace lmr::commands::tabrix::import {

namespace {

constexpr std::size_t kBlockSize = 1 << 20;
constexpr std::size_t kFirstSlots = 1024;

}  // namespace

const char* KeySet::store(std::string_view text) {
    if (text.size() > block_left_) {
        // A key longer than a block gets a block of its own.
        std::size_t size = text.size() > kBlockSize ? text.size() : kBlockSize;
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        block_next_ = blocks_.back().get();
        block_left_ = size;
    }
    char* at = block_next_;
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    block_next_ += text.size();
    block_left_ -= text.size();
    return at;
}

void KeySet::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? kFirstSlots : old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (!slot.data) continue;
        // The table never reaches 2^32 slots: the kept bits place the key.
        std::size_t i = slot.hash & mask;
        while (slots_[i].data) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

bool KeySet::insert(std::string_view text) {
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    const std::size_t hash = std::hash<std::string_view>{}(text);
    const auto tag = static_cast<std::uint32_t>(hash);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = tag & mask;
    while (slots_[i].data) {
        const Slot& slot = slots_[i];
        if (slot.hash == tag && slot.length == text.size() && std::memcmp(slot.data, text.data(), text.size()) == 0) return false;
        i = (i + 1) & mask;
    }
    // The empty text still needs a non-null place to mark the slot taken.
    static const char kEmpty = 0;
    slots_[i] = Slot{text.empty() ? &kEmpty : store(text), static_cast<std::uint32_t>(text.size()), tag};
    ++size_;
    return true;
}

}  // namespace lmr::commands::tabrix::import
