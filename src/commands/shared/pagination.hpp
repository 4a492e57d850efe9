// The paging options of the cursor-paginated list commands: --page-size
// and --cursor. Each host command adds them after its identifying arguments
// and reads them back in the same place.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "cli/matches.hpp"

namespace lmr::commands {

struct PaginationArgs {
    // Results per page: 1 to 100, 100 when not given.
    std::uint64_t page_size = 100;
    // The cursor from an earlier reply, passed on unchanged.
    std::optional<std::string> cursor{};

    bool operator==(const PaginationArgs&) const = default;
};

inline constexpr std::uint64_t kMaxPageSize = 100;

// Adds --page-size and --cursor, and sets the host's about text to the
// group's description (every host then sets its own).
void add_pagination_args(cli::Command& command);

PaginationArgs read_pagination_args(const cli::Matches& matches);

// The value parser of --page-size: an unsigned decimal number (an optional
// "+", then digits) from 1 to 100.
std::expected<std::uint64_t, std::string> parse_page_size_arg(std::string_view text);

}  // namespace lmr::commands
