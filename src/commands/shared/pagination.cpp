#include "commands/shared/pagination.hpp"

#include <charconv>

namespace lmr::commands {

void add_pagination_args(cli::Command& command) {
    command.add_arg(cli::Arg::option("page_size")
                        .help("Number of results to return per page")
                        .default_value("100")
                        .parse_with(parse_page_size_arg));
    command.add_arg(cli::Arg::option("cursor").help("Cursor to resume pagination from"));
    command.set_about("Shared CLI arguments for cursor-paginated list commands");
}

PaginationArgs read_pagination_args(const cli::Matches& matches) {
    return {.page_size = matches.required<std::uint64_t>("page_size"), .cursor = matches.text("cursor")};
}

std::expected<std::uint64_t, std::string> parse_page_size_arg(std::string_view text) {
    std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars alone would take a "-" sign or stop before trailing junk.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9' || ec != std::errc() ||
        end != digits.data() + digits.size()) {
        return std::unexpected("page size must be a positive integer");
    }
    if (value < 1 || value > kMaxPageSize) return std::unexpected("page size must be between 1 and " + std::to_string(kMaxPageSize));
    return value;
}

}  // namespace lmr::commands
