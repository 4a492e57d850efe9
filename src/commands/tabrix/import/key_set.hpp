// The set of unique-key texts the validation pass has seen. One row adds
// one short text, and a file may hold millions of rows, so the texts are
// packed one after another in large blocks and found through a flat table
// of (hash, place) slots: no allocation per key, and memory close to the
// bytes of the keys themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace lmr::commands::tabrix::import {

class KeySet {
public:
    // True when `text` was not in the set (it is now).
    bool insert(std::string_view text);

    std::size_t size() const { return size_; }

private:
    struct Slot {
        const char* data = nullptr;  // null: empty slot
        std::uint32_t length = 0;
        std::uint32_t hash = 0;  // the hash's low bits: the place, and a quick inequality test
    };

    const char* store(std::string_view text);
    void grow();

    std::vector<Slot> slots_;  // a power of two, at most 3/4 full
    std::size_t size_ = 0;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t block_left_ = 0;
    char* block_next_ = nullptr;
};

}  // namespace lmr::commands::tabrix::import
