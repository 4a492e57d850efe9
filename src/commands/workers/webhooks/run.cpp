// `workers webhooks list` and `workers webhooks verification enable|disable`.
#include "api/worker_calls.hpp"
#include "commands/workers/steps.hpp"
#include "commands/workers/webhooks/entries.hpp"
#include "commands/workers/webhooks/command.hpp"
#include "commands/workers/worker_output.hpp"
#include "completions/id_caches.hpp"
#include "error/report.hpp"
#include "output/json_print.hpp"
#include "output/json_writer.hpp"
#include "output/sanitize.hpp"
#include "output/style.hpp"
#include "output/styled_stderr.hpp"
#include "output/visible_controls.hpp"

namespace lmr::commands::workers {

namespace {

// Reports on the error stream, which keeps standard output to the listing itself. It takes the
// whole capability list, not the collected pairs, so a webhook without URLs shows here as "(0
// entries)" although the listing leaves it out.
void print_verbose_webhooks(output::Console& console, const std::vector<records::Capability>& capabilities) {
    std::string report;
    for (const auto& capability : capabilities) {
        if (capability.tag != "webhook") continue;
        const std::size_t count = capability.webhook_urls.size();
        report += "[debug] capability " + output::sanitize_for_terminal(capability.key) + " webhookUrls (" +
                  std::to_string(count) + (count == 1 ? " entry" : " entries") + "):\n";
        for (std::size_t i = 0; i < count; ++i) {
            report += "[debug]   [" + std::to_string(i) + "] " +
                      output::format_hyperlink(console, output::sanitize_for_terminal(capability.webhook_urls[i]), true);
            // Index 0 is the URL that collect_webhook_urls takes with front(), so this mark has to
            // follow if that choice ever changes.
            if (i == 0) report += " <- picked by webhook_url()";
            report += '\n';
        }
        // The state and its ID list can each be absent, and then the line is dropped. A list that
        // is present but empty still prints, as [].
        if (capability.state && capability.state->unique_webhook_ids) {
            std::string ids;
            for (const auto& id : *capability.state->unique_webhook_ids) {
                if (!ids.empty()) ids += ", ";
                output::append_json_string(ids, id);
            }
            report += "[debug]   uniqueWebhookIds: [" + output::sanitize_for_terminal(ids) + "]\n";
        }
    }
    (void)output::open_styled_stderr(console).write_all(report);
}

Result<void> print_webhook_list(CommandContext& context, output::OutputMode mode, const std::string& worker_id,
                                const std::optional<std::string>& worker_name, const std::string& workspace_id,
                                const std::vector<std::pair<records::Capability, std::string>>& entries) {
    output::Console& console = context.console;
    // JSON comes before the empty check so that a worker without webhooks still gives a parseable
    // [].
    if (mode == output::OutputMode::Json)
        return output::print_json_value(console, webhook_list_entries(entries, worker_id, worker_name, workspace_id),
                                        "Failed to serialize webhook URLs");
    // With nothing to list, plain mode prints nothing and succeeds, so a script reads zero lines.
    // Only human mode gets the note.
    if (entries.empty()) {
        if (mode == output::OutputMode::Human)
            return wrap_output_write_error(print_note(console, "No webhook capabilities found for this worker."));
        return {};
    }
    if (mode == output::OutputMode::Plain) {
        for (const auto& [capability, url] : entries) {
            // Three cells: worker ID, key, URL. Each line is its own write, so a failure stops the
            // loop with the earlier lines already written.
            if (auto r = print_plain_line(console, {worker_id, capability.key, url}); !r) return r;
        }
        return {};
    }
    // A name of "Mailer" and an ID of "w1" give "Mailer (w1)"; when the name is unknown the ID
    // stands alone.
    const std::string label = worker_name ? output::sanitize_for_terminal(*worker_name) + " (" + worker_id + ")" : worker_id;
    std::string text = "Webhook URLs for " + label + ":\n";
    for (const auto& [capability, url] : entries) {
        text += "  " + output::sanitize_for_terminal(capability.key) + " \u2192 " +
                output::format_hyperlink(console, output::sanitize_for_terminal(url), false) + "\n";
    }
    return wrap_output_write_error(console.out.write(text));
}

// Reports the key and state that were asked for, not values from the reply, so it may be called
// only once the request has succeeded. Plain mode prints the key alone, without the state.
Result<void> print_webhook_verification(output::Console& console, output::OutputMode mode, const std::string& key,
                                        bool enabled) {
    switch (mode) {
        case output::OutputMode::Json:
            return output::print_json_value(console, nlohmann::json{{"key", key}, {"sync_verification_enabled", enabled}},
                                            "Failed to serialize response");
        case output::OutputMode::Plain:
            return print_plain_line(console, {key});
        case output::OutputMode::Human:
            print_success(console, std::string(enabled ? "Enabled" : "Disabled") +
                                       " synchronous verification for webhook " + output::in_single_quotes(key));
            return {};
    }
    // An enum can hold a value outside its enumerators, so the function needs a return after the
    // switch too.
    return {};
}

}  // namespace

// The one path behind both enable and disable. The worker ID is resolved before connecting, so a
// missing ID fails before any connection is set up. Each step returns its own error and stops the
// ones after it.
Result<void> run_workers_webhook_verification(CommandContext& context, const WebhookVerificationArgs& args, bool enabled) {
    auto worker_id = resolve_worker_id(args.worker_id, context.project_file);
    if (!worker_id) return fail(std::move(worker_id.error()));
    auto connection = connect(context);
    if (!connection) return fail(std::move(connection.error()));
    auto reply = api::call<records::UpdateWebhookSyncVerificationEnabledResponse>(
        connection->client, "/api/v3/workersUpdateWebhookSyncVerificationEnabled",
        records::UpdateWebhookSyncVerificationEnabledRequest{*worker_id, args.key, enabled},
        "Unable to update webhook synchronous verification", "Failed to parse webhook verification response");
    // Only the success of the reply matters; its contents are not used further.
    if (!reply) return fail(std::move(reply.error()));
    // Cached only after the service has accepted the key, so a mistyped key that was refused is
    // not offered by later completion.
    completions::add_cached_webhook_key(context.env(), context.environment, *worker_id, args.key);
    return print_webhook_verification(context.console, output_mode(context, args.json, args.plain), args.key, enabled);
}

namespace {

// A handler takes just the context and the options record, so this wrapper and the next one supply
// the third argument, true or false.
Result<void> run_webhook_verification_enable(CommandContext& context, const WebhookVerificationArgs& args) {
    return run_workers_webhook_verification(context, args, true);
}

Result<void> run_webhook_verification_disable(CommandContext& context, const WebhookVerificationArgs& args) {
    return run_workers_webhook_verification(context, args, false);
}

}  // namespace

Result<void> run_workers_webhooks_list(CommandContext& context, const WebhooksListArgs& args) {
    auto worker_id = resolve_worker_id(args.worker_id, context.project_file);
    if (!worker_id) return fail(std::move(worker_id.error()));
    auto connection = connect(context);
    if (!connection) return fail(std::move(connection.error()));
    // Both requests are in flight together; the worker's name is only a label.
    auto capabilities_call = api::start_list_capabilities(connection->client, *worker_id);
    auto worker_call = api::start_get_worker(connection->client, *worker_id);
    // Both calls are waited for before either result is looked at, so a failed listing does not
    // return while the worker request is still pending.
    auto listed = capabilities_call.wait();
    auto worker = worker_call.wait();
    if (!listed) return fail(std::move(listed.error()));
    std::optional<std::string> worker_name;
    // A failed worker lookup is not an error: the name stays empty, human output shows the ID
    // alone and JSON leaves out "worker_name".
    if (worker) worker_name = worker->worker.name;

    // Saved from the full list and before any printing, so completion gains the keys even when the
    // output cannot be written.
    completions::save_webhook_keys_from_capabilities(context.env(), context.environment, *worker_id, listed->capabilities);
    const std::string& workspace_id = connection->credentials.workspace_id;
    // Has to come before collect_webhook_urls, which copies the first URL of each webhook and
    // skips those with none. Collecting earlier would miss whatever is resolved here.
    api::resolve_webhook_urls(listed->capabilities, listed->webhook_base_url, workspace_id, *worker_id);
    const auto entries = collect_webhook_urls(listed->capabilities);
    if (context.verbose) print_verbose_webhooks(context.console, listed->capabilities);
    return print_webhook_list(context, output_mode(context, args.json, args.plain), *worker_id, worker_name, workspace_id,
                              entries);
}

// Expects a fresh command: the shared arguments are added on each call, so applying both variants
// to one command would declare `key` twice.
void add_webhooks_verification_enable_args(cli::Command& command) {
    add_webhooks_verification_args(command);
    command.set_runs(workers_handler(run_webhook_verification_enable));
}

void add_webhooks_verification_disable_args(cli::Command& command) {
    add_webhooks_verification_args(command);
    command.set_runs(workers_handler(run_webhook_verification_disable));
}

}  // namespace lmr::commands::workers
