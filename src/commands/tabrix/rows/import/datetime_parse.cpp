/*
 * Reads date and time text, either by a percent-style format or in the fixed RFC 3339 shape, and
 * works out the calendar date and time it means. A scanner walks the text once while each item
 * read is stored as an optional field, with its range checked and repeats required to agree. Only
 * afterwards do the resolve functions combine the fields, pick the ones that decide the date and
 * time, and test others against the result. The day-number conversions serve that step and the
 * shift to UTC. The first fault met ends the work and is handed back as a value.
 */
#include "commands/tabrix/rows/import/datetime_parse.hpp"

#include <array>
#include <cstddef>

namespace lmr::commands::tabrix::import {

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"january", "february", "march",     "april",   "may",      "june",
                                                      "july",    "august",   "september", "october", "november", "december"};
// Sunday comes first so that the index is the weekday number used by %w and by the check in
// resolve_date.
constexpr std::array<std::string_view, 7> kWeekdays = {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};

constexpr int kMaxYear = 9999;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Sets a field once; the same field given twice must agree.
template <class T>
std::optional<DateTimeFault> set(std::optional<T>& field, T value) {
    if (field && *field != value) return DateTimeFault::Impossible;
    field = value;
    return std::nullopt;
}

template <class T>
std::optional<DateTimeFault> set_in_range(std::optional<T>& field, std::int64_t value, std::int64_t min, std::int64_t max) {
    if (value < min || value > max) return DateTimeFault::OutOfRange;
    return set(field, static_cast<T>(value));
}

