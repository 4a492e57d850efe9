/*
 * Turns the text of one cell into the stored form of a date or a UTC timestamp, appended to the
 * caller's string. Without a format, text in the plain shape takes a short path that checks and
 * writes it directly. Other text is parsed into fields, resolved to a calendar date and time,
 * shifted by its offset and then written. The short paths give no reason when they refuse, so the
 * general reading runs after them and supplies the fault. Appending is the last step of each path,
 * which leaves the string untouched on a refusal.
 */
#include "commands/tabrix/rows/import/datetime_cells.hpp"

#include <cstdint>

namespace lmr::commands::tabrix::import {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// `value` in exactly `width` decimal digits, zero-padded (it always fits).
char* put_digits(char* out, std::uint32_t value, int width) {
    // Digits come out last to first, so the places left over fill with zeros: 7 in width 2 becomes
    // 07.
    for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
    return out + width;
}

char* put_date(char* out, const CivilDate& date) {
    out = put_digits(out, static_cast<std::uint32_t>(date.year), 4);
    *out++ = '-';
    out = put_digits(out, date.month, 2);
    *out++ = '-';
    return put_digits(out, date.day, 2);
}

// The same instant in UTC. A leap second stays second 60 of its minute.
std::expected<LocalDateTime, DateTimeFault> to_utc(const LocalDateTime& local, int offset_seconds) {
    // A leap second is counted as 59 and put back at the end, since counting 60 would carry into
    // the next minute. Offsets are whole minutes, so the second survives the shift: 23:59:60 at
    // +01:00 becomes 22:59:60.
    bool leap = local.second == 60;
    std::int64_t seconds = days_from_civil(local.date) * kSecondsPerDay + local.hour * 3600 + local.minute * 60 +
                           (leap ? 59 : local.second) - offset_seconds;
    // Division rounds toward zero, so a negative remainder takes off one more day.
    // 1970-01-01T00:30:00+01:00 is -1800 seconds, hence day -1 and 84600 seconds into it: 23:30 on
    // 1969-12-31.
    std::int64_t days = seconds / kSecondsPerDay - (seconds % kSecondsPerDay < 0 ? 1 : 0);
    std::int64_t in_day = seconds - days * kSecondsPerDay;
    LocalDateTime utc;
    utc.date = civil_from_days(days);
    // The shift can leave the four-digit years that put_date writes: midnight of 0000-01-01 at
    // +01:00 falls in year -1.
    if (utc.date.year < 0 || utc.date.year > 9999) return std::unexpected(DateTimeFault::OutOfRange);
    utc.hour = static_cast<unsigned>(in_day / 3600);
    utc.minute = static_cast<unsigned>(in_day / 60 % 60);
    utc.second = leap ? 60 : static_cast<unsigned>(in_day % 60);
    utc.nanosecond = local.nanosecond;
    return utc;
}

std::expected<void, DateTimeFault> append_instant(std::string& out, const FieldsResult& fields) {
    if (!fields) return std::unexpected(fields.error());
    auto local = resolve_date_time(*fields);
    if (!local) return std::unexpected(local.error());
    auto utc = to_utc(*local, fields->offset_seconds.value_or(0));
    if (!utc) return std::unexpected(utc.error());
    append_utc_timestamp(out, *utc);
    return {};
}

// The fields of an RFC 3339 text as one date and time: what resolving them
// comes to when they hold nothing but year to fraction and an offset.
std::expected<void, DateTimeFault> append_rfc3339_instant(std::string& out, const FieldsResult& fields) {
    if (!fields) return std::unexpected(fields.error());
    LocalDateTime local;
    // On success parse_rfc3339 has set year to second and the offset, so they are dereferenced
    // untested; the fraction may be absent.
    local.date = CivilDate{*fields->year, *fields->month, *fields->day};
    // The parser limits the day to 31 whatever the month, so 2023-02-30 gets this far and is
    // refused here.
    if (local.date.day > days_in_month(local.date.year, local.date.month)) return std::unexpected(DateTimeFault::Impossible);
    local.hour = *fields->hour;
    local.minute = *fields->minute;
    local.second = *fields->second;
    local.nanosecond = fields->nanosecond.value_or(0);
    auto utc = to_utc(local, *fields->offset_seconds);
    if (!utc) return std::unexpected(utc.error());
    append_utc_timestamp(out, *utc);
    return {};
}

// An RFC 3339 timestamp in its usual form (YYYY-MM-DD, T, t or a space,
// HH:MM:SS, a fraction or none, then Z, z or ±HH:MM) with every field in
// range, read and written at once. False, with nothing written, for any
// other text: the general reading then gives the reason.
bool append_plain_rfc3339(std::string& out, std::string_view t) {
    // Nineteen characters of date and time plus at least one for the zone, which also keeps the
    // fixed positions read below inside the text.
    if (t.size() < 20) return false;
    auto two = [&](std::size_t i) -> int {
        unsigned a = static_cast<unsigned char>(t[i]) - '0', b = static_cast<unsigned char>(t[i + 1]) - '0';
        return a < 10 && b < 10 ? static_cast<int>(a * 10 + b) : -1;
    };
    const int century = two(0), year_in = two(2), month = two(5), day = two(8), hour = two(11), minute = two(14), second = two(17);
    if (century < 0 || year_in < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return false;
    if (t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != 't' && t[10] != ' ') || t[13] != ':' || t[16] != ':') return false;
    std::size_t i = 19;
    std::uint32_t nanos = 0;
    if (t[i] == '.') {
        std::size_t digits = 0;
        for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++digits) {
            // Digits past the ninth are counted but not kept, so the fraction is cut rather than
            // rounded and fits 32 bits.
            if (digits < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(t[i] - '0');
        }
        if (digits == 0) return false;
        // Scales a short fraction to nanoseconds: .5 leaves 5 after one digit, and eight more
        // rounds make it 500000000.
        for (; digits < 9; ++digits) nanos *= 10;
    }
    int offset = 0;
    if (i + 1 == t.size() && (t[i] == 'Z' || t[i] == 'z')) {
        offset = 0;
    } else if (i + 6 == t.size() && (t[i] == '+' || t[i] == '-') && t[i + 3] == ':') {
        const int hours = two(i + 1), minutes = two(i + 4);
        if (hours < 0 || minutes < 0 || hours > 23 || minutes > 59) return false;
        offset = (t[i] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
    } else {
        return false;
    }
    const int year = century * 100 + year_in;
    if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > days_in_month(year, static_cast<unsigned>(month))) return false;
    if (hour > 23 || minute > 59 || second > 60) return false;
    // An offset moves the time by less than a day, so the date moves by at
    // most one day either way: stepped here rather than through day counts.
    // A leap second stays second 60 of its minute.
    const bool leap = second == 60;
    // With offsets of at most 23:59 either way this lies between -86340 and 172739, so one step of
    // a day brings it into range.
    std::int64_t in_day = hour * 3600 + minute * 60 + (leap ? 59 : second) - offset;
    LocalDateTime utc;
    utc.date = CivilDate{year, static_cast<unsigned>(month), static_cast<unsigned>(day)};
    if (in_day < 0) {
        in_day += kSecondsPerDay;
        // Borrows a day: 2024-03-01T00:30:00+01:00 gives -1800, then 84600; day 0 of March turns
        // into 29 February, at 23:30:00.
        if (--utc.date.day == 0) {
            if (--utc.date.month == 0) {
                utc.date.month = 12;
                // The general reading meets the same year limit in to_utc and reports it as out of
                // range.
                if (--utc.date.year < 0) return false;
            }
            utc.date.day = days_in_month(utc.date.year, utc.date.month);
        }
    } else if (in_day >= kSecondsPerDay) {
        in_day -= kSecondsPerDay;
        // Carries a day through month and year ends: 2023-12-31T23:30:00-01:00 becomes
        // 2024-01-01T00:30:00.
        if (++utc.date.day > days_in_month(utc.date.year, utc.date.month)) {
            utc.date.day = 1;
            if (++utc.date.month > 12) {
                utc.date.month = 1;
                if (++utc.date.year > 9999) return false;
            }
        }
    }
    utc.hour = static_cast<unsigned>(in_day / 3600);
    utc.minute = static_cast<unsigned>(in_day / 60 % 60);
    utc.second = leap ? 60 : static_cast<unsigned>(in_day % 60);
    utc.nanosecond = nanos;
    append_utc_timestamp(out, utc);
    return true;
}

// A date written YYYY-MM-DD, the default format's own form, when it is one:
// read without going through the format.
bool is_plain_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    unsigned digits[8];
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 4 || i == 7) continue;
        if (text[i] < '0' || text[i] > '9') return false;
        digits[n++] = static_cast<unsigned>(text[i] - '0');
    }
    int year = static_cast<int>(digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3]);
    unsigned month = digits[4] * 10 + digits[5];
    unsigned day = digits[6] * 10 + digits[7];
    // The month must be tested before days_in_month, which indexes a table with it.
    return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

