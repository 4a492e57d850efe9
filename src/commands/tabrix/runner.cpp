/*
 * Takes a parsed command from its local checks to a finished run. The handlers at the end pass
 * their records to one runner, which checks the arguments, reads the credentials, builds the
 * client and picks the group's run function by the variant's type. A declaration read during the
 * checks is moved into the tables run. After a successful run, the collection ID of a new relation
 * column or view property is added to the completion cache.
 */
#include "commands/tabrix/runner.hpp"

#include <chrono>
#include <thread>

#include "api/api_client.hpp"
#include "api/tabrix_calls.hpp"
#include "commands/shared/handler.hpp"
#include "commands/tabrix/columns/run.hpp"
#include "commands/tabrix/rows/run.hpp"
#include "commands/tabrix/tables/run.hpp"
#include "commands/tabrix/views/run.hpp"
#include "commands/datasources/datasources.hpp"
#include "completions/id_caches.hpp"
#include "output/table.hpp"

namespace lmr::commands::tabrix {
namespace {

// Steps through two nested variants and gives null as soon as one holds something else, so callers
// need a single test. The pointer leads into `command` and must not outlive it.
const CreateViewPropertyArgs* new_view_property(const TabrixCommand& command) {
    const auto* views = std::get_if<ViewsCommand>(&command);
    const auto* properties = views ? std::get_if<ViewPropertiesCommand>(views) : nullptr;
    return properties ? std::get_if<CreateViewPropertyArgs>(properties) : nullptr;
}

}  // namespace

Result<void> run_tabrix_status(const StatusArgs& args, const TabrixServices& services) {
    auto reply = api::get_tabrix_status(services.client);
    if (!reply) return fail(std::move(reply.error()));
    auto word = records::wire_name(reply->status);
    {
        // The lock covers the printing alone and is released at the end of this block, before the
        // readiness check builds its error.
        std::lock_guard lock(services.console.out.lock());
        auto printed = output::print_tabrix_status(services.console.out, word, output_mode(args.output, services.console));
        if (!printed) return printed;
    }
    // This comes after the printing, so the status is shown even when the command then fails.
    // Without `--check`, a store that is not ready still ends in success.
    if (args.check && reply->status != records::WorkspaceProvisioningStatus::Ready) {
        return fail(CliError::project("TABRIX is not ready (status: " + std::string(word) + ").", ""));
    }
    return {};
}

Result<std::optional<records::TableDeclaration>> check_tabrix_command_locally(const TabrixCommand& command) {
    using Checked = Result<std::optional<records::TableDeclaration>>;
    // Only plan and apply read something the run needs; the others pass or fail.
    const auto verdict = [](Result<void> checked) -> Checked {
        // Turns a check with no value into the return type here: an error is carried over, and a
        // pass becomes an empty optional.
        if (!checked) return fail(std::move(checked.error()));
        return std::nullopt;
    };
    // All tables commands go through the reader, including those like list and get that have no
    // file argument.
    if (const auto* tables = std::get_if<TablesCommand>(&command)) return read_table_declaration_input(*tables);
    if (const auto* columns = std::get_if<ColumnsCommand>(&command)) {
        if (const auto* create = std::get_if<CreateColumnArgs>(columns)) return verdict(validate_column_spec(*create));
    }
    if (const auto* property = new_view_property(command)) {
        // A view property is held to a check on the pairing of its column type and its related
        // collection ID.
        return verdict(validate_relation_args(property->column_type, property->related_collection_id));
    }
    // Status and rows commands end here, as do columns and views commands that create no column or
    // property.
    return std::nullopt;
}

Result<void> run_tabrix_command(CommandContext& context, const TabrixCommand& command) {
    // Comes first so that a bad declaration or column is reported without needing credentials.
    auto declaration = check_tabrix_command_locally(command);
    if (!declaration) return fail(std::move(declaration.error()));
    auto credentials = context.credentials();
    if (!credentials) return fail(std::move(credentials.error()));
    // Copied out now because the next statement moves the credentials into the client; the ID is
    // needed again for the tables run and for the cache.
    std::string workspace_id = credentials->workspace_id;
    api::ApiClient client(context.console, std::move(*credentials), context.verbose, context.unsafe_verbose);
    // Holds references, so `client` and `context` have to live until the run is over.
    TabrixServices services{context.console, client, context.confirm};

    auto result = std::visit(
        [&](const auto& group) -> Result<void> {
            using Group = std::decay_t<decltype(group)>;
            // The groups take different parameters, so the branch is chosen at compile time and
            // the calls that do not fit the type are dropped. The tables branch moves the
            // declaration out, so it must not be read after the visit.
            if constexpr (std::is_same_v<Group, StatusArgs>)
                return run_tabrix_status(group, services);
            else if constexpr (std::is_same_v<Group, TablesCommand>)
                return run_tabrix_tables_command(group, services, workspace_id, context.environment, std::move(*declaration));
            else if constexpr (std::is_same_v<Group, ColumnsCommand>)
                return run_tabrix_columns_command(group, services);
            else if constexpr (std::is_same_v<Group, ViewsCommand>)
                return run_tabrix_views_command(group, {services, datasources::lookup_inputs(context)});
            else {
                // A new alternative in `TabrixCommand` without a branch of its own stops the build
                // here instead of being treated as a rows command.
                static_assert(std::is_same_v<Group, RowsCommand>);
                // Supplies a real pause that blocks this thread; the rows code itself only sees a
                // callable.
                return run_tabrix_rows_command(group, services,
                                               [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
            }
        },
        command);
    // A failed run leaves here, so only runs that succeeded add to the completion cache.
    if (!result) return result;

    // A new relation column or property: its collection completes later.
    const std::optional<std::string>* related = nullptr;
    // `related` stays null when the command creates neither a column nor a property. When it is
    // set, it points at an optional inside `command` that may itself be empty, which is why both
    // are tested below.
    if (const auto* columns = std::get_if<ColumnsCommand>(&command)) {
        if (const auto* create = std::get_if<CreateColumnArgs>(columns)) related = &create->related_collection_id;
    } else if (const auto* property = new_view_property(command)) {
        related = &property->related_collection_id;
    }
    if (related && *related) {
        completions::add_related_collection_id(context.console.env, context.environment, workspace_id, **related);
    }
    return {};
}

// The status record is itself an alternative of `TabrixCommand`; the tables, columns and rows
// records below are first wrapped in the variant of their group.
Result<void> run_status_command(CommandContext& context, const StatusArgs& args) { return run_tabrix_command(context, args); }
Result<void> run_tables_list_command(CommandContext& context, const TablesListArgs& args) {
    return run_tabrix_command(context, TablesCommand{args});
}
Result<void> run_tables_get_command(CommandContext& context, const TablesGetArgs& args) {
    return run_tabrix_command(context, TablesCommand{args});
}
Result<void> run_tables_optimizations_command(CommandContext& context, const TablesOptimizationsArgs& args) {
    return run_tabrix_command(context, TablesCommand{args});
}
Result<void> run_tables_plan_command(CommandContext& context, const TablePlanArgs& args) {
    return run_tabrix_command(context, TablesCommand{args});
}
Result<void> run_tables_apply_command(CommandContext& context, const TableApplyArgs& args) {
    return run_tabrix_command(context, TablesCommand{args});
}
Result<void> run_columns_optimize_command(CommandContext& context, const OptimizeColumnArgs& args) {
    return run_tabrix_command(context, ColumnsCommand{args});
}
Result<void> run_columns_unoptimize_command(CommandContext& context, const UnoptimizeColumnArgs& args) {
    return run_tabrix_command(context, ColumnsCommand{args});
}
Result<void> run_columns_create_command(CommandContext& context, const CreateColumnArgs& args) {
    return run_tabrix_command(context, ColumnsCommand{args});
}
Result<void> run_columns_update_command(CommandContext& context, const UpdateColumnArgs& args) {
    return run_tabrix_command(context, ColumnsCommand{args});
}
Result<void> run_columns_delete_command(CommandContext& context, const DeleteColumnArgs& args) {
    return run_tabrix_command(context, ColumnsCommand{args});
}
// The views group arrives already wrapped, so one handler serves all its subcommands.
Result<void> run_views_command(CommandContext& context, const ViewsCommand& command) {
    return run_tabrix_command(context, command);
}
Result<void> run_rows_get_command(CommandContext& context, const GetRowArgs& args) {
    return run_tabrix_command(context, RowsCommand{args});
}
Result<void> run_rows_query_command(CommandContext& context, const QueryArgs& args) {
    return run_tabrix_command(context, RowsCommand{args});
}
Result<void> run_rows_import_command(CommandContext& context, const ImportRowsArgs& args) {
    return run_tabrix_command(context, RowsCommand{args});
}

}  // namespace lmr::commands::tabrix
