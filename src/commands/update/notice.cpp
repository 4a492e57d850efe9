/*
 * Tells a user at a terminal, at most once a day, that a newer version exists. The cache holds the
 * time of the last check and the version last announced; a run reads it, asks the install host if
 * a check is due, prints the notice and saves both values. Failures along the way are dropped
 * silently, so the notice cannot fail the command it accompanies.
 */
#include "commands/update/notice.hpp"

#include <chrono>

#include "base/version.hpp"
#include "commands/update/release.hpp"
#include "config/update_cache.hpp"
#include "config/version_compare.hpp"
#include "output/style.hpp"
#include "output/styled_stderr.hpp"

namespace lmr::commands::update {

namespace {

constexpr std::uint64_t kCheckInterval = 86'400;

// An optional "+" and one or more digits, fitting in 64 bits.
std::optional<std::uint64_t> parse_seconds(std::string_view text) {
    // One sign is dropped: `+60` gives 60, while `+` alone and `++1` are refused.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying. With value 1844674407370955161, digit 5 gives
        // exactly UINT64_MAX and passes; digit 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::optional<std::uint64_t> system_unix_seconds() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 has no unsigned form, so the time counts as unknown.
    if (since.count() < 0) return std::nullopt;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::string current_timestamp_text(std::optional<std::uint64_t> now) {
    return now ? std::to_string(*now) : std::string();
}

bool is_update_check_due(std::string_view checked_at, std::optional<std::uint64_t> now) {
    auto recorded = parse_seconds(checked_at);
    // An unreadable record makes the check due, even without a clock. This includes the empty text
    // stored when the time was unknown.
    if (!recorded) return true;
    if (!now) return false;
    // A record from the future counts as no time elapsed, which also keeps the unsigned
    // subtraction from wrapping. Recorded at 1000, the next check is due at 87400, not at 87399.
    std::uint64_t elapsed = *now > *recorded ? *now - *recorded : 0;
    return elapsed >= kCheckInterval;
}

void print_update_notice(output::Console& console, std::string_view latest, std::string_view current) {
    std::string text;
    output::append_styled(text, output::style::kWarningLabel, "notice:");
    text +=
        " A new version of lmr is available: " + std::string(latest) + " (current: " + std::string(current) + ")\n  ";
    output::append_styled(text, output::style::kDimmed, "Run `lmr update` to upgrade");
    text += '\n';
    (void)output::open_styled_stderr(console).write_all(text);
}

void run_update_notice(output::Console& console, const NoticeServices& services) {
    if (!console.err.is_terminal()) return;
    auto cache = config::load_cache(console.env);
    if (!cache) return;
    const auto& last = cache->last_update_check;
    if (last && !is_update_check_due(last->checked_at, services.clock())) return;

    auto latest = services.fetch_latest();
    // The cache is not saved on this path, so the next run tries again.
    if (!latest) return;

    // The announced version is carried over, so a check that prints nothing does not forget it.
    std::optional<std::string> notified = last ? last->notified_version : std::nullopt;
    bool already_announced = notified == *latest;
    if (config::is_newer_version(*latest, kVersion) && !already_announced) {
        print_update_notice(console, *latest, kVersion);
        notified = *latest;
    }
    // The time is saved whether or not a notice was printed, and the clock is read anew because
    // the request took time.
    cache->last_update_check = config::LastUpdateCheck{current_timestamp_text(services.clock()), std::move(notified)};
    (void)config::save_cache(console.env, *cache);
}

}  // namespace lmr::commands::update
