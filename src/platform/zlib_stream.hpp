// Raw deflate streams and CRC-32 through zlib, opened with dlopen on first
// use. The zip container around them is the zip writer's and reader's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "error/cli_error.hpp"

namespace lmr::platform {

// Receives each block of produced bytes.
using ByteSink = std::function<Step<void>(std::string_view)>;

std::uint32_t crc32_update(std::uint32_t crc, std::string_view bytes);
// Loads zlib; the error names the library when it cannot be loaded.
Step<void> ensure_zlib();

// Compression at zlib's default level, with no zlib or gzip wrapper.
class Deflater {
public:
    static Step<Deflater> start();
    Deflater(Deflater&&) noexcept;
    Deflater& operator=(Deflater&&) noexcept;
    ~Deflater();

    // Compresses `input`, handing finished blocks to `out`; with `finish`
    // the stream is closed after it.
    Step<void> feed(std::string_view input, bool finish, const ByteSink& out);

    struct State;

private:
    explicit Deflater(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Decompression of one raw deflate stream.
class Inflater {
public:
    static Step<Inflater> start();
    Inflater(Inflater&&) noexcept;
    Inflater& operator=(Inflater&&) noexcept;
    ~Inflater();

    // Decompresses `input`; true once the stream's end has been read.
    // Damaged data fails.
    Step<bool> feed(std::string_view input, const ByteSink& out);

    struct State;

private:
    explicit Inflater(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace lmr::platform
