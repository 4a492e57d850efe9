/*
 * Parses the --page-size value in two stages, first its form as a whole number, then its range,
 * each with its own message.
 */
#include "commands/shared/pagination.hpp"

#include <charconv>

namespace lmr::commands {

std::expected<std::uint64_t, std::string> parse_page_size_arg(std::string_view text) {
    // Drops one "+" at most: "+25" gives 25, while "++5" leaves "+5" and fails the first-digit
    // test.
    std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars alone would take a "-" sign or stop before trailing junk.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9' || ec != std::errc() ||
        end != digits.data() + digits.size()) {
        // Also the answer for a number too large for 64 bits, which from_chars reports through
        // `ec`.
        return std::unexpected("page size must be a positive integer");
    }
    // Refuses 0 and 101; 1 and 100 pass.
    if (value < 1 || value > kMaxPageSize) return std::unexpected("page size must be between 1 and " + std::to_string(kMaxPageSize));
    return value;
}

}  // namespace lmr::commands
