// Date and timestamp cells in the one form the service stores: dates as
// YYYY-MM-DD, timestamps converted to UTC and written with "+00:00".
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "commands/tabrix/rows/import/datetime_parse.hpp"

namespace lmr::commands::tabrix::import {

// The date of `text` read with `format` (else %Y-%m-%d), or the reason it is
// refused ("invalid date: …").
std::expected<std::string, std::string> normalize_date_cell(std::string_view text, const std::optional<std::string>& format);

// The instant of `text` in UTC: RFC 3339 without a format; with one, the
// text's own offset when the format reads one, else the time taken as UTC.
// Refusals read "invalid RFC 3339 timestamp: …" or "invalid timestamp: …".
std::expected<std::string, std::string> normalize_timestamp_cell(std::string_view text, const std::optional<std::string>& format);

// The same, appended to `out` (left as it was on a refusal): a row's cells
// are converted into buffers that are reused from row to row.
std::expected<void, std::string> append_date_cell(std::string& out, std::string_view text, const std::optional<std::string>& format);
std::expected<void, std::string> append_timestamp_cell(std::string& out, std::string_view text, const std::optional<std::string>& format);

// YYYY-MM-DDTHH:MM:SS, a fraction of 3, 6 or 9 digits when the sub-second
// part is not zero, then "+00:00"; a leap second is second 60.
std::string write_utc_timestamp(const LocalDateTime& utc);
void append_utc_timestamp(std::string& out, const LocalDateTime& utc);

}  // namespace lmr::commands::tabrix::import
