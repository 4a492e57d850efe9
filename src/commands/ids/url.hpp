// The parts of an absolute URL that ID links need: the scheme, the path, the
// query and the fragment, read by the standard URL syntax (special schemes
// need a host; backslashes count as slashes there; dot segments go).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lmr::ids {

struct Url {
    std::string scheme;  // lower case
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

// Nothing when `text` is not an absolute URL (no scheme, or a special scheme
// without a valid host or port).
std::optional<Url> parse_absolute_url(std::string_view text);

// A query decoded as form pairs: split at "&", each at its first "=", with
// "+" as a space and percent escapes decoded; empty pieces are skipped.
std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query);

}  // namespace lmr::ids
