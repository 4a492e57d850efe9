// The strict date and time parser of the import: strftime-style formats and
// RFC 3339. Unlike the C library's strptime it skips no white space, consumes
// the whole text, checks the day against the month and the leap year and
// never rolls an impossible date over into the next month.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

namespace lmr::commands::tabrix::import {

enum class DateTimeFault : std::uint8_t {
    OutOfRange,    // a field beyond its range (month 13, minute 60, year 10000)
    Impossible,    // fields that no date or time satisfies (February 30, a wrong weekday)
    NotEnough,     // fields missing for a whole date or a whole date and time
    Invalid,       // a byte where the format wants something else
    TooShort,      // the text ends before the format does
    TooLong,       // text left over after the format
    BadFormat,     // a format directive this parser does not know
};

std::string_view fault_text(DateTimeFault fault);

// A day of the proleptic Gregorian calendar, year 0 to 9999.
struct CivilDate {
    int year = 1970;
    unsigned month = 1;
    unsigned day = 1;
};

// A date and time of day; `second` may be 60 (a leap second).
struct LocalDateTime {
    CivilDate date;
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
    std::uint32_t nanosecond = 0;
};

// What a text gave for each field; resolving checks they form one date.
struct DateTimeFields {
    std::optional<int> year;
    std::optional<int> century;        // %C
    std::optional<int> year_of_century;  // %y
    std::optional<unsigned> month;
    std::optional<unsigned> day;
    std::optional<unsigned> ordinal;  // day of the year, %j
    std::optional<unsigned> weekday;  // 0 = Sunday
    std::optional<unsigned> hour;
    std::optional<unsigned> hour12;
    std::optional<bool> pm;
    std::optional<unsigned> minute;
    std::optional<unsigned> second;
    std::optional<std::uint32_t> nanosecond;
    std::optional<int> offset_seconds;    // east of UTC
    std::optional<std::int64_t> epoch_seconds;  // %s
};

using FieldsResult = std::expected<DateTimeFields, DateTimeFault>;

// The fields of `text` read by `format` (strftime directives: %Y %C %y %m %b
// %h %B %d %e %j %a %A %u %w %H %k %I %l %p %P %M %S %f %.f %.3f %.6f %.9f
// %3f %6f %9f %z %:z %s %F %D %T %R %n %t %%; the padding flags - _ 0 are
// accepted and change nothing).
FieldsResult parse_with_format(std::string_view text, std::string_view format);

// An RFC 3339 date-time: date, T, t or a space, time with seconds, optional
// fraction, then Z, z or ±HH:MM.
FieldsResult parse_rfc3339(std::string_view text);

std::expected<CivilDate, DateTimeFault> resolve_date(const DateTimeFields& fields);
std::expected<LocalDateTime, DateTimeFault> resolve_date_time(const DateTimeFields& fields);

// Days since 1970-01-01 and back.
std::int64_t days_from_civil(const CivilDate& date);
CivilDate civil_from_days(std::int64_t days);
bool is_leap_year(int year);
unsigned days_in_month(int year, unsigned month);

}  // namespace lmr::commands::tabrix::import