// A cursor that only moves forward over the text. peek and bump test nothing themselves, so at_end
// must be false before either; stepping past the size would also break at_end, which compares for
// equality. A failed read may leave the cursor partway, as offset does after its sign, so a fault
// has to end the parse.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ == text_.size(); }
    char peek() const { return text_[pos_]; }
    void bump() { ++pos_; }

    // 1 to `max_digits` digits.
    std::expected<std::int64_t, DateTimeFault> number(std::size_t max_digits) {
        if (at_end()) return std::unexpected(DateTimeFault::TooShort);
        if (!is_digit(peek())) return std::unexpected(DateTimeFault::Invalid);
        std::int64_t value = 0;
        std::size_t n = 0;
        // Stops at the limit even when more digits follow, which lets %Y%m%d split 20240102 into
        // 2024, 01 and 02. The largest limit passed here is 12 digits, well within 64 bits.
        while (n < max_digits && !at_end() && is_digit(peek())) {
            value = value * 10 + (peek() - '0');
            bump();
            ++n;
        }
        return value;
    }

    // A run of digits as nanoseconds: the first nine digits count, the rest
    // must still be digits. `exact` digits when given.
    std::expected<std::uint32_t, DateTimeFault> fraction(std::optional<std::size_t> exact) {
        if (at_end()) return std::unexpected(DateTimeFault::TooShort);
        if (!is_digit(peek())) return std::unexpected(DateTimeFault::Invalid);
        std::uint32_t nanos = 0;
        std::size_t n = 0;
        while (!at_end() && is_digit(peek()) && (!exact || n < *exact)) {
            // Digits past the ninth are consumed without effect, so the value is cut, not rounded,
            // and stays below one billion.
            if (n < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(peek() - '0');
            bump();
            ++n;
        }
        // Too few digits is a fault; extra ones stay in the text for the next format item.
        if (exact && n < *exact) return std::unexpected(at_end() ? DateTimeFault::TooShort : DateTimeFault::Invalid);
        for (std::size_t i = n; i < 9; ++i) nanos *= 10;
        return nanos;
    }

    // One of `names` (full or first three letters), case-insensitive; the
    // longest that matches wins.
    template <std::size_t N>
    std::expected<unsigned, DateTimeFault> name(const std::array<std::string_view, N>& names) {
        if (at_end()) return std::unexpected(DateTimeFault::TooShort);
        // Full names go first: taking just the three letters of March would leave ch behind to
        // fail the next item.
        for (unsigned i = 0; i < N; ++i) {
            if (matches(names[i])) {
                pos_ += names[i].size();
                return i;
            }
        }
        for (unsigned i = 0; i < N; ++i) {
            if (matches(names[i].substr(0, 3))) {
                pos_ += 3;
                return i;
            }
        }
        return std::unexpected(text_.size() - pos_ < 3 ? DateTimeFault::TooShort : DateTimeFault::Invalid);
    }

    bool matches(std::string_view word) const {
        if (text_.size() - pos_ < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (lower(text_[pos_ + i]) != word[i]) return false;
        }
        return true;
    }

    std::optional<DateTimeFault> literal(char c) {
        if (at_end()) return DateTimeFault::TooShort;
        if (peek() != c) return DateTimeFault::Invalid;
        bump();
        return std::nullopt;
    }

    // ±HH:MM, or ±HHMM unless `colon_required`.
    std::expected<int, DateTimeFault> offset(bool colon_required) {
        if (at_end()) return std::unexpected(DateTimeFault::TooShort);
        char sign = peek();
        if (sign != '+' && sign != '-') return std::unexpected(DateTimeFault::Invalid);
        bump();
        auto two_digits = [&]() -> std::expected<int, DateTimeFault> {
            int v = 0;
            for (int i = 0; i < 2; ++i) {
                if (at_end()) return std::unexpected(DateTimeFault::TooShort);
                if (!is_digit(peek())) return std::unexpected(DateTimeFault::Invalid);
                v = v * 10 + (peek() - '0');
                bump();
            }
            return v;
        };
        auto hours = two_digits();
        if (!hours) return std::unexpected(hours.error());
        // A colon is consumed in both modes; just its absence depends on colon_required. Thus
        // +0530 passes for %z and fails for %:z.
        if (!at_end() && peek() == ':') {
            bump();
        } else if (colon_required) {
            return std::unexpected(at_end() ? DateTimeFault::TooShort : DateTimeFault::Invalid);
        }
        auto minutes = two_digits();
        if (!minutes) return std::unexpected(minutes.error());
        if (*hours > 23 || *minutes > 59) return std::unexpected(DateTimeFault::OutOfRange);
        // East of UTC is positive, so to_utc subtracts the result: -05:30 gives -(5 * 3600 + 30 *
        // 60) = -19800.
        int seconds = *hours * 3600 + *minutes * 60;
        return sign == '-' ? -seconds : seconds;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Declared ahead because it and run_format call each other: %F, %D, %T and %R run a short format
// of their own on the same scanner and fields. Those formats hold simple items, so the nesting
// stops there. On entry i is just past the percent sign, and on success just past the item.
std::optional<DateTimeFault> apply_directive(Scanner& s, std::string_view format, std::size_t& i, DateTimeFields& f);

// Reads `text` by the items of `format`, into `f`.
std::optional<DateTimeFault> run_format(Scanner& s, std::string_view format, DateTimeFields& f) {
    std::size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        // Literals, spaces included, match one character for one; %n and %t are what skip a run of
        // white space.
        if (c != '%') {
            if (auto fault = s.literal(c)) return fault;
            ++i;
            continue;
        }
        ++i;
        if (auto fault = apply_directive(s, format, i, f)) return fault;
    }
    return std::nullopt;
}

std::optional<DateTimeFault> apply_directive(Scanner& s, std::string_view format, std::size_t& i, DateTimeFields& f) {
    // One padding flag is accepted and has no effect, as the numeric items take fewer digits than
    // their maximum anyway.
    if (i < format.size() && (format[i] == '-' || format[i] == '_' || format[i] == '0')) ++i;
    if (i >= format.size()) return DateTimeFault::BadFormat;
    char d = format[i++];
    auto num = [&](std::size_t digits) { return s.number(digits); };
    auto with = [&](auto value, auto apply) -> std::optional<DateTimeFault> {
        if (!value) return value.error();
        return apply(*value);
    };
    // "%e", "%k", "%l": a one-digit value may be padded with a space.
    auto space_padded = [&]() {
        // At most one space is skipped, and then one or two digits must follow.
        if (!s.at_end() && s.peek() == ' ') s.bump();
        return num(2);
    };
    switch (d) {
        case 'Y': return with(num(4), [&](std::int64_t v) { return set_in_range(f.year, v, 0, kMaxYear); });
        case 'C': return with(num(2), [&](std::int64_t v) { return set_in_range(f.century, v, 0, 99); });
        case 'y': return with(num(2), [&](std::int64_t v) { return set_in_range(f.year_of_century, v, 0, 99); });
        case 'm': return with(num(2), [&](std::int64_t v) { return set_in_range(f.month, v, 1, 12); });
        case 'b':
        case 'h':
        case 'B': return with(s.name(kMonths), [&](unsigned v) { return set(f.month, v + 1); });
        case 'd': return with(num(2), [&](std::int64_t v) { return set_in_range(f.day, v, 1, 31); });
        case 'e': return with(space_padded(), [&](std::int64_t v) { return set_in_range(f.day, v, 1, 31); });
        case 'j': return with(num(3), [&](std::int64_t v) { return set_in_range(f.ordinal, v, 1, 366); });
        case 'a':
        case 'A': return with(s.name(kWeekdays), [&](unsigned v) { return set(f.weekday, v); });
        case 'u':
            // 1 = Monday … 7 = Sunday.
            return with(num(1), [&](std::int64_t v) -> std::optional<DateTimeFault> {
                // The range comes before the remainder: 0 and 7 both leave 0, but only 7 means
                // Sunday in this item.
                if (v < 1 || v > 7) return DateTimeFault::OutOfRange;
                return set(f.weekday, static_cast<unsigned>(v % 7));
            });
        case 'w': return with(num(1), [&](std::int64_t v) { return set_in_range(f.weekday, v, 0, 6); });
        case 'H': return with(num(2), [&](std::int64_t v) { return set_in_range(f.hour, v, 0, 23); });
        case 'k': return with(space_padded(), [&](std::int64_t v) { return set_in_range(f.hour, v, 0, 23); });
        case 'I': return with(num(2), [&](std::int64_t v) { return set_in_range(f.hour12, v, 1, 12); });
        case 'l': return with(space_padded(), [&](std::int64_t v) { return set_in_range(f.hour12, v, 1, 12); });
        case 'p':
        case 'P': {
            if (s.matches("am")) {
                s.bump(), s.bump();
                return set(f.pm, false);
            }
            if (s.matches("pm")) {
                s.bump(), s.bump();
                return set(f.pm, true);
            }
            return s.at_end() ? DateTimeFault::TooShort : DateTimeFault::Invalid;
        }
        case 'M': return with(num(2), [&](std::int64_t v) { return set_in_range(f.minute, v, 0, 59); });
        case 'S': return with(num(2), [&](std::int64_t v) { return set_in_range(f.second, v, 0, 60); });
        case 'f': return with(s.fraction(std::nullopt), [&](std::uint32_t v) { return set(f.nanosecond, v); });
        case '3':
        case '6':
        case '9': {
            if (i >= format.size() || format[i] != 'f') return DateTimeFault::BadFormat;
            ++i;
            return with(s.fraction(static_cast<std::size_t>(d - '0')), [&](std::uint32_t v) { return set(f.nanosecond, v); });
        }
        case '.': {
            // "%.f" and "%.3f" etc.: a fraction after a dot, when there is one.
            std::optional<std::size_t> exact;
            if (i < format.size() && (format[i] == '3' || format[i] == '6' || format[i] == '9')) exact = static_cast<std::size_t>(format[i++] - '0');
            if (i >= format.size() || format[i] != 'f') return DateTimeFault::BadFormat;
            ++i;
            // A missing dot is a success that leaves nanosecond unset; once the dot is there,
            // digits must follow.
            if (s.at_end() || s.peek() != '.') return std::nullopt;
            s.bump();
            return with(s.fraction(exact), [&](std::uint32_t v) { return set(f.nanosecond, v); });
        }
        case 'z': return with(s.offset(false), [&](int v) { return set(f.offset_seconds, v); });
        case ':': {
            if (i >= format.size() || format[i] != 'z') return DateTimeFault::BadFormat;
            ++i;
            return with(s.offset(true), [&](int v) { return set(f.offset_seconds, v); });
        }
        case 's': {
            // The sign is handled here because number reads digits only. Twelve digits reach far
            // past year 9999, which resolve_date refuses as out of range.
            bool negative = !s.at_end() && s.peek() == '-';
            if (negative) s.bump();
            return with(num(12), [&](std::int64_t v) { return set(f.epoch_seconds, negative ? -v : v); });
        }
        case 'F': return run_format(s, "%Y-%m-%d", f);
        case 'D': return run_format(s, "%m/%d/%y", f);
        case 'T': return run_format(s, "%H:%M:%S", f);
        case 'R': return run_format(s, "%H:%M", f);
        case 'n':
        case 't':
            while (!s.at_end() && is_space(s.peek())) s.bump();
            return std::nullopt;
        case '%': return s.literal('%');
        // The format is not checked ahead of the text, so an unknown item is noticed when reading
        // gets to it, and text that fails earlier reports its own fault.
        default: return DateTimeFault::BadFormat;
    }
}

// The hour of the day from %H, or from %I with %p.
std::expected<unsigned, DateTimeFault> resolve_hour(const DateTimeFields& f) {
    std::optional<unsigned> from12;
    if (f.hour12) {
        if (!f.pm) {
            if (!f.hour) return std::unexpected(DateTimeFault::NotEnough);
        } else {
            // The remainder puts 12 am at 0 and 12 pm at 0 + 12 = 12; 3 pm gives 3 + 12 = 15.
            from12 = *f.hour12 % 12 + (*f.pm ? 12 : 0);
        }
    }
    if (f.hour) {
        if (from12 && *from12 != *f.hour) return std::unexpected(DateTimeFault::Impossible);
        // Beside a 24-hour value alone, am or pm still has to fit its half of the day: 9 with pm
        // is refused.
        if (f.pm && !f.hour12 && (*f.hour >= 12) != *f.pm) return std::unexpected(DateTimeFault::Impossible);
        return *f.hour;
    }
    if (from12) return *from12;
    return std::unexpected(DateTimeFault::NotEnough);
}

std::optional<DateTimeFault> check_against(const std::optional<unsigned>& given, unsigned actual) {
    if (given && *given != actual) return DateTimeFault::Impossible;
    return std::nullopt;
}

}  // namespace

