// What an access token says about itself, read without asking the service:
// its token ID and the workspace it belongs to.
#pragma once

#include <string>
#include <string_view>

namespace lmr::config {

struct TokenClaims {
    std::string token_id;  // "N/A" when it cannot be read
    std::string space_id;  // hyphenated lower-case UUID, or "N/A"
};

// Never fails: a part that cannot be read is "N/A".
TokenClaims decode_token_claims(std::string_view token);

}  // namespace lmr::config
