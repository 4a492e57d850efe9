// The word-at-a-time test must call a text plain exactly when each of its
// bytes is, from a space to a tilde: a text it wrongly passes would reach
// the terminal unchecked, and one it wrongly refuses costs the slow way.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "output/plain_ascii.hpp"

namespace lmr::output {
namespace {

bool plain_by_bytes(std::string_view text) {
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

bool plain(std::string_view text) {
    return is_plain_ascii(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// The text viewed at an alignment among bytes all plain or all not, so
// that a look past its ends would change the verdict either way.
bool plain_among(const std::string& text, std::size_t align, char around) {
    const std::string filler(8, around);
    const std::string all = filler.substr(0, align) + text + filler;
    return plain(std::string_view(all).substr(align, text.size()));
}

// Every byte value at every place of every length around a word's, and
// after the bytes whose sums carry into the next, at every alignment.
TEST(PlainAscii, EveryByteAtEveryPlaceIsJudgedAsItIs) {
    for (std::size_t length = 0; length <= 40; ++length) {
        const std::string frame(length, 'm');
        for (std::size_t align = 0; align < 8; ++align) {
            ASSERT_TRUE(plain_among(frame, align, '\x7f')) << "length " << length << " at alignment " << align;
        }
        for (std::size_t at = 0; at < length; ++at) {
            for (int value = 0; value < 256; ++value) {
                for (const char before : {'m', '\xff', '\xa0', '\x7f'}) {
                    std::string text = frame;
                    text[at] = static_cast<char>(value);
                    if (at > 0) text[at - 1] = before;
                    const std::size_t align = (at + length) % 8;
                    ASSERT_EQ(plain_among(text, align, '#'), plain_by_bytes(text))
                        << "length " << length << ", byte " << value << " at " << at << " after "
                        << static_cast<int>(static_cast<unsigned char>(before));
                }
            }
        }
    }
}

}  // namespace
}  // namespace lmr::output
