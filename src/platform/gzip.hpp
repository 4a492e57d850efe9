// gzip streams through zlib, opened on first use. The encoder writes the
// header reproducible archives need (no file name, modification time 0); the
// decoder checks the trailer's CRC and length, so a damaged download is
// noticed even when the tar data inside it looks complete.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "error/cli_error.hpp"

namespace lmr::platform {

// Where bytes come from: each call gives the next piece; an empty piece is
// the end. The piece stays valid until the next call.
using ByteSource = std::function<Step<std::string_view>()>;
// Where bytes go; the first failure ends the writing.
using ByteSink = std::function<Step<void>(std::string_view)>;

class GzipEncoder {
public:
    // `level` 0-9; compressed bytes go to `sink` as they are produced.
    static Step<GzipEncoder> create(int level, ByteSink sink);
    GzipEncoder(GzipEncoder&&) noexcept;
    GzipEncoder& operator=(GzipEncoder&&) noexcept;
    ~GzipEncoder();

    Step<void> write(std::string_view bytes);
    // Flushes the rest and the trailer; nothing may be written after.
    Step<void> finish();

    struct State;

private:
    explicit GzipEncoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

class GzipDecoder {
public:
    // Reads compressed bytes from `source` through a buffer of `buffer_size`.
    static Step<GzipDecoder> create(ByteSource source, std::size_t buffer_size = 32 * 1024);
    GzipDecoder(GzipDecoder&&) noexcept;
    GzipDecoder& operator=(GzipDecoder&&) noexcept;
    ~GzipDecoder();

    // The next decompressed piece; empty once the stream ended and its
    // trailer checked out. A stream cut short or damaged is an error.
    Step<std::string_view> read();

    struct State;

private:
    explicit GzipDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// A source over bytes held in memory, handed out in pieces of `piece` bytes.
ByteSource memory_source(std::string_view bytes, std::size_t piece = 32 * 1024);

}  // namespace lmr::platform
