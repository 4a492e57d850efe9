// Comparing dotted version texts ("0.23.25") to tell whether a published
// version is newer than the running one.
#pragma once

#include <string_view>

namespace lmr::config {

// True when `candidate` is newer than `current`. Pieces are compared as
// numbers; a piece that is not a plain decimal number counts as 0, and of
// two otherwise equal versions the one with more pieces is newer.
bool is_newer_version(std::string_view candidate, std::string_view current);

}  // namespace lmr::config
