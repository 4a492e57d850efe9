/*
 * Carries out the parsed `tables` subcommands. run_tabrix_tables_command visits the command
 * variant and hands each alternative to its own runner, which calls the service through the api
 * functions and then prints in the chosen output mode. Plan and apply start from a declaration,
 * either read earlier by read_table_declaration_input or read on the spot, and both ways pass the
 * column checks of read_table_declaration. The listing and the schema also refresh completion
 * caches before they print. Failures travel upward as error results, and structured output is
 * written while the console's output lock is held.
 */
#include "commands/tabrix/tables/run.hpp"

#include "api/tabrix_calls.hpp"
#include "base/utf8.hpp"
#include "ids/ids.hpp"
#include "commands/tabrix/columns/index_render.hpp"
#include "commands/tabrix/tables/render.hpp"
#include "completions/id_caches.hpp"
#include "error/report.hpp"
#include "output/visible_controls.hpp"
#include "platform/atomic_file.hpp"
#include "platform/keyed_hash.hpp"
#include "platform/limits.hpp"

namespace lmr::commands::tabrix {
namespace {

using output::OutputMode;

// Both relation types, single and array, follow the same rule: they need a collection in their
// config, and other types must not have one.
bool is_relation(records::ColumnType type) {
    return type == records::ColumnType::Relation || type == records::ColumnType::ArrayRelation;
}

// Takes the column by mutable reference because a valid relation ID is written back in canonical
// form. Returns at the first broken rule, with an error that names the column.
Result<void> check_relation_scope(records::DesiredColumn& column) {
    auto& config = column.config;
    if (is_relation(column.type)) {
        // An ID made only of white space counts as missing. The test for a present ID has to stand
        // before the dereference in the last operand.
        if (config.entity_type != records::ColumnEntityType::Collection || !config.id || trim_whitespace(*config.id).empty()) {
            return fail(CliError::usage("Column '" + column.name +
                                        "' requires config with entity_type "
                                        "'collection' and a non-empty id."));
        }
        // The nil UUID is well formed and so gets through parsing; it needs its own comparison,
        // made on the canonical text so that one spelling is enough.
        auto canonical = ids::parse_uuid(*config.id);
        if (!canonical || *canonical == "00000000-0000-0000-0000-000000000000") {
            return fail(CliError::usage("Column '" + column.name + "' config: Invalid collection ID `" + *config.id +
                                        "`. Expected a non-nil UUID."));
        }
        // From here on the record holds the canonical spelling, so plan and apply send that and
        // not what the file's author typed.
        config.id = std::move(*canonical);
        return {};
    }
    // Either field alone is enough to refuse the column: a `text` column with an entity type but
    // no ID fails just as one with both does.
    if (config.entity_type || config.id) {
        return fail(CliError::usage("Column '" + column.name +
                                    "' has relation config, but its type is not "
                                    "relation or array_relation."));
    }
    return {};
}

// Collects every page before printing, so an error on a later page leaves standard output empty
// and the table cache as it was.
Result<void> run_list(const TablesListArgs& args, const TabrixServices& services, std::string_view workspace_id) {
    std::vector<records::TableSummary> tables;
    std::optional<std::string> cursor;
    // A repeat is told by the cursor's digest: the service sets how long a
    // cursor is, and the listing should not hold every one it was given.
    platform::SeenTexts seen;
    // `pages` counts the page being fetched, starting at 1, and the first request goes out with an
    // empty cursor. The loop has no condition of its own: it ends by the break on the last page or
    // by one of the error returns.
    for (std::size_t pages = 1;; ++pages) {
        auto page = api::list_tabrix_tables(services.client, cursor);
        if (!page) return fail(std::move(page.error()));
        tables.insert(tables.end(), std::make_move_iterator(page->tables.begin()), std::make_move_iterator(page->tables.end()));
        // Leaving here, ahead of the cursor checks, lets the last page come without a cursor.
        if (!page->has_more) break;
        if (!page->next_cursor || page->next_cursor->empty()) {
            return fail(CliError::api_message("TABRIX returned hasMore without a continuation cursor."));
        }
        // Remembering all earlier cursors, not just the previous one, also catches longer cycles:
        // after cursors A, B, A the third page is refused instead of looping.
        if (!seen.first_time(*page->next_cursor)) {
            return fail(CliError::api_message("TABRIX returned a repeated table-list cursor."));
        }
        // Tested only when more pages are promised, so a listing that ends exactly on page 1000
        // succeeds, while a page 1000 that still has a successor fails.
        if (pages >= kMaxTableListPages) {
            return fail(CliError::api_message("TABRIX table listing exceeded the " + std::to_string(kMaxTableListPages) +
                                              "-page safety bound."));
        }
        // Moved last, since the checks above still read the page's cursor.
        cursor = std::move(page->next_cursor);
    }
    // Saved only once the listing is complete, so completions are not built from part of the
    // tables. An empty listing is saved as well.
    completions::save_tabrix_tables_cache(services.console.env, workspace_id, tables);
    auto mode = output_mode(args, services.console);
    // The note replaces the table for human output only; plain and JSON go on to print_table_list
    // even with no tables, so scripts get the usual form.
    if (mode == OutputMode::Human && tables.empty()) {
        return wrap_output_write_error(print_note(services.console, "No TABRIX tables found in this workspace."));
    }
    std::lock_guard lock(services.console.out.lock());
    return print_table_list(services.console.out, tables, mode);
}

Result<void> run_get(const TablesGetArgs& args, const TabrixServices& services, std::string_view workspace_id,
                     config::Environment environment) {
    auto schema = api::get_tabrix_table_schema(services.client, args.table_id);
    if (!schema) return fail(std::move(schema.error()));
    // Runs before printing, so the cache is refreshed even when writing the schema fails.
    completions::update_related_collections_cache(services.console.env, environment, workspace_id, schema->columns);
    std::lock_guard lock(services.console.out.lock());
    return print_table_schema(services.console.out, *schema, output_mode(args.output, services.console));
}

Result<void> run_optimizations(const TablesOptimizationsArgs& args, const TabrixServices& services) {
    auto context = api::get_tabrix_table_optimization_context(services.client, args.table_id);
    if (!context) return fail(std::move(context.error()));
    std::lock_guard lock(services.console.out.lock());
    return render_table_optimization_context(services.console.out, *context, output_mode(args.output, services.console));
}

// The declaration the caller read, else the file's.
Result<records::TableDeclaration> take_declaration(std::optional<records::TableDeclaration>& read,
                                                   const std::filesystem::path& file) {
    // Moves the declaration out of the caller's optional, which still tests as filled afterwards;
    // call this once per run.
    if (read) return std::move(*read);
    return read_table_declaration(file);
}

Result<void> run_plan(const TablePlanArgs& args, const TabrixServices& services,
                      std::optional<records::TableDeclaration> read) {
    auto declaration = take_declaration(read, args.file);
    if (!declaration) return fail(std::move(declaration.error()));
    // The table can be moved away here because planning is the last use of the declaration;
    // run_apply needs it twice and passes it unmoved at this step.
    auto plan = api::plan_tabrix_table(services.client, std::move(declaration->table));
    if (!plan) return fail(std::move(plan.error()));
    std::lock_guard lock(services.console.out.lock());
    return print_table_plan(services.console.out, *plan, output_mode(args.output, services.console));
}

// Plans first, asks for confirmation if the plan is destructive, then applies with that plan's
// fingerprints. The order matters: the question depends on the plan, and nothing is applied before
// it is answered.
Result<void> run_apply(const TableApplyArgs& args, const TabrixServices& services,
                       std::optional<records::TableDeclaration> read) {
    auto declaration = take_declaration(read, args.file);
    if (!declaration) return fail(std::move(declaration.error()));
    auto plan = api::plan_tabrix_table(services.client, declaration->table);
    if (!plan) return fail(std::move(plan.error()));
    if (plan->destructive) {
        auto go_on = confirm_destructive(services, args.yes,
                                         {"Apply destructive TABRIX table changes?",
                                          "Cannot confirm destructive table changes in a "
                                          "non-interactive environment.",
                                          "Review the plan, then use --yes to apply it."});
        if (!go_on) return fail(std::move(go_on.error()));
        // A declined confirmation ends the run as a success, without sending the apply request.
        if (!*go_on) return {};
    }
    // Both fingerprints come from the plan fetched above, so the request refers to the plan that
    // was confirmed and not to a newer one.
    auto applied = api::apply_tabrix_table(services.client, std::move(declaration->table), std::move(plan->current_fingerprint),
                                           std::move(plan->plan_fingerprint));
    if (!applied) return fail(std::move(applied.error()));
    // Human and plain output finish inside the switch; JSON breaks out to the locked print below.
    // Plain writes the bare ID and a line feed for scripts to capture.
    switch (output_mode(args.output, services.console)) {
        case OutputMode::Human:
            print_success(services.console, "Table applied: " + shown(applied->table_id));
            return {};
        case OutputMode::Plain:
            return wrap_output_write_error(services.console.out.write(applied->table_id + "\n"));
        case OutputMode::Json:
            break;
    }
    std::lock_guard lock(services.console.out.lock());
    return print_record_json(services.console.out, *applied, "Failed to serialize TABRIX table result");
}

}  // namespace

Result<records::TableDeclaration> read_table_declaration(const std::filesystem::path& path) {
    // This form of the path is for messages only; the file is opened by the original path.
    const std::string shown_path = output::shown_path(path);
    auto bytes = platform::read_input_file(path, platform::kInputLimit);
    if (!bytes) return fail(CliError::io("Failed to read table declaration " + shown_path, std::move(bytes.error())));
    auto declaration = records::read<records::TableDeclaration>(*bytes);
    if (!declaration) {
        return fail(CliError::json("Failed to parse table declaration " + shown_path, Cause(declaration.error().message)));
    }
    // Stops at the first bad column, so a file with several mistakes reports them one run at a
    // time.
    for (auto& column : declaration->table.schema.columns) {
        if (auto checked = check_relation_scope(column); !checked) return fail(std::move(checked.error()));
    }
    return std::move(*declaration);
}

Result<std::optional<records::TableDeclaration>> read_table_declaration_input(const TablesCommand& command) {
    // The variant holds one alternative, so at most one of the two lookups sets the pointer. It
    // points into `command` and is used only within this call.
    const std::filesystem::path* file = nullptr;
    if (const auto* plan = std::get_if<TablePlanArgs>(&command)) file = &plan->file;
    if (const auto* apply = std::get_if<TableApplyArgs>(&command)) file = &apply->file;
    if (!file) return std::optional<records::TableDeclaration>();
    auto declaration = read_table_declaration(*file);
    if (!declaration) return fail(std::move(declaration.error()));
    return std::optional<records::TableDeclaration>(std::move(*declaration));
}

Result<void> run_tabrix_tables_command(const TablesCommand& command, const TabrixServices& services,
                                       std::string_view workspace_id, config::Environment environment,
                                       std::optional<records::TableDeclaration> declaration) {
    // Only one branch runs per visit, so moving `declaration` in two of them is sound. The last
    // branch is for TableApplyArgs; another alternative in the variant needs a branch of its own
    // above it.
    return std::visit(
        [&](const auto& args) -> Result<void> {
            using Args = std::decay_t<decltype(args)>;
            if constexpr (std::is_same_v<Args, TablesListArgs>)
                return run_list(args, services, workspace_id);
            else if constexpr (std::is_same_v<Args, TablesGetArgs>)
                return run_get(args, services, workspace_id, environment);
            else if constexpr (std::is_same_v<Args, TablesOptimizationsArgs>)
                return run_optimizations(args, services);
            else if constexpr (std::is_same_v<Args, TablePlanArgs>)
                return run_plan(args, services, std::move(declaration));
            else
                return run_apply(args, services, std::move(declaration));
        },
        command);
}

}  // namespace lmr::commands::tabrix
