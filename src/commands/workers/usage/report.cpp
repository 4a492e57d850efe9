/*
 * Turns worker usage records into text for three views: an aligned table, labelled lines and a
 * plain line. All three take credits from credits_text, so an amount reads the same in each, and
 * the helpers for decimal numbers go through formatted, which wraps snprintf.
 */
#include "commands/workers/usage/report.hpp"

#include <cmath>
#include <cstdio>

#include "commands/workers/worker_output.hpp"
#include "error/report.hpp"
#include "output/table.hpp"

namespace lmr::commands::workers {

namespace {

std::string formatted(const char* format, double value) {
    // Large enough for the largest double: "%.0f" gives 309 digits, and "%.2f" with a minus sign
    // gives 313 characters.
    char buffer[400];
    int n = std::snprintf(buffer, sizeof buffer, format, value);
    if (n < 0) return {};
    // snprintf returns the length the whole text needs, not what it stored, so the length is
    // capped at 399, the buffer less its terminating zero.
    return std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
}

// `text` right-aligned in `width` characters; a longer text is kept whole.
std::string right_aligned(std::string text, std::size_t width) {
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

}  // namespace

std::string credits_text(double credits) {
    // 3.0 equals its truncation and gives "3"; 2.5 does not and gives "2.50". Infinity and NaN
    // take the second format.
    if (std::isfinite(credits) && credits == std::trunc(credits)) return formatted("%.0f", credits);
    return formatted("%.2f", credits);
}

std::string megabytes_text(std::uint64_t bytes) {
    // 1572864 / 1048576 = 1.5, shown as "1.50 MB".
    return formatted("%.2f", static_cast<double>(bytes) / 1048576.0) + " MB";
}

Result<void> print_worker_usage_table(output::Console& console, const std::vector<records::GetWorkerUsageResponse>& usage) {
    if (usage.empty()) {
        (void)print_note(console, "No workers found in this workspace.");
        // An empty workspace counts as success, even if the note could not be written.
        return {};
    }
    // The two number columns have fixed widths; their headers fill them.
    output::Table table({"ID", "NAME", "EST. CREDITS", "EXECUTIONS", "WINDOW"});
    for (const auto& u : usage) {
        // "EST. CREDITS" has 12 characters and "EXECUTIONS" has 10, so credits of "3" get 11
        // spaces in front. A renamed header needs its width changed here.
        table.add_row({u.worker.worker_id, u.worker.name, right_aligned(credits_text(u.usage.credits), 12),
                       right_aligned(std::to_string(u.usage.sandbox_count), 10), std::to_string(u.days) + "d"});
    }
    return table.print(console.out, output::OutputMode::Human);
}

Result<void> print_worker_usage_details(output::Console& console, const records::GetWorkerUsageResponse& u) {
    return print_labelled_lines(
        console,
        {{"ID", u.worker.worker_id},
         {"Name", u.worker.name},
         {"Space ID", u.worker.space_id},
         {"Window", "Last " + std::to_string(u.days) + " days"},
         {"Estimated preview credits", credits_text(u.usage.credits)},
         {"Executions", std::to_string(u.usage.sandbox_count)},
         {"Active CPU duration", std::to_string(u.usage.active_cpu_duration_ms) + " ms"},
         {"Wall duration", std::to_string(u.usage.duration_ms) + " ms"},
         {"Network transfer",
          megabytes_text(u.usage.network_ingress_bytes) + " in / " + megabytes_text(u.usage.network_egress_bytes) + " out"}},
        29);
}

Result<void> print_worker_usage_plain(output::Console& console, const records::GetWorkerUsageResponse& u) {
    return print_plain_line(console, {u.worker.worker_id, u.worker.name, u.worker.space_id, credits_text(u.usage.credits),
                                      std::to_string(u.usage.sandbox_count), std::to_string(u.days)});
}

}  // namespace lmr::commands::workers