std::string_view fault_text(DateTimeFault fault) {
    switch (fault) {
        case DateTimeFault::OutOfRange: return "input is out of range";
        case DateTimeFault::Impossible: return "no possible date and time matching input";
        case DateTimeFault::NotEnough: return "input is not enough for unique date and time";
        case DateTimeFault::Invalid: return "input contains invalid characters";
        case DateTimeFault::TooShort: return "premature end of input";
        case DateTimeFault::TooLong: return "trailing input";
        case DateTimeFault::BadFormat: return "bad or unsupported format string";
    }
    return "input contains invalid characters";
}

// 2000 and 2024 are leap years and 1900 is not; year 0 counts as one, in line with the day
// conversions below.
bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned days_in_month(int year, unsigned month) {
    static constexpr std::array<unsigned, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month indexes the table unchecked, so callers must have it in 1 to 12 first.
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// The civil-calendar conversions count in eras of 400 years.
std::int64_t days_from_civil(const CivilDate& date) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at its end.
    std::int64_t y = static_cast<std::int64_t>(date.year) - (date.month <= 2 ? 1 : 0);
    // Rounds down for years below zero, which keeps yoe in 0 to 399: y = -1 gives era -1 and yoe
    // 399.
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    auto yoe = static_cast<std::int64_t>(y - era * 400);
    std::int64_t m = date.month;
    // Days since 1 March. The factor 153 over 5 follows the pattern of 31 and 30 day months: April
    // counts as month 1, and (153 + 2) / 5 = 31 days come before it.
    std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 days separate 0000-03-01 from 1970-01-01. For 1970-01-01,
    // era 4 and doe 135080 give 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(std::int64_t days) {
    days += 719468;
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    std::int64_t doe = days - era * 146097;
    // Takes out the leap days before dividing by 365, or the last day of an era would spill over.
    // For doe 146096, (146096 - 100 + 4 - 1) / 365 is 399, while 146096 / 365 would be 400.
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the 153 over 5 formula. The count starts at March, so doy 306 gives mp 10, which is
    // January, and d = 306 - 306 + 1 = 1.
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    return CivilDate{static_cast<int>(y + (m <= 2 ? 1 : 0)), static_cast<unsigned>(m), static_cast<unsigned>(d)};
}

