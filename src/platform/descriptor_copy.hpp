// Copying everything that is left of one descriptor onto another, without
// passing the bytes through this process where the kernel can: between files
// by copy_file_range (no copy at all where the file system shares blocks),
// and through the caller's buffer otherwise (a pipe, enlarged first). Both
// descriptors are used at their offsets, which move on as bytes are copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>

#include "error/cli_error.hpp"

namespace lmr::platform {

// Which side of a copy failed, and why.
struct CopyFailure {
    enum class Side : std::uint8_t { Read, Write };
    Side side;
    Cause cause;
};

// Copies from `in` until its end onto `out`, in steps of at most 1 MiB (or
// the buffer's size, when the buffer is used); after each step `on_step` is
// told how many bytes it copied, and returning false stops the copy there
// (which then ends as if complete). Whatever stops the kernel's copy, the
// rest goes through `buffer` from where it stopped: a real fault then shows
// again, on the side it belongs to.
std::expected<void, CopyFailure> copy_descriptor(int in, int out, std::span<char> buffer,
                                                 const std::function<bool(std::size_t)>& on_step);

}  // namespace lmr::platform
