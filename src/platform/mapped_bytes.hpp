// Room for one large text in memory of its own: address space mapped from
// the system for the most the text may take, of which only the pages
// written are ever backed, and all of which goes back to the system the
// moment the text is dropped. A text made again and again (a log reloaded
// every few seconds) then never leaves freed blocks with the allocator, and
// needs no guess of its size: it grows in place, never copied.
#pragma once

#include <cstddef>
#include <string_view>

#include "error/cli_error.hpp"

namespace lmr::platform {

class MappedBytes {
public:
    // Address space for up to `most` bytes; nothing is touched yet. With
    // `large`, every page is asked for as a huge one from the start (one
    // fault maps 2 MiB); otherwise only past the first 2 MiB, so a small
    // text costs a few small pages.
    static Step<MappedBytes> reserve(std::size_t most, bool large);

    MappedBytes(MappedBytes&& other) noexcept;
    MappedBytes& operator=(MappedBytes&& other) noexcept;
    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;
    ~MappedBytes();

    std::string_view view() const { return {base_, size_}; }
    std::size_t size() const { return size_; }
    // What can still be appended.
    std::size_t room() const { return capacity_ - size_; }
    // Appends at most room() bytes of `bytes`; false when they did not all fit.
    bool append(std::string_view bytes);
    // Gives the pages past the text back to the system: no more can be
    // appended after.
    void seal();

private:
    MappedBytes(char* base, std::size_t mapped, std::size_t capacity) : base_(base), mapped_(mapped), capacity_(capacity) {}
    void release();

    char* base_ = nullptr;
    std::size_t mapped_ = 0;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

}  // namespace lmr::platform