FieldsResult parse_with_format(std::string_view text, std::string_view format) {
    Scanner s(text);
    DateTimeFields f;
    if (auto fault = run_format(s, format, f)) return std::unexpected(*fault);
    // The format has to use up the whole text. Fields have been range-checked one by one so far,
    // so 30 February can still pass and is left to resolve_date.
    if (!s.at_end()) return std::unexpected(DateTimeFault::TooLong);
    return f;
}

FieldsResult parse_rfc3339(std::string_view text) {
    Scanner s(text);
    DateTimeFields f;
    // Takes exactly the given number of digits, where Scanner::number would accept fewer.
    auto fixed = [&](std::size_t digits) -> std::expected<std::int64_t, DateTimeFault> {
        std::int64_t v = 0;
        for (std::size_t n = 0; n < digits; ++n) {
            if (s.at_end()) return std::unexpected(DateTimeFault::TooShort);
            if (!is_digit(s.peek())) return std::unexpected(DateTimeFault::Invalid);
            v = v * 10 + (s.peek() - '0');
            s.bump();
        }
        return v;
    };
    struct Step {
        std::size_t digits;
        std::int64_t min, max;
        std::optional<unsigned> DateTimeFields::*field;
    };
    auto year = fixed(4);
    if (!year) return std::unexpected(year.error());
    f.year = static_cast<int>(*year);
    // The date, the separator and the time, each field with what follows it.
    static constexpr Step kSteps[] = {
        {2, 1, 12, &DateTimeFields::month}, {2, 1, 31, &DateTimeFields::day},   {2, 0, 23, &DateTimeFields::hour},
        {2, 0, 59, &DateTimeFields::minute}, {2, 0, 60, &DateTimeFields::second},
    };
    // Entry k is the separator in front of kSteps[k], so the two lists must keep the same order
    // and length. T stands for T, t or a space.
    static constexpr char kBefore[] = {'-', '-', 'T', ':', ':'};
    for (std::size_t k = 0; k < std::size(kSteps); ++k) {
        if (s.at_end()) return std::unexpected(DateTimeFault::TooShort);
        char c = s.peek();
        bool separator_ok = kBefore[k] == 'T' ? (c == 'T' || c == 't' || c == ' ') : c == kBefore[k];
        if (!separator_ok) return std::unexpected(DateTimeFault::Invalid);
        s.bump();
        auto v = fixed(kSteps[k].digits);
        if (!v) return std::unexpected(v.error());
        if (*v < kSteps[k].min || *v > kSteps[k].max) return std::unexpected(DateTimeFault::OutOfRange);
        f.*(kSteps[k].field) = static_cast<unsigned>(*v);
    }
    if (!s.at_end() && s.peek() == '.') {
        s.bump();
        auto nanos = s.fraction(std::nullopt);
        if (!nanos) return std::unexpected(nanos.error());
        f.nanosecond = *nanos;
    }
    // The zone is not optional. Success therefore implies an offset, which append_rfc3339_instant
    // relies on.
    if (s.at_end()) return std::unexpected(DateTimeFault::TooShort);
    if (s.peek() == 'Z' || s.peek() == 'z') {
        s.bump();
        f.offset_seconds = 0;
    } else {
        auto offset = s.offset(true);
        if (!offset) return std::unexpected(offset.error());
        f.offset_seconds = *offset;
    }
    if (!s.at_end()) return std::unexpected(DateTimeFault::TooLong);
    return f;
}

