// zlib through dlopen; only its header is used at build time.
#include "platform/gzip.hpp"

#include <zlib.h>

#include <optional>

#include "platform/zlib_lib.hpp"

namespace lmr::platform {

namespace {

// windowBits 15 plus 16 selects the gzip wrapper: a header with no name and
// modification time 0, and a CRC-32 and length trailer.
constexpr int kGzipWindowBits = 15 + 16;
constexpr std::size_t kChunk = 32 * 1024;

// zlib leaves msg null for some failures; the numeric code is reported then.
Cause zlib_error(const z_stream& stream, int code) {
    return Cause(stream.msg ? std::string(stream.msg) : "zlib error " + std::to_string(code));
}

}  // namespace

// Kept on the heap because zlib's own state points back at the z_stream: moving the encoder moves
// only the pointer, and the stream stays at the address it was initialised with.
struct GzipEncoder::State {
    const ZlibLib* lib = nullptr;
    z_stream stream{};
    bool open = false;
    ByteSink sink;
    std::string out = std::string(kChunk, '\0');
    ~State() {
        // `open` is set only once initialisation has succeeded, so a stream zlib did not set up is
        // not ended.
        if (open) lib->deflate_end(&stream);
    }
    // Calls deflate until it leaves room in `out`, handing each piece to the sink. A full buffer
    // may mean more is waiting: 70 KiB of output goes out as 32, 32 and 6 KiB, and the 26 KiB left
    // free ends the loop. With Z_FINISH, Z_STREAM_END must have been reached as well.
    Step<void> run(int flush) {
        int code = Z_OK;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = static_cast<uInt>(out.size());
            code = lib->deflate_fn(&stream, flush);
            // Z_BUF_ERROR passes: where the output exactly filled the last buffer, the extra call
            // has nothing to do and says so.
            if (code == Z_STREAM_ERROR) return std::unexpected(zlib_error(stream, code));
            std::size_t produced = out.size() - stream.avail_out;
            if (produced > 0) {
                if (auto w = sink(std::string_view(out.data(), produced)); !w) return w;
            }
        } while (stream.avail_out == 0 || (flush == Z_FINISH && code != Z_STREAM_END));
        return {};
    }
};

GzipEncoder::GzipEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
GzipEncoder::GzipEncoder(GzipEncoder&&) noexcept = default;
GzipEncoder& GzipEncoder::operator=(GzipEncoder&&) noexcept = default;
GzipEncoder::~GzipEncoder() = default;

Step<GzipEncoder> GzipEncoder::create(int level, ByteSink sink) {
    auto lib = zlib_table();
    if (!lib) return std::unexpected(lib.error());
    auto state = std::make_unique<State>();
    state->lib = *lib;
    state->sink = std::move(sink);
    // zlib's init macros normally add the version and the structure size; called through a
    // pointer, the function needs them passed by hand.
    int code = state->lib->deflate_init(&state->stream, level, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY,
                                        state->lib->version(), static_cast<int>(sizeof(z_stream)));
    if (code != Z_OK) return std::unexpected(zlib_error(state->stream, code));
    state->open = true;
    return GzipEncoder(std::move(state));
}

Step<void> GzipEncoder::write(std::string_view bytes) {
    while (!bytes.empty()) {
        // avail_in is 32 bits wide: feed very large pieces in parts.
        std::string_view part = bytes.substr(0, 1u << 30);
        state_->stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
        state_->stream.avail_in = static_cast<uInt>(part.size());
        if (auto r = state_->run(Z_NO_FLUSH); !r) return r;
        // run() succeeds only with room left in `out`, which means deflate has taken the whole
        // part, so the caller's bytes are not needed afterwards.
        bytes.remove_prefix(part.size());
    }
    return {};
}

// Must follow the last write(): deflate holds data back until told to finish, and the trailer
// comes only then. Destroying the encoder sends nothing to the sink.
Step<void> GzipEncoder::finish() {
    state_->stream.next_in = nullptr;
    state_->stream.avail_in = 0;
    return state_->run(Z_FINISH);
}

