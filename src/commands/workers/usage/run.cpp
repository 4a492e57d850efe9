// `workers usage [--all]`.
#include "api/worker_calls.hpp"
#include "commands/workers/basic.hpp"
#include "commands/workers/steps.hpp"
#include "commands/workers/usage/report.hpp"
#include "error/report.hpp"
#include "records/print.hpp"

namespace lmr::commands::workers {

namespace {

// `--all` shows this many workers at most, the first of the list.
constexpr std::size_t kUsageWorkerLimit = 10;

}  // namespace

// Connects, then either gathers usage for several workers or resolves and reports a single one;
// both paths print in the one mode chosen before they part.
Result<void> run_workers_usage(CommandContext& context, const UsageArgs& args) {
    // The connection comes before the worker ID: a missing token is the
    // first thing reported.
    auto connection = connect(context);
    if (!connection) return std::unexpected(std::move(connection.error()));
    const api::ApiClient& client = connection->client;
    output::Console& console = context.console;
    auto mode = output_mode(context, args.json, args.plain);

    if (args.all) {
        auto listed = api::list_workers(client);
        if (!listed) return std::unexpected(std::move(listed.error()));
        const auto& workers = listed->workers;
        // With exactly 10 workers nothing is left out, so the note appears only from 11 on.
        if (workers.size() > kUsageWorkerLimit) {
            (void)print_note(console, "Showing usage for the first " + std::to_string(kUsageWorkerLimit) +
                                         " workers returned by the API.");
        }
        std::vector<records::GetWorkerUsageResponse> usage;
        // With 14 workers the loop asks for indexes 0 to 9, one request after the other. The first
        // failed request ends the command before any usage is printed.
        for (std::size_t i = 0; i < workers.size() && i < kUsageWorkerLimit; ++i) {
            auto one = api::get_worker_usage(client, workers[i].worker_id);
            if (!one) return std::unexpected(std::move(one.error()));
            usage.push_back(std::move(*one));
        }
        // JSON and the table take the whole list in one call, an empty list included.
        if (mode == output::OutputMode::Json) return records::print_json(console.out, usage, "Failed to serialize worker usage");
        if (mode == output::OutputMode::Human) return print_worker_usage_table(console, usage);
        for (const auto& one : usage) {
            // A failed write stops the loop and becomes the command's result.
            if (auto printed = print_worker_usage_plain(console, one); !printed) return printed;
        }
        return {};
    }

    // Only the single-worker path resolves an ID; with --all, args.worker_id is not looked at.
    auto worker_id = resolve_worker_id(args.worker_id, context.project_file);
    if (!worker_id) return std::unexpected(std::move(worker_id.error()));
    auto usage = api::get_worker_usage(client, *worker_id);
    if (!usage) return std::unexpected(std::move(usage.error()));
    switch (mode) {
        case output::OutputMode::Json:
            return records::print_json(console.out, *usage, "Failed to serialize worker usage");
        case output::OutputMode::Plain:
            return print_worker_usage_plain(console, *usage);
        case output::OutputMode::Human:
            return print_worker_usage_details(console, *usage);
    }
    // The three cases above all return; this line covers a mode value outside them.
    return {};
}

}  // namespace lmr::commands::workers
