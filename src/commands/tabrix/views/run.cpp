/*
 * Carries out the parsed view commands: a visitor picks the handler, the handler calls the
 * service, and the reply goes to a printer in the chosen output mode. Adding or deleting a
 * property takes two requests, one that reads the view's generation and one that sends it along
 * with the change. Deletion and detach ask for confirmation ahead of their requests. Errors of a
 * change pass through a helper that can add a hint, while errors of a plain read are returned as
 * they came.
 */
#include "commands/tabrix/views/run.hpp"

#include "api/tabrix_calls.hpp"
#include "base/utf8.hpp"
#include "commands/tabrix/views/render.hpp"
#include "error/report.hpp"
#include "output/visible_controls.hpp"

namespace lmr::commands::tabrix {
namespace {

using output::OutputMode;

constexpr const char* kConfirmHint = "Use --yes to skip the confirmation prompt.";

// The command to quote in a hint after a failed change: for the ID `abc` it is `lmr tabrix views
// get abc`.
std::string view_recheck(std::string_view view_id) { return "lmr tabrix views get " + output::with_visible_controls(view_id); }

Result<void> run_list(const ViewListArgs& args, const TabrixServices& services) {
    auto reply = api::list_tabrix_views(services.client, args.table_id);
    if (!reply) return fail(std::move(reply.error()));
    auto mode = output_mode(args.output, services.console);
    // Human mode alone swaps an empty list for a note; the other modes still go through
    // print_view_list, so a script gets the usual form with no entries.
    if (mode == OutputMode::Human && reply->views.empty()) {
        return wrap_output_write_error(print_note(services.console, "No TABRIX views found for this table."));
    }
    // Taken after the request has finished, so the output is not held locked while waiting for the
    // network.
    std::lock_guard lock(services.console.out.lock());
    return print_view_list(services.console.out, reply->views, mode);
}

Result<void> run_get(const ViewArgs& args, const TabrixServices& services) {
    auto reply = api::get_tabrix_view(services.client, args.view_id);
    if (!reply) return fail(std::move(reply.error()));
    std::lock_guard lock(services.console.out.lock());
    return print_view(services.console.out, *reply, output_mode(args.output, services.console));
}

Result<void> run_create_property(const CreateViewPropertyArgs& args, const TabrixServices& services) {
    // If this read fails, no change has been sent, so the error leaves without the recheck hint.
    auto generation = fetch_view_generation(services.client, args.view_id);
    if (!generation) return fail(std::move(generation.error()));
    records::ColumnConfig config;
    // Without a related collection the config stays at its defaults; with one, the type and the ID
    // are set together.
    if (args.related_collection_id) {
        config.entity_type = records::ColumnEntityType::Collection;
        config.id = args.related_collection_id;
    }
    // The name is trimmed here, so `" Status "` is sent as `Status`.
    auto reply = api::add_tabrix_view_column(services.client, args.view_id, *generation,
                                             std::string(trim_whitespace(args.name)), args.column_type, std::move(config));
    if (!reply) return fail(with_recheck_hint(std::move(reply.error()), view_recheck(args.view_id)));
    return print_property_mutation(services.console, *reply, output_mode(args.output, services.console), "created");
}

Result<void> run_delete_property(const DeleteViewPropertyArgs& args, const TabrixServices& services) {
    // Three outcomes: an error ends the command, false means the user declined, true goes on.
    auto go_on = confirm_destructive(services, args.yes,
                                     {"Delete property " + output::with_visible_controls(args.property_id) + " from view " + output::with_visible_controls(args.view_id) + "?",
                                      "Cannot confirm view property deletion in a non-interactive environment.", kConfirmHint});
    if (!go_on) return fail(std::move(go_on.error()));
    // Declining counts as success: the command ends without a request and without output from
    // here.
    if (!*go_on) return {};
    // Read after the prompt, not before it, so that the time the user takes to answer does not age
    // the generation sent with the deletion.
    auto generation = fetch_view_generation(services.client, args.view_id);
    if (!generation) return fail(std::move(generation.error()));
    auto reply = api::remove_tabrix_view_column(services.client, args.view_id, args.property_id, *generation);
    if (!reply) return fail(with_recheck_hint(std::move(reply.error()), view_recheck(args.view_id)));
    return print_property_mutation(services.console, *reply, output_mode(args.output, services.console), "deleted");
}

Result<void> run_detach(const DetachViewDataSourceArgs& args, const TabrixServices& services) {
    auto go_on = confirm_destructive(
        services, args.yes,
        {"Stop view " + output::with_visible_controls(args.view_id) + " from syncing into its Lumora database? Its pages stay and become editable.",
         "Cannot confirm detaching a view in a non-interactive environment.", kConfirmHint});
    if (!go_on) return fail(std::move(go_on.error()));
    if (!*go_on) return {};
    // Unlike the property changes, a detach sends no generation, so there is no read before it.
    auto reply = api::detach_tabrix_view_data_source(services.client, args.view_id);
    if (!reply) return fail(with_detach_retry_hint(std::move(reply.error()), args.view_id));
    return print_detach_result(services.console, *reply, output_mode(args.output, services.console));
}

}  // namespace

// Reads the whole view and keeps just its generation. Call it right before the change that uses
// the number.
Result<std::uint64_t> fetch_view_generation(const api::ApiClient& client, const std::string& view_id) {
    auto reply = api::get_tabrix_view(client, view_id);
    if (!reply) return fail(std::move(reply.error()));
    return reply->view.generation;
}

CliError with_detach_retry_hint(CliError error, std::string_view view_id) {
    if (!outcome_unknown(error)) return error;
    // The quoted command carries `--yes`, so the second run finishes the work without asking
    // again.
    return CliError::with_hint_string(std::move(error), "Detach may have stopped partway. Run `lmr tabrix views detach-data-source " +
                                                            output::with_visible_controls(view_id) + " --yes` again to finish.");
}

Result<void> run_tabrix_views_command(const ViewsCommand& command, const ViewsServices& services) {
    return std::visit(
        [&](const auto& args) -> Result<void> {
            using Args = std::decay_t<decltype(args)>;
            // The branches are chosen at compile time, so each handler is compiled against its own
            // argument type alone. The last `else` takes whatever is left, here the detach; a new
            // kind of command needs its own branch above it. Joins get the full services because
            // finding a join target also needs the data-source lookup.
            if constexpr (std::is_same_v<Args, ViewListArgs>)
                return run_list(args, services.tabrix);
            else if constexpr (std::is_same_v<Args, ViewArgs>)
                return run_get(args, services.tabrix);
            else if constexpr (std::is_same_v<Args, ViewPropertiesCommand>)
                return std::visit(
                    [&](const auto& property) -> Result<void> {
                        // Same pattern one level down: whatever is not a creation is handled as a
                        // deletion.
                        if constexpr (std::is_same_v<std::decay_t<decltype(property)>, CreateViewPropertyArgs>)
                            return run_create_property(property, services.tabrix);
                        else
                            return run_delete_property(property, services.tabrix);
                    },
                    args);
            else if constexpr (std::is_same_v<Args, ViewJoinsCommand>)
                return run_view_joins_command(args, services);
            else
                return run_detach(args, services.tabrix);
        },
        command);
}

}  // namespace lmr::commands::tabrix