template <class T>
std::expected<T, std::string> refused(std::string_view prefix, DateTimeFault fault) {
    return std::unexpected(std::string(prefix) + std::string(fault_text(fault)));
}

}  // namespace

void append_utc_timestamp(std::string& out, const LocalDateTime& utc) {
    // The longest text is 35 bytes: 10 of date, T, 8 of time, a dot with 9 digits, 6 of offset.
    // This relies on a four-digit year and nanoseconds below one billion.
    char text[40];
    char* p = put_date(text, utc.date);
    *p++ = 'T';
    p = put_digits(p, utc.hour, 2);
    *p++ = ':';
    p = put_digits(p, utc.minute, 2);
    *p++ = ':';
    p = put_digits(p, utc.second, 2);
    std::uint32_t nanos = utc.nanosecond;
    if (nanos != 0) {
        *p++ = '.';
        // Picks the shortest of three widths that loses nothing: 500000000 is written .500 and
        // 120000 is written .000120.
        if (nanos % 1000000 == 0) {
            p = put_digits(p, nanos / 1000000, 3);
        } else if (nanos % 1000 == 0) {
            p = put_digits(p, nanos / 1000, 6);
        } else {
            p = put_digits(p, nanos, 9);
        }
    }
    for (char c : std::string_view("+00:00")) *p++ = c;
    out.append(text, static_cast<std::size_t>(p - text));
}