struct GzipDecoder::State {
    const ZlibLib* lib = nullptr;
    z_stream stream{};
    bool open = false;
    bool ended = false;
    bool source_done = false;
    bool output_pending = false;
    // An error met together with output is reported after that output.
    std::optional<Cause> deferred_error;
    ByteSource source;
    std::string in;
    std::string out = std::string(kChunk, '\0');
    ~State() {
        if (open) lib->inflate_end(&stream);
    }
};

GzipDecoder::GzipDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
GzipDecoder::GzipDecoder(GzipDecoder&&) noexcept = default;
GzipDecoder& GzipDecoder::operator=(GzipDecoder&&) noexcept = default;
GzipDecoder::~GzipDecoder() = default;

Step<GzipDecoder> GzipDecoder::create(ByteSource source, std::size_t buffer_size) {
    auto lib = zlib_table();
    if (!lib) return std::unexpected(lib.error());
    auto state = std::make_unique<State>();
    state->lib = *lib;
    state->source = std::move(source);
    // Only a starting capacity: a larger piece makes `in` grow.
    state->in.reserve(buffer_size);
    int code = state->lib->inflate_init(&state->stream, kGzipWindowBits, state->lib->version(),
                                        static_cast<int>(sizeof(z_stream)));
    if (code != Z_OK) return std::unexpected(zlib_error(state->stream, code));
    state->open = true;
    return GzipDecoder(std::move(state));
}

// Returns the next decompressed piece, at most 32 KiB, as a view into `out` that the next call
// overwrites. An empty view means the end, so a round that produces nothing loops instead of
// returning.
Step<std::string_view> GzipDecoder::read() {
    State& s = *state_;
    if (s.deferred_error) return std::unexpected(*s.deferred_error);
    while (!s.ended) {
        // Output left over from a full buffer needs no new input.
        if (s.stream.avail_in == 0 && !s.output_pending && !s.source_done) {
            auto piece = s.source();
            if (!piece) return std::unexpected(piece.error());
            if (piece->empty()) {
                s.source_done = true;
            } else {
                // Copied, since one piece may take several read() calls to inflate and next_in has
                // to stay valid between them.
                s.in.assign(*piece);
                s.stream.next_in = reinterpret_cast<Bytef*>(s.in.data());
                s.stream.avail_in = static_cast<uInt>(s.in.size());
            }
        }
        s.stream.next_out = reinterpret_cast<Bytef*>(s.out.data());
        s.stream.avail_out = static_cast<uInt>(s.out.size());
        int code = s.lib->inflate_fn(&s.stream, Z_NO_FLUSH);
        s.output_pending = s.stream.avail_out == 0;
        if (code == Z_STREAM_END) {
            s.ended = true;
        } else if (code == Z_BUF_ERROR) {
            // Z_BUF_ERROR only says that no progress was possible, as after output that exactly
            // filled the buffer. It means a truncated stream once the source has run dry too;
            // otherwise the loop goes on to fetch more.
            if (s.source_done && s.stream.avail_in == 0) return std::unexpected(Cause("unexpected end of gzip stream"));
        } else if (code != Z_OK) {
            s.deferred_error = zlib_error(s.stream, code);
        }
        std::size_t produced = s.out.size() - s.stream.avail_out;
        if (s.deferred_error && produced == 0) return std::unexpected(*s.deferred_error);
        if (produced > 0) return std::string_view(s.out.data(), produced);
    }
    return std::string_view();
}

// Yields views into `bytes`, whose memory must outlive the source. Ten bytes with a `piece` of 4
// come as 4, 4 and 2, then as empty views, which GzipDecoder::read() takes for the end of input.
ByteSource memory_source(std::string_view bytes, std::size_t piece) {
    return [bytes, piece]() mutable -> Step<std::string_view> {
        std::string_view next = bytes.substr(0, piece);
        bytes.remove_prefix(next.size());
        return next;
    };
}

}  // namespace lmr::platform
