/*
 * Turns durations and distances from now into short texts, and reshapes timestamps. Times come in
 * as doubles of milliseconds; whole cuts them to unsigned counts, and two_units joins a larger and
 * a smaller count, leaving out a smaller one of zero. The overloads without a `now_ms` read the
 * clock through now_epoch_ms and pass it on.
 */
#include "output/time_text.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

namespace lmr::output {

namespace {

// Truncates toward zero; negative values and NaN give 0, values beyond the
// range the largest one.
std::uint64_t whole(double x) {
    // Converting NaN or an out-of-range double to an integer is undefined, so both checks come
    // before the cast.
    if (std::isnan(x) || x <= 0) return 0;
    // The bound is 2 to the 64th, the first value that no longer fits; UINT64_MAX itself has no
    // exact double.
    if (x >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(x);
}

// Rounded to `decimals` places, ties to even on the exact binary value.
std::string fixed(double x, int decimals) {
    // The largest double has 309 digits before the point, so there is room for it with the 0 or 1
    // decimals used here.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
    return buf;
}

std::string two_units(std::uint64_t big, std::string_view big_unit, std::uint64_t small, std::string_view small_unit) {
    if (small == 0) return fmt::format("{}{}", big, big_unit);
    return fmt::format("{}{} {}{}", big, big_unit, small, small_unit);
}

}  // namespace

std::uint64_t now_epoch_ms() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::string format_duration_ms(double ms) {
    if (ms < 1000) return fixed(ms, 0) + "ms";
    if (ms < 60000) return fixed(ms / 1000, 1) + "s";
    // The remainder gives the smaller unit: 61500 is 1 minute with 1500 left, so "1m 1s".
    if (ms < 3600000) return two_units(whole(ms / 60000), "m", whole(std::fmod(ms, 60000) / 1000), "s");
    if (ms < 86400000) return two_units(whole(ms / 3600000), "h", whole(std::fmod(ms, 3600000) / 60000), "m");
    return two_units(whole(ms / 86400000), "d", whole(std::fmod(ms, 86400000) / 3600000), "h");
}

std::string format_time_ago(double epoch_ms, std::uint64_t now_ms) {
    double elapsed = static_cast<double>(now_ms) - epoch_ms;
    if (elapsed < 0) return "just now";
    std::uint64_t s = whole(elapsed / 1000);
    if (s >= 86400) return fmt::format("{}d ago", s / 86400);
    // 7500 seconds are 2 hours and 125 minutes, 125 % 60 = 5, so "2h 5m ago".
    if (s >= 3600) return two_units(s / 3600, "h", (s / 60) % 60, "m") + " ago";
    if (s >= 60) return fmt::format("{}m ago", s / 60);
    return fmt::format("{}s ago", s);
}

std::string format_time_ago(double epoch_ms) { return format_time_ago(epoch_ms, now_epoch_ms()); }

std::string format_time_until(double epoch_ms, std::uint64_t now_ms) {
    double remaining = epoch_ms - static_cast<double>(now_ms);
    if (remaining <= 0) return "now";
    std::uint64_t s = whole(remaining / 1000);
    // Hours are not folded into days: 90000 seconds read "in 25h".
    if (s >= 3600) return "in " + two_units(s / 3600, "h", (s / 60) % 60, "m");
    if (s >= 60) return fmt::format("in {}m", s / 60);
    return fmt::format("in {}s", s);
}

std::string format_time_until(double epoch_ms) { return format_time_until(epoch_ms, now_epoch_ms()); }

std::string format_iso_timestamp(std::string_view timestamp) {
    std::string text(timestamp);
    for (auto& c : text) {
        if (c == 'T') c = ' ';
    }
    while (!text.empty() && text.back() == 'Z') text.pop_back();
    if (auto dot = text.find('.'); dot != std::string::npos) text.resize(dot);
    return text;
}

}  // namespace lmr::output
