/*
 * Fetches the workspace's tools and prints them as JSON, as a table, or as a note when a person
 * would otherwise see an empty table. The output mode is settled after the request, so a failed
 * request returns its error in the same way for all modes.
 */
#include "api/typed_call.hpp"
#include "commands/tools/tools.hpp"
#include "error/report.hpp"
#include "output/mode.hpp"
#include "output/table.hpp"
#include "records/print.hpp"
#include "records/workers.hpp"
#include "records/workers_requests.hpp"

namespace lmr::commands::tools {

Result<void> run_tools_list(CommandContext& context, const ListArgs& args) {
    auto client = context.api_client();
    if (!client) return std::unexpected(client.error());
    auto reply = api::read_call<records::ListFunctionsResponse>(*client, "/api/v3/workersListFunctions",
                                                                  records::EmptyRequest{}, "Failed to list tools",
                                                                  "Failed to parse tools response");
    if (!reply) return std::unexpected(reply.error());
    const auto& functions = reply->functions;

    output::Console& console = context.console;
    auto mode = output::output_mode_from_flags(args.json, args.plain, console);
    // Checked before the empty case, so with no tools JSON output is still the serialized list and
    // not a note.
    if (mode == output::OutputMode::Json)
        return records::print_json(console.out, functions, "Failed to serialize tools");
    // Plain mode does not stop here: it prints the table without rows. A note that cannot be
    // written is ignored, and the command still succeeds.
    if (mode == output::OutputMode::Human && functions.empty()) {
        (void)print_note(console, "No tools found in this workspace.");
        return {};
    }
    output::Table table({"FUNCTION", "ACCESS", "DESCRIPTION"});
    for (const auto& f : functions)
        table.add_row({f.function_name, std::string(access_text(f.mutating)), f.description});
    return table.print(console.out, mode);
}

}  // namespace lmr::commands::tools
