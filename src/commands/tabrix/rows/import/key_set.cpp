#include "commands/tabrix/rows/import/key_set.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <new>
#include <utility>

#include "platform/keyed_hash.hpp"

namespace lmr::commands::tabrix::import {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kBlockBits = 21;
constexpr std::size_t kBlock = std::size_t{1} << kBlockBits;
constexpr unsigned kFirstSlotBits = 10;

std::size_t length_size(std::size_t length) {
    std::size_t n = 1;
    for (; length >= 0x80; length >>= 7) ++n;
    return n;
}

}  // namespace

PresentPages::PresentPages(std::size_t bytes) {
    if (bytes < kHugePage) {
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        data_ = p;
        size_ = bytes;
        return;
    }
    // Whole huge pages where the system gives them (one fault for 2 MiB
    // instead of 512): the mapping starts at a huge-page boundary.
    bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = ::mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    auto start = reinterpret_cast<std::uintptr_t>(p);
    auto aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) ::munmap(p, aligned - start);
    if (std::size_t tail = start + kHugePage - aligned; tail > 0) ::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    data_ = reinterpret_cast<void*>(aligned);
    size_ = bytes;
    ::madvise(data_, size_, MADV_HUGEPAGE);
    // Kernels without it leave the pages to be made on first touch.
    ::madvise(data_, size_, MADV_POPULATE_WRITE);
}

PresentPages& PresentPages::operator=(PresentPages&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
}

PresentPages::~PresentPages() {
    if (data_) ::munmap(data_, size_);
}

KeySet::KeySet()
    : table_(sizeof(Slot) << kFirstSlotBits),
      slots_(static_cast<Slot*>(table_.data())),
      capacity_(std::size_t{1} << kFirstSlotBits),
      shift_(32 - kFirstSlotBits) {}

std::uint32_t KeySet::hash(std::string_view key) {
    // The keys come from the user's file, which may come from anyone: keyed,
    // keys built to meet in one slot land as far apart as any others. Every
    // bit of the keyed hash is as well spread as the next, the top ones too.
    return static_cast<std::uint32_t>(platform::keyed_hash(key) >> 32);
}

std::uint32_t KeySet::store(std::string_view key) {
    const std::size_t entry = length_size(key.size()) + key.size();
    std::size_t at = (used_ + kAlign - 1) / kAlign * kAlign;
    const std::size_t in_block = at % kBlock;
    if (at == blocks_.size() * kBlock || (in_block != 0 && in_block + entry > kBlock)) {
        // A new block (or a run of them for a long key), from a block boundary.
        at = blocks_.size() * kBlock;
        const std::size_t count = (entry + kBlock - 1) / kBlock;
        owned_.emplace_back(count * kBlock);
        for (std::size_t i = 0; i < count; ++i) blocks_.push_back(static_cast<char*>(owned_.back().data()) + i * kBlock);
    }
    // Past 16 GiB of keys the places no longer fit a slot: as when memory runs out.
    if (at / kAlign + 1 > UINT32_MAX) throw std::bad_alloc();
    char* p = blocks_[at >> kBlockBits] + at % kBlock;
    for (std::size_t length = key.size(); ; length >>= 7) {
        if (length < 0x80) {
            *p++ = static_cast<char>(length);
            break;
        }
        *p++ = static_cast<char>(0x80 | (length & 0x7F));
    }
    if (!key.empty()) std::memcpy(p, key.data(), key.size());
    used_ = at + entry;
    return static_cast<std::uint32_t>(at / kAlign + 1);
}

std::string_view KeySet::stored(std::uint32_t place) const {
    const std::size_t at = (place - 1) * kAlign;
    const char* p = blocks_[at >> kBlockBits] + at % kBlock;
    std::size_t length = 0;
    for (unsigned shift = 0;; shift += 7) {
        auto byte = static_cast<unsigned char>(*p++);
        length |= static_cast<std::size_t>(byte & 0x7F) << shift;
        if (byte < 0x80) break;
    }
    return {p, length};
}

void KeySet::grow(std::size_t capacity) {
    PresentPages old_table = std::move(table_);
    const Slot* old = slots_;
    const std::size_t old_capacity = capacity_;
    table_ = PresentPages(capacity * sizeof(Slot));
    slots_ = static_cast<Slot*>(table_.data());
    capacity_ = capacity;
    shift_ = static_cast<unsigned>(32 - std::countr_zero(capacity));
    const std::size_t mask = capacity_ - 1;
    // Taken in table order from an empty slot on, the keys come with their
    // new places rising (a home slot grows by the ratio of the two sizes,
    // plus low bits), so the new table is written front to back; and a place
    // beyond every one written so far is known to be free without reading it.
    std::size_t first_empty = 0;
    while (old[first_empty].place != 0) ++first_empty;  // the table is at most 3/4 full
    std::size_t highest = 0;
    bool any = false;
    for (std::size_t k = 0; k < old_capacity; ++k) {
        const Slot& slot = old[(first_empty + k) & (old_capacity - 1)];
        if (slot.place == 0) continue;
        std::size_t i = slot.hash >> shift_;
        if (any && i <= highest) {
            while (slots_[i].place != 0) i = (i + 1) & mask;
        }
        slots_[i] = slot;
        if (!any || i > highest) highest = i;
        any = true;
    }
}

std::size_t KeySet::displacement() const {
    std::size_t total = 0;
    for (std::size_t i = 0; i < capacity_; ++i) {
        if (slots_[i].place != 0) total += (i - (slots_[i].hash >> shift_)) & (capacity_ - 1);
    }
    return total;
}

void KeySet::expect(std::size_t keys) {
    // The places come from the top bits of a 32-bit hash: 2^32 slots at most.
    keys = std::min<std::size_t>(keys, (std::size_t{3} << 30));
    std::size_t capacity = capacity_;
    while (keys * 4 > capacity * 3) capacity *= 2;
    if (capacity > capacity_) grow(capacity);
}

bool KeySet::insert(std::string_view key, std::uint32_t hash) {
    if ((size_ + 1) * 4 > capacity_ * 3) grow(capacity_ * 2);
    const std::size_t mask = capacity_ - 1;
    std::size_t i = hash >> shift_;
    while (slots_[i].place != 0) {
        if (slots_[i].hash == hash && stored(slots_[i].place) == key) return false;
        i = (i + 1) & mask;
    }
    slots_[i] = Slot{hash, store(key)};
    ++size_;
    return true;
}

}  // namespace lmr::commands::tabrix::import
