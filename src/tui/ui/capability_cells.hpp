// How a capability's type and sync status look, in the Overview table and in
// the capability's own screen.
#pragma once

#include <string_view>
#include <vector>

#include "records/sync.hpp"
#include "tui/toolkit/style.hpp"

namespace lmr::tui {

// The tag in upper case, bold, in the tag's colour, cut to `columns`.
Line capability_type_line(std::string_view tag, std::size_t columns);
// "PAUSED" in yellow for a disabled task, else its status in upper case, cut
// to `columns`: only what shows is cased.
Line sync_status_line(const records::SyncTaskStatus& status, std::size_t columns);

}  // namespace lmr::tui