std::expected<CivilDate, DateTimeFault> resolve_date(const DateTimeFields& f) {
    std::optional<int> year = f.year;
    if (f.year_of_century) {
        // Without a century, two digits pivot at 70: 69 is 2069 and 70 is 1970. With %C, 19 and 85
        // make 1985. A year read by %Y must then agree.
        int century = f.century ? *f.century : (*f.year_of_century < 70 ? 20 : 19);
        if (auto fault = set(year, century * 100 + *f.year_of_century)) return std::unexpected(*fault);
    } else if (f.century && year && *year / 100 != *f.century) {
        return std::unexpected(DateTimeFault::Impossible);
    }
    std::optional<CivilDate> from_epoch;
    if (f.epoch_seconds) {
        // Rounds down so that times before 1970 land on the right day: -1 second divides to day 0,
        // and the negative remainder makes it day -1, 1969-12-31.
        std::int64_t days = *f.epoch_seconds / 86400 - (*f.epoch_seconds % 86400 < 0 ? 1 : 0);
        from_epoch = civil_from_days(days);
        if (from_epoch->year < 0 || from_epoch->year > kMaxYear) return std::unexpected(DateTimeFault::OutOfRange);
        if (auto fault = set(year, from_epoch->year)) return std::unexpected(*fault);
    }
    if (!year) return std::unexpected(DateTimeFault::NotEnough);

    CivilDate date{*year, 1, 1};
    // The first complete source decides the date: month with day, then day of the year, then the
    // epoch. Other fields present become checks against it.
    if (f.month && f.day) {
        if (*f.day > days_in_month(*year, *f.month)) return std::unexpected(DateTimeFault::Impossible);
        date.month = *f.month;
        date.day = *f.day;
    } else if (f.ordinal) {
        if (*f.ordinal > (is_leap_year(*year) ? 366u : 365u)) return std::unexpected(DateTimeFault::Impossible);
        // Day 60 is 59 days after 1 January: 29 February in 2024, 1 March in 2023.
        date = civil_from_days(days_from_civil(date) + *f.ordinal - 1);
        if (auto fault = check_against(f.month, date.month)) return std::unexpected(*fault);
        if (auto fault = check_against(f.day, date.day)) return std::unexpected(*fault);
    } else if (from_epoch) {
        date = *from_epoch;
        if (auto fault = check_against(f.month, date.month)) return std::unexpected(*fault);
        if (auto fault = check_against(f.day, date.day)) return std::unexpected(*fault);
    } else {
        return std::unexpected(DateTimeFault::NotEnough);
    }
    // Needed when month and day chose the date, as the ordinal has not been compared with them
    // yet.
    if (f.ordinal) {
        auto ordinal = static_cast<unsigned>(days_from_civil(date) - days_from_civil(CivilDate{date.year, 1, 1}) + 1);
        if (auto fault = check_against(f.ordinal, ordinal)) return std::unexpected(*fault);
    }
    if (from_epoch && (from_epoch->month != date.month || from_epoch->day != date.day)) return std::unexpected(DateTimeFault::Impossible);
    if (f.weekday) {
        // 1970-01-01 was a Thursday.
        std::int64_t days = days_from_civil(date);
        // The remainder may be as low as -6, so 7 is added; 4 is Thursday with Sunday as 0. Day 0
        // gives 11 % 7 = 4, and day -1 gives 10 % 7 = 3, a Wednesday.
        auto weekday = static_cast<unsigned>(((days % 7) + 7 + 4) % 7);
        if (*f.weekday != weekday) return std::unexpected(DateTimeFault::Impossible);
    }
    return date;
}

