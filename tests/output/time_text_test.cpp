/*
 * Checks how durations, distances from a given moment and ISO timestamps are turned into short
 * text. The current time is passed in as a number, so the results do not depend on the clock.
 */
#include "output/time_text.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace lmr::output {
namespace {


TEST(TimeText, Durations) {
    // Below a minute, seconds are rounded to one decimal, so 59999 gives 60.0s and not 1m. From a
    // minute up, at most two units are shown and the rest is cut: 7199999 is 1h 59m 59.999s and
    // gives 1h 59m. NaN compares false with every bound and is expected in the form for days.
    const std::pair<double, const char*> cases[] = {
        {0, "0ms"},          {999.4, "999ms"},       {0.5, "0ms"},         {-12, "-12ms"},
        {1000, "1.0s"},      {1500, "1.5s"},         {59999, "60.0s"},     {60000, "1m"},
        {61000, "1m 1s"},    {3599999, "59m 59s"},   {3600000, "1h"},      {3660000, "1h 1m"},
        {7199999, "1h 59m"}, {86400000, "1d"},       {90000000, "1d 1h"},  {172799999, "1d 23h"},
        {NAN, "0d"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(format_duration_ms(ms), text) << ms;
}

TEST(TimeText, AgoAndUntil) {
    const std::uint64_t now = 1'700'000'000'000;
    auto ago = [&](double ms_before) { return format_time_ago(static_cast<double>(now) - ms_before, now); };
    auto until = [&](double ms_ahead) { return format_time_until(static_cast<double>(now) + ms_ahead, now); };
    EXPECT_EQ(ago(59900), "59s ago");
    EXPECT_EQ(ago(500), "0s ago");
    EXPECT_EQ(ago(60000), "1m ago");
    EXPECT_EQ(ago(2 * 3600000.0), "2h ago");
    EXPECT_EQ(ago(2 * 3600000.0 + 5 * 60000), "2h 5m ago");
    // Past a day the hours are dropped, while the texts for future times below keep counting in
    // hours, as in 50h.
    EXPECT_EQ(ago(25 * 3600000.0), "1d ago");
    EXPECT_EQ(ago(-1), "just now");

    EXPECT_EQ(until(0), "now");
    EXPECT_EQ(until(-5000), "now");
    EXPECT_EQ(until(500), "in 0s");
    EXPECT_EQ(until(90000), "in 1m");
    EXPECT_EQ(until(3 * 3600000.0), "in 3h");
    EXPECT_EQ(until(3 * 3600000.0 + 60000), "in 3h 1m");
    EXPECT_EQ(until(50 * 3600000.0), "in 50h");
}

TEST(TimeText, IsoTimestamps) {
    const std::pair<const char*, const char*> cases[] = {
        {"2024-05-01T12:34:56.789Z", "2024-05-01 12:34:56"},
        {"2024-05-01T12:34:56+02:00", "2024-05-01 12:34:56+02:00"},
        {"2024-05-01T12:34:56.5+02:00", "2024-05-01 12:34:56"},
        {"2024-05-01T12:34:56ZZ", "2024-05-01 12:34:56"},
        {"yesterday", "yesterday"},
        {"", ""},
    };
    // The text is edited, not converted: the T becomes a space and the hour stays as written.
    for (const auto& [in, out] : cases) EXPECT_EQ(format_iso_timestamp(in), out) << in;
}

}  // namespace
}  // namespace lmr::output
