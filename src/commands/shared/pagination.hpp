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

namespace lmr::commands {

struct PaginationArgs {
    // Results per page: 1 to 100, 100 when not given.
    std::uint64_t page_size = 100;
    // The cursor from an earlier reply, passed on unchanged.
    std::optional<std::string> cursor{};

    bool operator==(const PaginationArgs&) const = default;
};

inline constexpr std::uint64_t kMaxPageSize = 100;

// The about text a host of the paging options starts with (every host then
// sets its own).
inline constexpr char kPaginationAbout[] = "Shared CLI arguments for cursor-paginated list commands";

// The value parser of --page-size: an unsigned decimal number (an optional
// "+", then digits) from 1 to 100.
std::expected<std::uint64_t, std::string> parse_page_size_arg(std::string_view text);

// Adds --page-size and --cursor bound to the host record's fields, and sets
// the host's about text to the group's description.
template <class Record>
void add_pagination_args(cli::Command& command, std::uint64_t Record::*page_size, std::optional<std::string> Record::*cursor) {
    command.add_arg(cli::Arg::option("page_size")
                        .help("Number of results to return per page")
                        .default_value("100")
                        .parse_with(parse_page_size_arg)
                        .bind(page_size));
    command.add_arg(cli::Arg::option("cursor").help("Cursor to resume pagination from").bind(cursor));
    command.set_about(kPaginationAbout);
}

}  // namespace lmr::commands