std::expected<LocalDateTime, DateTimeFault> resolve_date_time(const DateTimeFields& f) {
    auto date = resolve_date(f);
    if (!date) return std::unexpected(date.error());
    LocalDateTime out;
    out.date = *date;
    // With no hour or minute read, the epoch supplies the time of day as well as the date;
    // otherwise the clock fields supply it and the epoch is checked against them below.
    if (f.epoch_seconds && !f.hour && !f.hour12 && !f.minute) {
        // Adding a day turns a negative remainder positive: -1 gives 86399, which is 23:59:59.
        std::int64_t in_day = ((*f.epoch_seconds % 86400) + 86400) % 86400;
        out.hour = static_cast<unsigned>(in_day / 3600);
        out.minute = static_cast<unsigned>(in_day / 60 % 60);
        out.second = static_cast<unsigned>(in_day % 60);
        if (auto fault = check_against(f.second, out.second)) return std::unexpected(*fault);
        out.nanosecond = f.nanosecond.value_or(0);
        return out;
    }
    auto hour = resolve_hour(f);
    if (!hour) return std::unexpected(hour.error());
    // An hour alone is not enough, while missing seconds and fraction count as zero.
    if (!f.minute) return std::unexpected(DateTimeFault::NotEnough);
    out.hour = *hour;
    out.minute = *f.minute;
    out.second = f.second.value_or(0);
    out.nanosecond = f.nanosecond.value_or(0);
    if (f.epoch_seconds) {
        std::int64_t in_day = ((*f.epoch_seconds % 86400) + 86400) % 86400;
        // The epoch count has no second 60, so a leap second is compared as 59.
        if (in_day != static_cast<std::int64_t>(out.hour * 3600 + out.minute * 60 + std::min(out.second, 59u))) {
            return std::unexpected(DateTimeFault::Impossible);
        }
    }
    return out;
}

}  // namespace lmr::commands::tabrix::import
