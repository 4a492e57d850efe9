// The gzip encoder that compresses on a thread of its own: the same bytes as
// the plain encoder however the input is cut, and the sink's failures
// reported to the writing side.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/gzip.hpp"
#include "platform/gzip_pipe.hpp"

namespace lmr::platform {
namespace {

std::string plain_gzip(std::string_view input) {
    std::string out;
    auto encoder = GzipEncoder::create(6, [&](std::string_view bytes) -> Step<void> {
        out.append(bytes);
        return {};
    });
    EXPECT_TRUE(encoder && encoder->write(input) && encoder->finish());
    return out;
}

// A few MiB of text with repeats, so that both matches and literals occur
// and the input spans many of the pipe's blocks.
std::string sample_input() {
    std::mt19937_64 random(5);
    std::string text;
    while (text.size() < (5u << 20)) {
        if (random() % 4 == 0 && text.size() > 4096) {
            text.append(text, random() % (text.size() - 4096), 1 + random() % 4000);
        } else {
            for (int i = 0; i < 512; ++i) text.push_back("abcdefgh\n"[random() % 9]);
        }
    }
    return text;
}

TEST(GzipPipe, WritesWhatThePlainEncoderWritesWhateverThePieces) {
    const std::string input = sample_input();
    const std::string expected = plain_gzip(input);
    for (std::size_t piece : {std::size_t{1} << 30, std::size_t{512}, std::size_t{262'145}, std::size_t{7}}) {
        SCOPED_TRACE(piece);
        std::string out;
        auto pipe = GzipPipe::start(6, [&](std::string_view bytes) -> Step<void> {
            out.append(bytes);
            return {};
        });
        ASSERT_TRUE(pipe);
        for (std::size_t at = 0; at < input.size(); at += piece) ASSERT_TRUE(pipe->write(std::string_view(input).substr(at, piece)));
        ASSERT_TRUE(pipe->finish());
        EXPECT_TRUE(out == expected) << out.size() << " bytes against " << expected.size();
    }
}

TEST(GzipPipe, SinkFailureReachesTheWriter) {
    const std::string input = sample_input();
    // Failing at once: a later write or finish reports it. Failing on the
    // trailer: finish reports it.
    for (std::size_t fail_after : {std::size_t{0}, plain_gzip(input).size() - 1}) {
        SCOPED_TRACE(fail_after);
        std::size_t taken = 0;
        auto pipe = GzipPipe::start(6, [&](std::string_view bytes) -> Step<void> {
            if (taken + bytes.size() > fail_after) return std::unexpected(Cause("No space left on device"));
            taken += bytes.size();
            return {};
        });
        ASSERT_TRUE(pipe);
        Step<void> result;
        for (std::size_t at = 0; at < input.size() && result; at += 4096) result = pipe->write(std::string_view(input).substr(at, 4096));
        if (result) result = pipe->finish();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), "No space left on device");
    }
}

// A pipe dropped without finish (the archive failed half-way) stops its
// thread and never writes the trailer, so no complete-looking stream is left.
TEST(GzipPipe, DroppedUnfinishedWritesNoTrailer) {
    const std::string input = sample_input();
    std::string out;
    {
        auto pipe = GzipPipe::start(6, [&](std::string_view bytes) -> Step<void> {
            out.append(bytes);
            return {};
        });
        ASSERT_TRUE(pipe);
        ASSERT_TRUE(pipe->write(input));
    }
    const std::string complete = plain_gzip(input);
    EXPECT_LT(out.size(), complete.size());
    EXPECT_TRUE(complete.starts_with(out));
}

}  // namespace
}  // namespace lmr::platform
