/*
 * Feeds zlib block by block: the caller pushes input of any split, and output goes to a sink in
 * pieces of at most 64 KiB. `start` sets up a raw stream and `feed` advances it, with the
 * `z_stream` in `State` remembering the position between calls. Each `State` keeps the function
 * table it was started with, so its destructor can release the stream. The CRC is separate and has
 * to be carried along by the caller.
 */
#include "platform/zlib_stream.hpp"

#include <zlib.h>

#include <array>

#include "platform/zlib_lib.hpp"

namespace lmr::platform {

namespace {

// zlib leaves `msg` null for some failures, and then the numeric code is all there is to show.
Cause stream_error(const z_stream& s, int rc) {
    if (s.msg) return Cause(s.msg);
    return Cause("zlib error " + std::to_string(rc));
}

constexpr std::size_t kBlock = 64 * 1024;

}  // namespace

// Pass 0 for the first block and the previous result after that; the split into blocks does not
// change the final value.
std::uint32_t crc32_update(std::uint32_t crc, std::string_view bytes) {
    auto lib = zlib_table();
    if (!lib) return crc;  // callers load zlib before they count
    while (!bytes.empty()) {
        // zlib takes the length as `uInt`, so longer input goes in steps of 1 GiB: 2.5 GiB takes
        // three calls.
        auto n = static_cast<uInt>(std::min<std::size_t>(bytes.size(), 1u << 30));
        crc = static_cast<std::uint32_t>((*lib)->crc(crc, reinterpret_cast<const Bytef*>(bytes.data()), n));
        bytes.remove_prefix(n);
    }
    return crc;
}

Step<void> ensure_zlib() {
    auto lib = zlib_table();
    if (!lib) return std::unexpected(lib.error());
    return {};
}

// Kept on the heap because zlib's internal state points back to the `z_stream`; moving a
// `Deflater` moves only the pointer. `open` is set after a successful init, so the destructor does
// not end a stream that never started.
struct Deflater::State {
    const ZlibLib* lib = nullptr;
    // Zeroed, which makes zlib use its default allocator.
    z_stream stream{};
    bool open = false;
    ~State() {
        if (open) lib->deflate_end(&stream);
    }
};

Deflater::Deflater(std::unique_ptr<State> state) : state_(std::move(state)) {}
Deflater::Deflater(Deflater&&) noexcept = default;
Deflater& Deflater::operator=(Deflater&&) noexcept = default;
Deflater::~Deflater() = default;

Step<Deflater> Deflater::start() {
    auto lib = zlib_table();
    if (!lib) return std::unexpected(lib.error());
    auto state = std::make_unique<State>();
    state->lib = *lib;
    // Negative window bits: a raw stream, as zip entries hold it.
    int rc = state->lib->deflate_init(&state->stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                                      Z_DEFAULT_STRATEGY, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
    if (rc != Z_OK) return std::unexpected(stream_error(state->stream, rc));
    state->open = true;
    return Deflater(std::move(state));
}

Step<void> Deflater::feed(std::string_view input, bool finish, const ByteSink& out) {
    z_stream& s = state_->stream;
    std::array<unsigned char, kBlock> buffer;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    // One call's input has to fit in `uInt`.
    s.avail_in = static_cast<uInt>(input.size());
    for (;;) {
        s.next_out = buffer.data();
        s.avail_out = static_cast<uInt>(buffer.size());
        int rc = state_->lib->deflate_fn(&s, finish ? Z_FINISH : Z_NO_FLUSH);
        // `Z_BUF_ERROR` is let through, since it only means that no progress was possible in this
        // round.
        if (rc == Z_STREAM_ERROR) return std::unexpected(stream_error(s, rc));
        std::size_t produced = buffer.size() - s.avail_out;
        if (produced > 0) {
            if (auto w = out(std::string_view(reinterpret_cast<const char*>(buffer.data()), produced)); !w) return w;
        }
        // Without `finish`, a completely filled buffer may mean more output is waiting, so the
        // loop ends only when room is left over. 150 KiB of output arrives as 64, 64 and 22. With
        // `finish`, only the end of the stream stops it.
        if (finish ? rc == Z_STREAM_END : (s.avail_in == 0 && s.avail_out != 0)) return {};
    }
}

struct Inflater::State {
    const ZlibLib* lib = nullptr;
    z_stream stream{};
    bool open = false;
    // Remembers the end across calls, as zlib is not called again after it.
    bool ended = false;
    ~State() {
        if (open) lib->inflate_end(&stream);
    }
};

Inflater::Inflater(std::unique_ptr<State> state) : state_(std::move(state)) {}
Inflater::Inflater(Inflater&&) noexcept = default;
Inflater& Inflater::operator=(Inflater&&) noexcept = default;
Inflater::~Inflater() = default;

Step<Inflater> Inflater::start() {
    auto lib = zlib_table();
    if (!lib) return std::unexpected(lib.error());
    auto state = std::make_unique<State>();
    state->lib = *lib;
    int rc = state->lib->inflate_init(&state->stream, -MAX_WBITS, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
    if (rc != Z_OK) return std::unexpected(stream_error(state->stream, rc));
    state->open = true;
    return Inflater(std::move(state));
}

// False means that more input is needed. A truncated stream therefore shows up only as false from
// the last call, which the caller has to check.
Step<bool> Inflater::feed(std::string_view input, const ByteSink& out) {
    z_stream& s = state_->stream;
    if (state_->ended) return input.empty() ? Step<bool>(true) : std::unexpected(Cause("data after the end of the stream"));
    std::array<unsigned char, kBlock> buffer;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    s.avail_in = static_cast<uInt>(input.size());
    for (;;) {
        s.next_out = buffer.data();
        s.avail_out = static_cast<uInt>(buffer.size());
        int rc = state_->lib->inflate_fn(&s, Z_NO_FLUSH);
        if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) {
            return std::unexpected(stream_error(s, rc));
        }
        std::size_t produced = buffer.size() - s.avail_out;
        if (produced > 0) {
            if (auto w = out(std::string_view(reinterpret_cast<const char*>(buffer.data()), produced)); !w) {
                return std::unexpected(w.error());
            }
        }
        if (rc == Z_STREAM_END) {
            state_->ended = true;
            return true;
        }
        if (s.avail_in == 0 && s.avail_out != 0) return false;
        // Happens when the previous round used up the input and exactly filled the buffer: there
        // is nothing left to hand out, and the stream is not damaged.
        if (rc == Z_BUF_ERROR && produced == 0) return false;
    }
}

}  // namespace lmr::platform
