/*
 * Lists the data sources of one database as JSON, plain lines or a table. The command fetches the
 * entries, passes a failure through the hint helper and hands a success to the printer. It calls
 * fetch_database_data_sources directly, so a database with no data sources or with several is a
 * result to print and not an error.
 */
#include "commands/datasources/resolve.hpp"

#include <nlohmann/json.hpp>

#include "error/report.hpp"
#include "output/console.hpp"
#include "output/json_print.hpp"
#include "output/mode.hpp"
#include "output/sanitize.hpp"
#include "output/sanitize.hpp"
#include "output/table.hpp"
#include "output/visible_controls.hpp"

namespace lmr::commands::datasources {

CliError add_database_not_found_hint(CliError error, std::string_view id) {
    // A hint that the error already has is more specific than the one below and must not be
    // replaced.
    if (error.kind() != CliError::Kind::Api || error.hint() || error.status() != 404) return error;
    const std::string quoted = output::in_backticks(id);
    // In the prose the ID gets its own backticks; inside the sample command, which is already in
    // backticks, only its control characters are made visible.
    return std::move(error).with_hint("Could not find a database with ID " + quoted +
                                      ". `lmr datasources resolve` takes a Lumora database ID. If " + quoted +
                                      " is already a data source ID, query it directly with `lmr datasources query " +
                                      output::with_visible_controls(id) + "`.");
}

Result<void> print_resolve_output(output::Console& console, std::string_view database_id,
                                  const std::vector<DataSourceEntry>& entries, bool json, bool plain) {
    auto mode = output::output_mode_from_flags(json, plain, console);
    if (mode == output::OutputMode::Json) {
        // Starting from array() makes an empty database print as `[]`; a default-constructed value
        // would print as `null`.
        nlohmann::json list = nlohmann::json::array();
        for (const auto& entry : entries) list.push_back({{"id", entry.id}, {"name", entry.name}});
        nlohmann::json object{{"data_sources", std::move(list)}, {"database_id", database_id}};
        return output::print_json_value(console, object, "Failed to serialize resolve output");
    }
    if (mode == output::OutputMode::Plain) {
        output::Table lines({"", ""});
        for (const auto& entry : entries)
            lines.add_row({entry.id, entry.name});
        return lines.print(console.out, mode);
    }
    // JSON and plain output have returned by now, so scripts reading those modes never get the
    // notes below.
    if (entries.empty()) {
        return wrap_output_write_error(
            print_note(console, "Database " + output::with_visible_controls(database_id) + " has no data sources."));
    }
    // Each column is as wide as its header at least: 14 and 4.
    output::Table table({"DATA SOURCE ID", "NAME"});
    for (const auto& entry : entries) table.add_row({entry.id, entry.name});
    // A failed table write ends the function, so the follow-up note is not printed after a broken
    // table.
    if (auto printed = table.print(console.out, mode); !printed) return printed;
    // The suggested command takes one ID, so it is offered only when there is no choice to make.
    if (entries.size() == 1) {
        return wrap_output_write_error(print_note_after_gap(console, "Query this data source with: lmr datasources query " +
                                                                      output::sanitize_for_terminal(entries.front().id)));
    }
    return {};
}

Result<void> run_datasources_resolve(const LookupInputs& inputs, const ResolveArgs& args) {
    auto client = api::HttpClient::build(inputs.console.env);
    auto entries = fetch_database_data_sources(inputs, args.lumora_version, client, args.id);
    if (!entries) return std::unexpected(add_database_not_found_hint(std::move(entries.error()), args.id));
    return print_resolve_output(inputs.console, args.id, *entries, args.json, args.plain);
}

}  // namespace lmr::commands::datasources
