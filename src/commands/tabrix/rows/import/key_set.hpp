// The set of unique keys the validation pass has seen. One row adds one
// short key, and a file may hold millions of rows, so the keys are packed one
// after another in large blocks and found through a flat table of 8-byte
// (hash, place) slots: no allocation per key, and memory close to the bytes
// of the keys themselves. A slot's place in the table comes from the top
// bits of the key's hash, so doubling the table moves the slots in order and
// its memory is written front to back rather than at random. That hash is
// the run's keyed one (`platform/keyed_hash`): the file decides the keys,
// and it must not decide where they land.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace lmr::commands::tabrix::import {

// Zero-filled memory whose pages are all made present at once, in huge pages
// from 2 MiB on where the system has them: touching fresh pages one fault at
// a time was most of what growing the set cost.
class PresentPages {
public:
    PresentPages() = default;
    // Throws std::bad_alloc when the memory cannot be had, as `new` does.
    explicit PresentPages(std::size_t bytes);
    PresentPages(PresentPages&& other) noexcept : data_(other.data_), size_(other.size_) { other.data_ = nullptr; }
    PresentPages& operator=(PresentPages&& other) noexcept;
    ~PresentPages();

    void* data() const { return data_; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

class KeySet {
public:
    KeySet();

    // The hash a key is placed by. Taken early, it lets the caller fetch the
    // key's slot into the cache (`prefetch`) while it does other work.
    static std::uint32_t hash(std::string_view key);
    void prefetch(std::uint32_t hash) const { __builtin_prefetch(&slots_[hash >> shift_]); }

    // True when `key` was not in the set (it is now). `hash` is hash(key).
    bool insert(std::string_view key, std::uint32_t hash);
    bool insert(std::string_view key) { return insert(key, hash(key)); }

    std::size_t size() const { return size_; }

    // How many slots, in all, the keys sit past their home slots: the extra
    // slots that finding every key once reads. Counted by a scan of the
    // table, so that the inserts pay nothing for it.
    std::size_t displacement() const;

    // Makes room for `keys` keys in all, so that inserting up to that many
    // never grows the table: each growth reads every slot once more, and
    // holds the old table and the new one at once. Room is only ever added;
    // a count beyond what is needed costs the memory of its slots.
    void expect(std::size_t keys);

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t place = 0;  // 0: empty; else 1 + the key's offset in the blocks / kAlign
    };
    static constexpr std::size_t kAlign = 4;

    std::uint32_t store(std::string_view key);
    std::string_view stored(std::uint32_t place) const;
    // Moves the slots into a table of `capacity` slots (a larger power of two).
    void grow(std::size_t capacity);

    PresentPages table_;
    Slot* slots_ = nullptr;
    std::size_t capacity_ = 0;  // slots: a power of two, at most 3/4 full
    unsigned shift_ = 0;       // 32 - log2(slots_.size())
    std::size_t size_ = 0;
    // The keys, each its length (LEB128) and its bytes, starting at a
    // multiple of kAlign; an offset o lies in blocks_[o / kBlock]. A key longer
    // than a block gets several consecutive block numbers of one allocation.
    std::vector<char*> blocks_;
    std::vector<PresentPages> owned_;
    std::size_t used_ = 0;  // the offset the next key goes to
};

}  // namespace lmr::commands::tabrix::import
