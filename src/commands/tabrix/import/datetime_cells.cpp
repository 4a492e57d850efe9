/*
 * Rewrites date and timestamp cells into one fixed text form. A cell's text is parsed into fields,
 * the fields are resolved to a calendar date or local time, timestamps are shifted to UTC, and the
 * result is written digit by digit. Each step can refuse with a fault, which the two normalize
 * functions turn into a message.
 */
#include "commands/tabrix/import/datetime_cells.hpp"

#include <cstdint>

namespace lmr::commands::tabrix::import {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// `value` in exactly `width` decimal digits, zero-padded (it always fits).
void append_digits(std::string& out, std::uint32_t value, int width) {
    char digits[9];
    // Filled from the right, so unused places on the left become zeros: 7 in width 2 gives 07.
    for (int i = width - 1; i >= 0; --i, value /= 10) digits[i] = static_cast<char>('0' + value % 10);
    out.append(digits, static_cast<std::size_t>(width));
}

void append_date(std::string& out, const CivilDate& date) {
    append_digits(out, static_cast<std::uint32_t>(date.year), 4);
    out.push_back('-');
    append_digits(out, date.month, 2);
    out.push_back('-');
    append_digits(out, date.day, 2);
}

std::string write_date(const CivilDate& date) {
    std::string out;
    append_date(out, date);
    return out;
}

// The same instant in UTC. A leap second stays second 60 of its minute.
std::expected<LocalDateTime, DateTimeFault> to_utc(const LocalDateTime& local, int offset_seconds) {
    // A leap second is reckoned as second 59 and set back to 60 afterwards; counted as 60 it would
    // roll over into the next minute.
    bool leap = local.second == 60;
    std::int64_t seconds = days_from_civil(local.date) * kSecondsPerDay + local.hour * 3600 + local.minute * 60 +
                           (leap ? 59 : local.second) - offset_seconds;
    // Division truncates toward zero, so a negative remainder needs one day less: -1 second gives
    // day -1 and 86399 seconds into it.
    std::int64_t days = seconds / kSecondsPerDay - (seconds % kSecondsPerDay < 0 ? 1 : 0);
    std::int64_t in_day = seconds - days * kSecondsPerDay;
    LocalDateTime utc;
    utc.date = civil_from_days(days);
    // The shift can leave the four-digit years: 9999-12-31T23:30 at offset -01:00 falls in year
    // 10000.
    if (utc.date.year < 0 || utc.date.year > 9999) return std::unexpected(DateTimeFault::OutOfRange);
    utc.hour = static_cast<unsigned>(in_day / 3600);
    utc.minute = static_cast<unsigned>(in_day / 60 % 60);
    utc.second = leap ? 60 : static_cast<unsigned>(in_day % 60);
    utc.nanosecond = local.nanosecond;
    return utc;
}

std::expected<std::string, DateTimeFault> instant_text(const FieldsResult& fields) {
    if (!fields) return std::unexpected(fields.error());
    auto local = resolve_date_time(*fields);
    if (!local) return std::unexpected(local.error());
    // Fields without an offset count as UTC already, so the shift is 0.
    auto utc = to_utc(*local, fields->offset_seconds.value_or(0));
    if (!utc) return std::unexpected(utc.error());
    return write_utc_timestamp(*utc);
}

}  // namespace

std::string write_utc_timestamp(const LocalDateTime& utc) {
    std::string out;
    // The longest result: 19 characters of date and time, 10 of fraction and 6 of offset.
    out.reserve(35);
    append_date(out, utc.date);
    out.push_back('T');
    append_digits(out, utc.hour, 2);
    out.push_back(':');
    append_digits(out, utc.minute, 2);
    out.push_back(':');
    append_digits(out, utc.second, 2);
    std::uint32_t nanos = utc.nanosecond;
    if (nanos != 0) {
        out.push_back('.');
        // The shortest of the three widths that loses nothing is taken: 120000000 gives .120,
        // while 1500 needs all nine digits, .000001500.
        if (nanos % 1000000 == 0) {
            append_digits(out, nanos / 1000000, 3);
        } else if (nanos % 1000 == 0) {
            append_digits(out, nanos / 1000, 6);
        } else {
            append_digits(out, nanos, 9);
        }
    }
    out += "+00:00";
    return out;
}

std::expected<std::string, std::string> normalize_date_cell(std::string_view text, const std::optional<std::string>& format) {
    auto fields = parse_with_format(text, format ? std::string_view(*format) : std::string_view("%Y-%m-%d"));
    // Text that does not match the format and fields that form no real date are both reported
    // under the same prefix.
    std::expected<CivilDate, DateTimeFault> date = fields ? resolve_date(*fields) : std::unexpected(fields.error());
    if (!date) return std::unexpected("invalid date: " + std::string(fault_text(date.error())));
    return write_date(*date);
}

std::expected<std::string, std::string> normalize_timestamp_cell(std::string_view text, const std::optional<std::string>& format) {
    if (!format) {
        auto out = instant_text(parse_rfc3339(text));
        if (!out) return std::unexpected("invalid RFC 3339 timestamp: " + std::string(fault_text(out.error())));
        return std::move(*out);
    }
    auto out = instant_text(parse_with_format(text, *format));
    if (!out) return std::unexpected("invalid timestamp: " + std::string(fault_text(out.error())));
    return std::move(*out);
}

}  // namespace lmr::commands::tabrix::import
