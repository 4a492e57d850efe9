// Base64 encoding, and strict decoding: a text that is not exactly an encoding of some
// bytes (a character outside the alphabet, a wrong length or padding, stray
// low bits in the last digit) decodes to nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lmr {

enum class Base64 {
    // "+" and "/", with the "=" padding the length requires.
    Standard,
    // "-" and "_", without padding.
    UrlNoPadding,
};

std::optional<std::string> decode_base64(std::string_view text, Base64 variant);

// The encoding of `bytes`.
std::string encode_base64(std::string_view bytes, Base64 variant);

}  // namespace lmr