std::string write_utc_timestamp(const LocalDateTime& utc) {
    std::string out;
    append_utc_timestamp(out, utc);
    return out;
}

std::expected<void, std::string> append_date_cell(std::string& out, std::string_view text, const std::optional<std::string>& format) {
    if (!format && is_plain_date(text)) {
        out += text;
        return {};
    }
    // Numbers may be shorter here than in the plain form, so 2024-1-5 is accepted and written as
    // 2024-01-05.
    auto fields = parse_with_format(text, format ? std::string_view(*format) : std::string_view("%Y-%m-%d"));
    std::expected<CivilDate, DateTimeFault> date = fields ? resolve_date(*fields) : std::unexpected(fields.error());
    if (!date) return refused<void>("invalid date: ", date.error());
    char written[10];
    put_date(written, *date);
    out.append(written, sizeof written);
    return {};
}

std::expected<void, std::string> append_timestamp_cell(std::string& out, std::string_view text, const std::optional<std::string>& format) {
    if (!format) {
        // A false return has written nothing, so the second reading starts from the same buffer.
        if (append_plain_rfc3339(out, text)) return {};
        auto done = append_rfc3339_instant(out, parse_rfc3339(text));
        if (!done) return refused<void>("invalid RFC 3339 timestamp: ", done.error());
        return {};
    }
    auto done = append_instant(out, parse_with_format(text, *format));
    if (!done) return refused<void>("invalid timestamp: ", done.error());
    return {};
}

std::expected<std::string, std::string> normalize_date_cell(std::string_view text, const std::optional<std::string>& format) {
    std::string out;
    if (auto done = append_date_cell(out, text, format); !done) return std::unexpected(std::move(done.error()));
    return out;
}

std::expected<std::string, std::string> normalize_timestamp_cell(std::string_view text, const std::optional<std::string>& format) {
    std::string out;
    if (auto done = append_timestamp_cell(out, text, format); !done) return std::unexpected(std::move(done.error()));
    return out;
}

}  // namespace lmr::commands::tabrix::import
