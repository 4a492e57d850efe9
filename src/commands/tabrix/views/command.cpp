/*
 * Builds the `views` part of the command line and turns what was parsed into one ViewsCommand
 * value. Each leaf command is declared with its arguments and help, then bound through `runs_with`
 * to a reader function and to `run_views_command`. A reader looks arguments up by the string name
 * used in the declaration, so the two must be changed together. The readers only copy values into
 * option records; they neither prompt nor send requests. `properties` and `joins` are inner nodes
 * whose own builder functions are handed over with `deferred`.
 */
#include "commands/tabrix/views/command.hpp"

#include "cli/help_text.hpp"
#include "ids/value_parsers.hpp"
#include "commands/tabrix/value_sets.hpp"
#include "completions/completers.hpp"
#include "commands/tabrix/runner.hpp"

namespace lmr::commands::tabrix {

namespace {

using cli::Arg;
using cli::Command;

// Joined once, on the first call, and kept in a static, so the reference that goes to
// `Text::borrowed` stays valid for the rest of the run. A local string here would leave the help
// text dangling.
const std::string& detach_after_help() {
    static const std::string text = cli::help_heading("Effect:") +
                                    "\n  The view stops syncing into its Lumora database. The database and its"
                                    "\n  pages stay, and their properties become editable in Lumora. The view"
                                    "\n  and its Tabrix table are unchanged. There is no reattach."
                                    "\n\n" +
                                    cli::help_heading("Confirmation:") +
                                    "\n  Without --yes it prompts with the view ID and defaults to no; --json and"
                                    "\n  --plain do not bypass the prompt. Piped, CI, and agent callers have no"
                                    "\n  terminal, so the command fails there unless --yes is passed."
                                    "\n\n" +
                                    cli::help_heading("Retries:") +
                                    "\n  Detach is safe to repeat. If it fails partway, run it again to finish."
                                    "\n  A view that is already detached reports `alreadyDetached`."
                                    "\n\n" +
                                    tabrix_environment_block();
    return text;
}

ViewsCommand read_list(const cli::Matches& m) {
    return ViewListArgs{.table_id = m.required<std::string>("table_id"), .output = read_output_args(m)};
}
ViewsCommand read_get(const cli::Matches& m) { return read_view_args(m); }
// Names the inner variant, so a property command sits two levels deep: ViewsCommand holds
// ViewPropertiesCommand, which holds the create record. `related_collection_id` is read with `get`
// because the option is not required, and stays empty when it was not given.
ViewsCommand read_create_property(const cli::Matches& m) {
    return ViewPropertiesCommand{CreateViewPropertyArgs{.view_id = m.required<std::string>("view_id"),
                                                        .name = m.required<std::string>("name"),
                                                        .column_type = m.required<records::ColumnType>("column_type"),
                                                        .related_collection_id = m.get<std::string>("related_collection_id"),
                                                        .output = read_output_args(m)}};
}
// `--yes` is only recorded here; a missing flag gives false and the command goes on to the run
// step with that value.
ViewsCommand read_delete_property(const cli::Matches& m) {
    return ViewPropertiesCommand{DeleteViewPropertyArgs{.view_id = m.required<std::string>("view_id"),
                                                        .property_id = m.required<std::string>("property_id"),
                                                        .yes = m.flag("yes"),
                                                        .output = read_output_args(m)}};
}
ViewsCommand read_detach(const cli::Matches& m) {
    return DetachViewDataSourceArgs{
        .view_id = m.required<std::string>("view_id"), .yes = m.flag("yes"), .output = read_output_args(m)};
}

// Shared by the commands that take the view ID directly. The name "view_id" is the key their
// readers ask for with `required`.
Arg view_id() { return Arg::positional("view_id").help("View ID").required(); }
Arg yes() { return Arg::flag("yes").help("Skip the confirmation prompt"); }

// Fills the `properties` node; it is passed as a function to `deferred` in
// `build_tabrix_views_subcommands`.
void build_properties_subcommands(Command& properties) {
    Command create("create");
    create.add_arg(view_id());
    // Must be present and must pass the parser, so `--name ""` is refused before
    // `read_create_property` runs.
    create.add_arg(Arg::option("name").help("Human-readable property name").required().parse_with(ids::parse_non_empty_arg));
    // The argument is stored as "column_type" while the user types `--type`; the reader must use
    // the stored name. The parser has to yield a `records::ColumnType`, the type the reader asks
    // for.
    create.add_arg(Arg::option("column_type")
                       .long_flag("type")
                       .help("Property type")
                       .required()
                       .possible_values(column_type_values())
                       .parse_with(parse_column_type_cli_value));
    // The parser turns down a nil UUID while the arguments are read, so a value that reaches the
    // record is usable as an ID. Whether the chosen property type needs one is stated in the help
    // and not enforced by this declaration.
    create.add_arg(Arg::option("related_collection_id")
                       .value_name("COLLECTION_ID")
                       .help("Required non-nil collection UUID for relation and array-relation properties")
                       .parse_with(ids::parse_non_nil_uuid_arg)
                       .completer(completions::complete_related_collection_ids));
    add_tabrix_output_args(create);
    create.set_after_long_help(cli::Text::borrowed(tabrix_environment_block()));
    create.set_about("Create a custom property");
    create.set_runs(runs_with(read_create_property, run_views_command));
    // The command is moved into its parent, so arguments, help and run function must be set before
    // this point.
    properties.add_subcommand(std::move(create));

    Command remove("delete");
    remove.add_arg(view_id());
    remove.add_arg(Arg::positional("property_id").help("Custom property ID").required());
    remove.add_arg(yes());
    add_tabrix_output_args(remove);
    // The same text as for `joins delete`, taken from the one shared function.
    remove.set_after_long_help(cli::Text::borrowed(view_deletion_after_help()));
    remove.set_about("Delete a custom property");
    remove.set_runs(runs_with(read_delete_property, run_views_command));
    properties.add_subcommand(std::move(remove).alias("rm"));
}

}  // namespace

// Outside the unnamed namespace because the joins commands use it as well. The static gives the
// borrowed help text the lifetime it needs.
const std::string& view_deletion_after_help() {
    static const std::string text = deletion_after_help("Tabrix");
    return text;
}

// Expects the `views` node and adds six children to it: four leaves (list, get and
// detach-data-source among them) are wrong to count on without their readers, so a new leaf needs
// a record in ViewsCommand, a reader and a `set_runs` call.
void build_tabrix_views_subcommands(Command& views) {
    Command list("list");
    list.add_arg(Arg::positional("table_id").help("Table ID").required());
    add_tabrix_output_args(list);
    list.set_after_long_help(cli::Text::borrowed(tabrix_environment_block()));
    list.set_about("List the saved views for a table");
    list.set_runs(runs_with(read_list, run_views_command));
    views.add_subcommand(std::move(list).alias("ls"));

    Command get("get");
    // Goes with `read_view_args` in `read_get`: the view ID and the output options are declared
    // and read as a pair, which is why neither is added here by hand.
    add_view_args(get);
    get.set_about("Get one resolved saved view");
    get.set_long_about(
        "Get one resolved saved view\n\nIncludes related collection IDs in human and plain output and column config in JSON.");
    get.set_runs(runs_with(read_get, run_views_command));
    views.add_subcommand(std::move(get));

    // Has no run function of its own, so a bare `views properties` is not a complete command and a
    // subcommand must follow.
    views.add_subcommand(Command("properties")
                             .about("Manage custom properties on a view")
                             .requires_subcommand()
                             .deferred(build_properties_subcommands));
    views.add_subcommand(
        Command("joins").about("Manage view-owned joins").requires_subcommand().deferred(build_tabrix_view_joins_subcommands));

    // Uses its own help instead of the deletion text, since detaching keeps the database and its
    // pages and can be repeated after a partial failure.
    Command detach("detach-data-source");
    detach.add_arg(view_id());
    detach.add_arg(yes());
    add_tabrix_output_args(detach);
    detach.set_after_long_help(cli::Text::borrowed(detach_after_help()));
    detach.set_about("Stop a view from syncing into its Lumora database");
    detach.set_long_about("Stop a view from syncing into its Lumora database\n\nThe database's pages stay and become editable in Lumora.");
    detach.set_runs(runs_with(read_detach, run_views_command));
    views.add_subcommand(std::move(detach));
}

}  // namespace lmr::commands::tabrix
