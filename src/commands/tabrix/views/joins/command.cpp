/*
 * Builds the `joins` part of the command line and packs the parsed values into a ViewJoinsCommand,
 * itself wrapped in a ViewsCommand so that `run_views_command` serves these commands too. Create
 * and update share one argument builder, `add_create_view_join_args`, and one reader, `read_join`;
 * update adds a join ID to both. The names in the declarations and in the readers must stay in
 * step. Repeated or blank-looking property IDs are not sorted out here but when the command runs.
 */
#include "commands/tabrix/views/joins/command.hpp"

#include "cli/help_text.hpp"
#include "ids/value_parsers.hpp"
#include "commands/tabrix/runner.hpp"
#include "commands/tabrix/views/command.hpp"

namespace lmr::commands::tabrix {

namespace {

using cli::Arg;
using cli::Command;

// Kept in a static because `Text::borrowed` is given a reference to it, which must outlive the
// command that shows it. Create and update both show this text, so it covers the rules of both.
const std::string& join_after_help() {
    static const std::string text = cli::help_heading("Target Resolution:") +
                                    "\n  --target-id is probed as both an Tabrix table and a Lumora data source. A"
                                    "\n  Lumora database ID or a copied database link resolves to its underlying"
                                    "\n  data source before the join is saved. The command fails when the target"
                                    "\n  matches neither, and when it matches both."
                                    "\n\n" +
                                    cli::help_heading("Updates:") +
                                    "\n  update replaces the target, keys, and selected properties. Pass the"
                                    "\n  complete property list. Properties omitted from this update are removed"
                                    "\n  from the join. The target can change within the same source type; switching"
                                    "\n  between Tabrix and Lumora requires deleting and creating the join."
                                    "\n\n" +
                                    cli::help_heading("Keys and Projection:") +
                                    "\n  Every key is a property or column ID: --left-key comes from the base view"
                                    "\n  (`lmr tabrix views get`), --right-key and --property from the target."
                                    "\n  --property is repeatable and its values must be unique."
                                    "\n\n" +
                                    environment_block("Tabrix", true);
    return text;
}

// Reads what `add_create_view_join_args` declares and nothing more, so it works for create and
// update alike. It must not ask for "join_id", which create does not declare.
CreateViewJoinArgs read_join(const cli::Matches& m) {
    // The value may come from the option or from the environment variable bound to it. Either way
    // an empty string is dropped, so later code sees a non-empty version or none.
    auto version = m.get<std::string>("lumora_version");
    // An empty LUMORA_API_VERSION counts as unset.
    if (version && version->empty()) version.reset();
    // `get_all` collects each use of `--property`: `--property a --property b` gives two entries.
    // Duplicates pass through to `validate_projected_property_ids`.
    return {.view_id = m.required<std::string>("view_id"),
            .target_id = m.required<std::string>("target_id"),
            .left_key = m.required<std::string>("left_key"),
            .right_key = m.required<std::string>("right_key"),
            .selected_property_ids = m.get_all<std::string>("selected_property_ids"),
            .lumora_version = std::move(version),
            .output = read_output_args(m)};
}

// The explicit ViewJoinsCommand matters here. ViewArgs is an alternative of both variants, so
// returning the bare record would select the one that `views get` uses, and `joins list` would run
// as a different command.
ViewsCommand read_list(const cli::Matches& m) { return ViewJoinsCommand{read_view_args(m)}; }
ViewsCommand read_create(const cli::Matches& m) { return ViewJoinsCommand{read_join(m)}; }
// Nests the shared join record and puts the join ID beside it, which lets the run step treat an
// update as a create with one extra value.
ViewsCommand read_update(const cli::Matches& m) {
    return ViewJoinsCommand{UpdateViewJoinArgs{.join = read_join(m), .join_id = m.required<std::string>("join_id")}};
}
ViewsCommand read_delete(const cli::Matches& m) {
    return ViewJoinsCommand{DeleteViewJoinArgs{.view_id = m.required<std::string>("view_id"),
                                               .join_id = m.required<std::string>("join_id"),
                                               .yes = m.flag("yes"),
                                               .output = read_output_args(m)}};
}

}  // namespace

// Serves both create and update. Whatever is added here becomes part of both commands and must
// also be read in `read_join`.
void add_create_view_join_args(Command& command) {
    command.add_arg(Arg::positional("view_id").help("View ID").required());
    // The parser accepts an ID or a copied database link and passes on the UUID found in it. It
    // does not tell which kind of target the UUID belongs to; `resolve_join_target` finds that out
    // with requests.
    command.add_arg(Arg::option("target_id")
                        .help("Tabrix table ID, Lumora database ID or URL, or data source ID to join as the right side")
                        .required()
                        .parse_with(ids::parse_join_target_id_arg));
    command.add_arg(Arg::option("left_key").help("Base-view property ID used as the left join key").required().parse_with(ids::parse_non_empty_arg));
    command.add_arg(
        Arg::option("right_key").help("Target column or property ID used as the right join key").required().parse_with(ids::parse_non_empty_arg));
    // Stored as "selected_property_ids" but typed as `--property`. `required` asks for at least
    // one use and `repeatable` allows more; the parser looks at one value at a time, so it cannot
    // notice that two are equal.
    command.add_arg(Arg::option("selected_property_ids")
                        .long_flag("property")
                        .value_name("PROPERTY_ID")
                        .help("Target column or property ID to project; repeat for multiple IDs")
                        .required()
                        .repeatable()
                        .parse_with(ids::parse_non_empty_arg));
    // Not required: without the option the environment variable is used, and without both the
    // reader gets no value.
    command.add_arg(Arg::option("lumora_version")
                        .value_name("VERSION")
                        .help("Lumora API version used while resolving database and data source targets")
                        .env("LUMORA_API_VERSION"));
    add_tabrix_output_args(command);
    // Set inside the shared function, so create and update cannot end up with different help.
    command.set_after_long_help(cli::Text::borrowed(join_after_help()));
}

// Fills the `joins` node with four leaves. Each is finished before it is moved into the parent,
// and each reader returns the alternative that `run_view_joins_command` dispatches on.
void build_tabrix_view_joins_subcommands(Command& joins) {
    Command list("list");
    // Declares what `read_view_args` reads back in `read_list`, output options included.
    add_view_args(list);
    list.set_about("List saved joins and their selected properties");
    list.set_runs(runs_with(read_list, run_views_command));
    joins.add_subcommand(std::move(list).alias("ls"));

    Command update("update");
    add_create_view_join_args(update);
    // Added after the shared arguments, so the view ID is declared first and the join ID second,
    // the same order as in `joins delete`.
    update.add_arg(Arg::positional("join_id").help("Join ID from `views joins list`").required());
    update.set_about("Replace a join's target, keys, and properties; keep its source type");
    update.set_runs(runs_with(read_update, run_views_command));
    joins.add_subcommand(std::move(update));

    Command create("create");
    add_create_view_join_args(create);
    create.set_about("Create a join to an Tabrix table or Lumora database");
    create.set_runs(runs_with(read_create, run_views_command));
    joins.add_subcommand(std::move(create));

    // Takes the two IDs directly and not through the shared builder, because a deletion needs no
    // target, keys or properties.
    Command remove("delete");
    remove.add_arg(Arg::positional("view_id").help("View ID").required());
    remove.add_arg(Arg::positional("join_id").help("Join ID").required());
    remove.add_arg(Arg::flag("yes").help("Skip the confirmation prompt"));
    add_tabrix_output_args(remove);
    // Borrowed from the `views` commands, so property and join deletion explain themselves in the
    // same words.
    remove.set_after_long_help(cli::Text::borrowed(view_deletion_after_help()));
    remove.set_about("Delete a view-owned join and its projected properties");
    remove.set_runs(runs_with(read_delete, run_views_command));
    joins.add_subcommand(std::move(remove).alias("rm"));
}

}  // namespace lmr::commands::tabrix
