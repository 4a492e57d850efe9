// A gzip encoder that compresses on a thread of its own. What the caller
// writes is gathered into blocks and handed over, so that producing a stream
// (reading files into a tar stream) and compressing it overlap, like the two
// ends of a `tar | gzip` pipeline. The output is byte for byte what a
// GzipEncoder of the same level writes, and only a few blocks are held at
// any time, whatever the stream's length.
#pragma once

#include <memory>
#include <string_view>

#include "error/cli_error.hpp"
#include "platform/gzip.hpp"

namespace lmr::platform {

class GzipPipe {
public:
    // `sink` receives the compressed bytes on the compressing thread.
    static Step<GzipPipe> start(int level, ByteSink sink);
    GzipPipe(GzipPipe&&) noexcept;
    GzipPipe& operator=(GzipPipe&&) = delete;
    // Without finish(), what is still queued is dropped; the thread has
    // stopped when the destructor returns.
    ~GzipPipe();

    // A failure of the compressing side (its sink's) comes back from a later
    // write or from finish().
    Step<void> write(std::string_view bytes);
    // Compresses the rest and the trailer, and waits for the thread.
    Step<void> finish();

    struct State;

private:
    explicit GzipPipe(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace lmr::platform
