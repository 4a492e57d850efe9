// An ID put into a request path as exactly one segment, whatever it holds:
// a user's "../pages/x" or "x?y=1" must not reach another resource.
#pragma once

#include <string>
#include <string_view>

#include "error/cli_error.hpp"

namespace lmr::public_api {

// `id` with every byte outside the unreserved set (letters, digits, "-", ".",
// "_", "~") percent-encoded, so real IDs come out unchanged. An empty ID and
// the dot segments "." and ".." are refused as usage errors naming `label`
// ("database ID", …): the URL reader would resolve them, escaped or not.
Result<std::string> encode_path_segment(std::string_view id, std::string_view label);

// The same encoding for a link that is shown, not requested: it cannot be
// refused, so the dot segments have their dots encoded too.
std::string encode_link_segment(std::string_view id);

}  // namespace lmr::public_api
