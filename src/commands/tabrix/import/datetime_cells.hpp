// Date and timestamp cells in the one form the service stores: dates as
// YYYY-MM-DD, timestamps converted to UTC and written with "+00:00".
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "commands/tabrix/import/datetime_parse.hpp"

namespace lmr::commands::tabrix::import {

// The date of `text` read with `format` (else %Y-%m-%d), or the reason it is
// refused ("invalid date: …").
std::expected<std::string, std::string> normalize_date_cell(std::string_view text, const std::optional<std::string>& format);

// The instant of `text` in UTC: RFC 3339 without a format; with one, the
// text's own offset when the format reads one, else the time taken as UTC.
// Refusals read "invalid RFC 3339 timestamp: …" or "invalid timestamp: …".
std::expected<std::string, std::string> normalize_timestamp_cell(std::string_view text, const std::optional<std::string>& format);

// YYYY-MM-DDTHH:MM:SS, a fraction of 3, 6 or 9 digits when the sub-second
// part is not zero, then "+00:00"; a leap second is second 60.
std::string write_utc_timestamp(const LocalDateTime& utc);

}  // namespace lmr::commands::tabrix::import
