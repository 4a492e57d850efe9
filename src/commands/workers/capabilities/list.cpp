// `workers capabilities list`.
#include "api/worker_calls.hpp"
#include "commands/workers/capabilities/command.hpp"
#include "commands/workers/steps.hpp"
#include "error/report.hpp"
#include "output/table.hpp"
#include "records/print.hpp"

namespace lmr::commands::workers {

// The worker ID is resolved before connecting, so an ID that cannot be resolved ends the run
// without a call to the service. Each step that fails returns its own error unchanged.
Result<void> run_workers_capabilities_list(CommandContext& context, const CapabilitiesListArgs& args) {
    auto worker_id = resolve_worker_id(args.worker_id, context.project_file);
    if (!worker_id) return std::unexpected(std::move(worker_id.error()));
    auto connection = connect(context);
    if (!connection) return std::unexpected(std::move(connection.error()));
    auto reply = api::list_capabilities(connection->client, *worker_id);
    if (!reply) return std::unexpected(std::move(reply.error()));
    const auto& capabilities = reply->capabilities;

    output::Console& console = context.console;
    auto mode = output_mode(context, args.json, args.plain);
    // Tested before the empty check, so that a worker without capabilities still yields a JSON
    // value instead of the note.
    if (mode == output::OutputMode::Json) {
        return records::print_json(console.out, capabilities, "Failed to serialize capabilities");
    }
    if (capabilities.empty()) {
        // Plain output stays empty here, so a script counting lines sees zero rows. The result of
        // printing the note is dropped and does not change the outcome.
        if (mode == output::OutputMode::Human) (void)print_note(console, "No capabilities found for this worker.");
        return {};
    }
    // Plain output keeps to two columns even when definitions exist, so the column positions do
    // not depend on the data.
    if (mode == output::OutputMode::Plain) {
        output::Table table({"TYPE", "KEY"});
        for (const auto& c : capabilities) table.add_row({c.tag, c.key});
        return table.print(console.out, mode);
    }
    // The third column only when some capability has a definition.
    bool definitions = false;
    for (const auto& c : capabilities) definitions = definitions || (c.state && c.state->definition_id);
    output::Table table(definitions ? std::vector<std::string>{"TYPE", "KEY", "DEFINITION ID"}
                                    : std::vector<std::string>{"TYPE", "KEY"});
    table.measure_in_characters();
    for (const auto& c : capabilities) {
        std::string definition = c.state && c.state->definition_id ? *c.state->definition_id : std::string();
        table.add_row({c.tag, c.key, definition});
    }
    return table.print(console.out, mode);
}

}  // namespace lmr::commands::workers
