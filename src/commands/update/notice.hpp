// The update notice: after a successful command, a person at a terminal is
// told once about each newer release. The install host is asked at most
// once a day; the time of the last successful check and the last version
// announced live in cache.json. Every failure leaves the notice out silently.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error/cli_error.hpp"
#include "output/console.hpp"

namespace lmr::commands::update {

// Whole seconds since the Unix epoch; nothing while the clock is before it.
using UnixClock = std::function<std::optional<std::uint64_t>()>;
std::optional<std::uint64_t> system_unix_seconds();

// The decimal seconds, or the empty text for a clock before the epoch.
std::string current_timestamp_text(std::optional<std::uint64_t> now);

// Due when `checked_at` is no plain decimal number, or at least 86 400
// seconds lie between it and `now`; never due while the clock is before the
// epoch.
bool is_update_check_due(std::string_view checked_at, std::optional<std::uint64_t> now);

void print_update_notice(output::Console& console, std::string_view latest, std::string_view current);

struct NoticeServices {
    // The latest released version.
    std::function<Result<std::string>()> fetch_latest;
    UnixClock clock;
};
NoticeServices system_notice_services(const EnvVars& env);

void run_update_notice(output::Console& console, const NoticeServices& services);

}  // namespace lmr::commands::update
