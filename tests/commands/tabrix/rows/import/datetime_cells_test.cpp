/*
 * Checks the conversion of date and timestamp cells to one normal text, and the wording of each
 * refusal. Fixed tables pin chosen inputs, a Python script driving GNU date supplies independent
 * expectations, and a grid of edge dates compares the default forms with the same texts read
 * through an explicit format. Results and refusals are both reduced to plain strings, so one
 * equality check covers either.
 */
#include "commands/tabrix/rows/import/datetime_cells.hpp"

#include <gtest/gtest.h>

#include "commands/tabrix/rows/import/python.hpp"

namespace lmr::commands::tabrix::import {
namespace {

// One row of the two table tests. A format of nullopt selects the default form: year-month-day for
// dates, RFC 3339 for timestamps.
struct Case {
    std::string text;
    std::optional<std::string> format;
    std::string expected;  // the normalised text, or the reason
};

// Folds value and error into one string. An unexpected refusal therefore shows its reason in the
// failure message, and since the reasons here begin with "invalid" they can't pass for a
// normalised date.
std::string outcome(const std::expected<std::string, std::string>& r) { return r ? *r : r.error(); }

TEST(DateCells, NormaliseOrGiveTheParsersReason) {
    // Refusals differ by cause: month 13 is outside its field's range, while April 31 has fields
    // in range but names no real day. 1900 has no February 29, being divisible by 100 but not by
    // 400. A redundant weekday must agree, so Friday is refused for a date that Saturday fits.
    // With %j the day of the year is enough: day 73 less the 59 days of January and February is
    // March 14.
    const Case cases[] = {
        {"2026-03-14", std::nullopt, "2026-03-14"},
        {"2026-3-4", std::nullopt, "2026-03-04"},
        {"03/14/2026", "%m/%d/%Y", "2026-03-14"},
        {"14 Mar 2026", "%d %b %Y", "2026-03-14"},
        {"Saturday, March 14 2026", "%A, %B %d %Y", "2026-03-14"},
        {"2026-073", "%Y-%j", "2026-03-14"},
        {"20260314", "%Y%m%d", "2026-03-14"},
        {"2024-02-29", std::nullopt, "2024-02-29"},
        {"2026-02-30", std::nullopt, "invalid date: no possible date and time matching input"},
        {"2025-02-29", std::nullopt, "invalid date: no possible date and time matching input"},
        {"1900-02-29", std::nullopt, "invalid date: no possible date and time matching input"},
        {"2026-04-31", std::nullopt, "invalid date: no possible date and time matching input"},
        {"Friday, March 14 2026", "%A, %B %d %Y", "invalid date: no possible date and time matching input"},
        {"2026-13-01", std::nullopt, "invalid date: input is out of range"},
        {"2026-00-10", std::nullopt, "invalid date: input is out of range"},
        {"2026-03", std::nullopt, "invalid date: premature end of input"},
        {"2026-03-14 ", std::nullopt, "invalid date: trailing input"},
        {"2026-03-14T00:00", std::nullopt, "invalid date: trailing input"},
        {" 2026-03-14", std::nullopt, "invalid date: input contains invalid characters"},
        {"2026/03/14", std::nullopt, "invalid date: input contains invalid characters"},
        {"03/2026", "%m/%Y", "invalid date: input is not enough for unique date and time"},
        {"2026-03-14", "%Y-%m-%Q", "invalid date: bad or unsupported format string"},
        {"2026-03-14", "%Y-%m-%", "invalid date: bad or unsupported format string"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(normalize_date_cell(c.text, c.format)), c.expected) << c.text;
}

TEST(TimestampCells, NormaliseToUtcOrGiveTheParsersReason) {
    const Case cases[] = {
        {"2026-08-13T19:00:00+02:00", std::nullopt, "2026-08-13T17:00:00+00:00"},
        {"2026-08-13 17:00:00Z", std::nullopt, "2026-08-13T17:00:00+00:00"},
        {"2026-08-13t17:00:00z", std::nullopt, "2026-08-13T17:00:00+00:00"},
        {"2026-01-01T00:30:00+01:00", std::nullopt, "2025-12-31T23:30:00+00:00"},
        {"2026-12-31T23:30:00-01:00", std::nullopt, "2027-01-01T00:30:00+00:00"},
        {"2026-08-13T17:00:00.5Z", std::nullopt, "2026-08-13T17:00:00.500+00:00"},
        {"2026-08-13T17:00:00.000250Z", std::nullopt, "2026-08-13T17:00:00.000250+00:00"},
        {"2026-08-13T17:00:00.123456789Z", std::nullopt, "2026-08-13T17:00:00.123456789+00:00"},
        {"2026-08-13T17:00:00.1234567891Z", std::nullopt, "2026-08-13T17:00:00.123456789+00:00"},
        {"2026-08-13T17:00:00.000Z", std::nullopt, "2026-08-13T17:00:00+00:00"},
        {"2016-12-31T23:59:60Z", std::nullopt, "2016-12-31T23:59:60+00:00"},
        {"2017-01-01T00:59:60+01:00", std::nullopt, "2016-12-31T23:59:60+00:00"},
        {"2026-02-30T10:00:00Z", std::nullopt, "invalid RFC 3339 timestamp: no possible date and time matching input"},
        {"2026-08-13T24:00:00Z", std::nullopt, "invalid RFC 3339 timestamp: input is out of range"},
        {"2026-08-13T17:00:00+24:00", std::nullopt, "invalid RFC 3339 timestamp: input is out of range"},
        {"2026-08-13T17:00Z", std::nullopt, "invalid RFC 3339 timestamp: input contains invalid characters"},
        {"2026-08-13T17:00:00", std::nullopt, "invalid RFC 3339 timestamp: premature end of input"},
        {"2026-08-13T17:00:00+0200", std::nullopt, "invalid RFC 3339 timestamp: input contains invalid characters"},
        {"2026-08-13T17:00:00Z ", std::nullopt, "invalid RFC 3339 timestamp: trailing input"},
        {"0000-01-01T00:30:00+01:00", std::nullopt, "invalid RFC 3339 timestamp: input is out of range"},
        // With a format: the text's own offset, else UTC.
        {"13/08/2026 19:00 +0200", "%d/%m/%Y %H:%M %z", "2026-08-13T17:00:00+00:00"},
        {"13/08/2026 19:00", "%d/%m/%Y %H:%M", "2026-08-13T19:00:00+00:00"},
        {"08/13/2026 07:05:09 PM", "%m/%d/%Y %I:%M:%S %p", "2026-08-13T19:05:09+00:00"},
        {"08/13/2026 12:05 am", "%m/%d/%Y %I:%M %p", "2026-08-13T00:05:00+00:00"},
        {"2026-08-13T17:00:00.25", "%Y-%m-%dT%H:%M:%S%.f", "2026-08-13T17:00:00.250+00:00"},
        {"1786640400", "%s", "2026-08-13T17:00:00+00:00"},
        {"13/08/2026", "%d/%m/%Y", "invalid timestamp: input is not enough for unique date and time"},
        {"08/13/2026 07:05", "%m/%d/%Y %I:%M", "invalid timestamp: input is not enough for unique date and time"},
        {"30/02/2026 10:00", "%d/%m/%Y %H:%M", "invalid timestamp: no possible date and time matching input"},
        {"13/08/2026  19:00", "%d/%m/%Y %H:%M", "invalid timestamp: input contains invalid characters"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(normalize_timestamp_cell(c.text, c.format)), c.expected) << c.text;
}

// GNU date writes the inputs, Python says what they are in UTC.
TEST(TimestampCells, AgreeWithGnuDateAndPython) {
    // Each zone shows the same instant under its own offset; St John's at -03:30 writes 22:29:58
    // on March 7, which must return to 01:59:58 on March 8. The comma that GNU date puts before
    // ISO fractions is turned into a point. The formats in seconds lose the .25, so their expected
    // text has no fraction, while the nanosecond ones expect .250.
    const char* script = R"(
import subprocess, datetime
for tz in ["UTC", "Asia/Kolkata", "America/St_Johns", "Pacific/Chatham"]:
    for fmt in ["--rfc-3339=seconds", "--rfc-3339=ns", "-Iseconds", "-Ins"]:
        text = subprocess.run(["date", "-d", "2026-03-08 01:59:58.25 UTC", fmt], env={"TZ": tz}, capture_output=True, text=True).stdout.strip()
        text = text.replace(",", ".")
        utc = datetime.datetime.fromisoformat(text).astimezone(datetime.timezone.utc)
        frac = "" if utc.microsecond == 0 else ".%03d" % (utc.microsecond // 1000)
        print(text + "|" + utc.strftime("%Y-%m-%dT%H:%M:%S") + frac + "+00:00")
)";
    auto run = run_python({"-c", script});
    ASSERT_TRUE(run && run->exit_code == 0) << (run ? run->err : run.error().text());
    std::size_t lines = 0;
    std::string_view rest = run->out;
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        // When the last line has no newline, substr above has already taken all of it, and rest
        // must become empty to end the loop.
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        auto bar = line.find('|');
        ASSERT_NE(bar, std::string_view::npos) << line;
        EXPECT_EQ(outcome(normalize_timestamp_cell(line.substr(0, bar), std::nullopt)), line.substr(bar + 1)) << line;
        ++lines;
    }
    // Four zones times four formats. Without this count, empty output from the script would skip
    // the loop and pass.
    EXPECT_EQ(lines, 16u);
}

// The default forms are read by shortcuts; the same texts read through the
// general format parser give the same dates and instants, or refusals for
// the same reason: every day of the calendar's edges, impossible days,
// leap seconds and offsets that move the day, month or year.
TEST(DateTimeCells, TheDefaultFormsAgreeWithTheGeneralParser) {
    auto reason = [](const std::expected<std::string, std::string>& r) {
        // The default and the formatted timestamp paths open their errors with different words,
        // "invalid RFC 3339 timestamp" and "invalid timestamp", so only the part after the first
        // ": " is compared. The added "refused: " keeps a refusal from equalling a normalised
        // value.
        return r ? *r : "refused: " + r.error().substr(r.error().find(": ") + 2);
    };
    std::size_t checked = 0;
    // The years cover both ends of the four-digit range, a century year without a leap day, one
    // with it, and an ordinary leap and non-leap year.
    for (const char* year : {"0000", "1900", "2000", "2024", "2026", "9999"}) {
        for (const char* month : {"00", "01", "02", "12", "13"}) {
            for (const char* day : {"00", "01", "28", "29", "30", "31", "32"}) {
                const std::string date = std::string(year) + "-" + month + "-" + day;
                EXPECT_EQ(reason(normalize_date_cell(date, std::nullopt)), reason(normalize_date_cell(date, "%Y-%m-%d"))) << date;
                // The suffixes are joined to impossible dates too, so some stamps have two faults
                // and both paths must report the same one. On 2024-01-01, 12:00 at +14:00 moves
                // back to 22:00 on 2023-12-31.
                for (const char* rest : {"T23:59:60Z", "T00:00:00.5-00:30", "T23:30:00.000001+01:00", "T12:00:00+14:00",
                                         "t01:02:03.1234567891z", " 00:00:00+23:59", "T00:00:00+24:00", "T24:00:00Z", "T00:60:00Z"}) {
                    std::string stamp = date + rest;
                    std::string general = stamp;
                    // Rewrites the stamp to fit the one fixed format below without changing its
                    // instant. Index 10 is the separator after the ten-character date, and index
                    // 19 is just past the seconds, ahead of the offset. So " 00:00:00+23:59"
                    // becomes "T00:00:00.0+23:59", and the zero fraction vanishes again in the
                    // normalised text.
                    general[10] = 'T';
                    if (general.ends_with("Z") || general.ends_with("z")) general.replace(general.size() - 1, 1, "+00:00");
                    if (general.find('.') == std::string::npos) general.insert(19, ".0");
                    EXPECT_EQ(reason(normalize_timestamp_cell(stamp, std::nullopt)),
                              reason(normalize_timestamp_cell(general, "%Y-%m-%dT%H:%M:%S%.f%:z")))
                        << stamp;
                    ++checked;
                }
            }
        }
    }
    // 6 years, 5 months and 7 days make 210 dates, each with 9 suffixes.
    EXPECT_EQ(checked, 1890u);
}

}  // namespace
}  // namespace lmr::commands::tabrix::import
