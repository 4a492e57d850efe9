// IPv6 literals of URL hosts ("[…]"): read by the standard URL syntax and
// written back in its one serialised form, so equal addresses compare equal
// and a malformed literal is refused rather than sent on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lmr::ids {

// The address between the brackets ("::FFFF:1.2.3.4") in its serialised form
// with the brackets ("[::ffff:102:304]"); nothing when it is not an address.
std::optional<std::string> parse_ipv6_literal(std::string_view text);

}  // namespace lmr::ids
