/*
 * Carries out the column subcommands: a visitor picks the handler by argument type, and create,
 * update and delete each check their input or ask for confirmation, settle the output mode, make
 * one service call and pass its reply to a shared ending. That ending either adds to the error a
 * hint with a command that rereads the table, or reports the changed column in the chosen mode.
 * Input checks come before the call, so a bad name or a missing title is refused without a
 * request. Optimize and unoptimize are only forwarded from here.
 */
#include "commands/tabrix/columns/run.hpp"

#include "api/tabrix_calls.hpp"
#include "base/utf8.hpp"
#include "commands/tabrix/columns/optimize.hpp"
#include "commands/tabrix/tables/render.hpp"
#include "error/report.hpp"
#include "output/visible_controls.hpp"
#include "platform/keyed_hash.hpp"

namespace lmr::commands::tabrix {
namespace {

using output::OutputMode;

// The ID is user input that ends up in a message, so its control characters are made visible
// rather than sent raw to the terminal.
std::string recheck_command(std::string_view table_id) {
    return "lmr tabrix tables get " + output::with_visible_controls(table_id);
}

// The human success line, or the column's ID (plain) or record (JSON) on
// standard output.
Result<void> report_column(const TabrixServices& services, const records::MutationColumn& column, OutputMode mode,
                           std::string_view done) {
    // Human and Plain return from inside the switch; only Json breaks out of it to the code below.
    switch (mode) {
        case OutputMode::Human:
            print_success(services.console, std::string(done) + shown(column.id));
            return {};
        case OutputMode::Plain:
            return wrap_output_write_error(services.console.out.write(column.id + "\n"));
        case OutputMode::Json:
            break;
    }
    // The guard lives until the return, so the whole record is written under one hold of the
    // output lock.
    std::lock_guard lock(services.console.out.lock());
    return print_record_json(services.console.out, column, "Failed to serialize TABRIX column");
}

// Takes the reply by value so that its error can be moved into the hinted one. After a lost
// response nobody knows whether the change took place, hence the hint to look at the table again
// before retrying.
Result<void> finish(const TabrixServices& services, Result<records::MutationColumn> reply, std::string_view table_id,
                    OutputMode mode, std::string_view done) {
    if (!reply) return fail(with_recheck_hint(std::move(reply.error()), recheck_command(table_id)));
    return report_column(services, *reply, mode, done);
}

Result<void> run_create(const CreateColumnArgs& args, const TabrixServices& services) {
    if (auto valid = validate_column_spec(args); !valid) return valid;
    auto mode = output_mode(args.output, services.console);
    // Stays at its defaults for a type without a relation. validate_column_spec has already made
    // sure that the ID is present exactly for the relation types, so its presence alone decides
    // here.
    records::ColumnConfig config;
    if (args.related_collection_id) {
        config.entity_type = records::ColumnEntityType::Collection;
        config.id = args.related_collection_id;
    }
    std::vector<records::CreateSelectOption> options;
    // Option names and titles are passed on as typed, while the column's own name and title are
    // trimmed below.
    for (const auto& option : args.options) options.push_back({option.name, option.title, std::nullopt});
    auto reply = api::add_tabrix_column(services.client, args.table_id, std::string(trim_whitespace(args.name)),
                                        std::string(trim_whitespace(args.title)), args.column_type, std::move(config),
                                        args.mutability, std::move(options));
    return finish(services, std::move(reply), args.table_id, mode, "Column created: ");
}

Result<void> run_update(const UpdateColumnArgs& args, const TabrixServices& services) {
    // The trimmed text is both checked and sent: "  Due " goes out as "Due", and a title of blanks
    // stops here.
    auto title = trim_whitespace(args.title);
    if (title.empty()) return fail(CliError::api_message("Column title cannot be empty."));
    auto mode = output_mode(args.output, services.console);
    auto reply = api::update_tabrix_column_title(services.client, args.table_id, args.column_id, std::string(title));
    return finish(services, std::move(reply), args.table_id, mode, "Column title updated: ");
}

Result<void> run_delete(const DeleteColumnArgs& args, const TabrixServices& services) {
    auto go_on = confirm_destructive(
        services, args.yes,
        {"Delete column " + output::with_visible_controls(args.column_id) + " from table " + output::with_visible_controls(args.table_id) + "?",
         "Cannot confirm column deletion in a non-interactive environment.", "Use --yes to skip the confirmation prompt."});
    // Two layers are unpacked: an error means the question could not be settled, while a value of
    // false means the user declined, which ends the command successfully with no request and no
    // output.
    if (!go_on) return fail(std::move(go_on.error()));
    if (!*go_on) return {};
    auto mode = output_mode(args.output, services.console);
    auto reply = api::remove_tabrix_column(services.client, args.table_id, args.column_id);
    return finish(services, std::move(reply), args.table_id, mode, "Column deleted: ");
}

}  // namespace

Result<void> validate_relation_args(records::ColumnType column_type, const std::optional<std::string>& related_collection_id) {
    bool relation = column_type == records::ColumnType::Relation || column_type == records::ColumnType::ArrayRelation;
    if (relation && !related_collection_id) return fail(CliError::usage("Relation columns require --related-collection-id."));
    // The reverse case has to be refused too, because run_create builds a collection config
    // whenever an ID is given, whatever the column type.
    if (!relation && related_collection_id) {
        return fail(
            CliError::usage("--related-collection-id requires --type "
                            "relation or --type array-relation."));
    }
    return {};
}

// Checks run in a fixed order and the first failure is the one reported, so a relation column with
// neither a collection ID nor a name complains about the ID.
Result<void> validate_column_spec(const CreateColumnArgs& args) {
    if (auto relation = validate_relation_args(args.column_type, args.related_collection_id); !relation) return relation;
    if (trim_whitespace(args.name).empty()) return fail(CliError::api_message("Column name cannot be empty."));
    if (trim_whitespace(args.title).empty()) return fail(CliError::api_message("Column title cannot be empty."));
    if (!args.options.empty() && args.column_type != records::ColumnType::Select &&
        args.column_type != records::ColumnType::MultiSelect) {
        return fail(CliError::api_message("--option requires --type select or --type multi-select."));
    }
    // Names are compared as typed, so "Open" and "Open " count as two options. An insert that adds
    // nothing reveals a repeat and ends the check there.
    platform::KeyedViewSet names;
    for (const auto& option : args.options) {
        if (!names.insert(option.name).second) return fail(CliError::api_message("Select option names must be unique."));
    }
    return {};
}

Result<void> run_tabrix_columns_command(const ColumnsCommand& command, const TabrixServices& services) {
    return std::visit(
        [&](const auto& args) -> Result<void> {
            using Args = std::decay_t<decltype(args)>;
            // The final else takes whatever alternative is left over, so a new argument type in
            // ColumnsCommand needs its own branch ahead of it.
            if constexpr (std::is_same_v<Args, CreateColumnArgs>)
                return run_create(args, services);
            else if constexpr (std::is_same_v<Args, UpdateColumnArgs>)
                return run_update(args, services);
            else if constexpr (std::is_same_v<Args, DeleteColumnArgs>)
                return run_delete(args, services);
            else if constexpr (std::is_same_v<Args, OptimizeColumnArgs>)
                return run_optimize_column(args, services);
            else
                return run_unoptimize_column(args, services);
        },
        command);
}

}  // namespace lmr::commands::tabrix
