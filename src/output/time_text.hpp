// Short human texts of durations, ages and the service's
// timestamps. All are pure; the ones relative to now take it as an argument,
// with overloads that read the system clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lmr::output {

// The system clock in whole milliseconds since 1970 (0 before it).
std::uint64_t now_epoch_ms();

// "999ms", "1.5s", "1m 1s", "1h 1m", "1d 23h": at most two units, the
// smaller only when not 0, never rounded upward.
std::string format_duration_ms(double ms);

// "just now" for a time in the future, else "59s ago", "1m ago",
// "2h 5m ago", "1d ago".
std::string format_time_ago(double epoch_ms, std::uint64_t now_ms);
std::string format_time_ago(double epoch_ms);

// "now" once reached, else "in 59s", "in 1m", "in 3h 1m" (no day unit).
std::string format_time_until(double epoch_ms, std::uint64_t now_ms);
std::string format_time_until(double epoch_ms);

// "2024-05-01T12:34:56.789Z" as "2024-05-01 12:34:56": every "T" becomes a
// space, trailing "Z"s go, and the text is cut before its first ".".
std::string format_iso_timestamp(std::string_view timestamp);

}  // namespace lmr::output
