/*
 * Declares the `call` and `list` subcommands and decides what `call` does. The arguments are bound
 * to the fields of CallArgs and ListArgs, which the handlers then receive. `call` has its own help
 * flag, because with a tool name help means the tool's documentation and without one it means the
 * command's own help.
 */
#include "commands/tools/tools.hpp"

#include "cli/style.hpp"
#include "cli/help.hpp"
#include "commands/shared/env_help.hpp"
#include "commands/shared/handler.hpp"
#include "commands/shared/output_flags.hpp"

namespace lmr::commands::tools {

namespace {

// The long help of `tools call`, from the whole tree.
std::string tools_call_help(CommandContext& context) {
    // `tools` and `call` point into this local tree, so it must live until the help is rendered.
    cli::Command root = context.command_tree();
    const cli::Command* tools = root.find_subcommand("tools");
    const cli::Command* call = tools ? tools->find_subcommand("call") : nullptr;
    // A tree without the command gives an empty text, not an error.
    if (!call) return {};
    return cli::render_help({&root, tools, call}, cli::HelpKind::Long);
}

Result<void> print_tools_call_help(CommandContext& context) {
    std::lock_guard guard(context.console.out.lock());
    return wrap_io(cli::write_styled(context.console.out, tools_call_help(context), context.console.env),
                   "Failed to print `lmr tools call` help");
}

void add_tools_call_args(cli::Command& call) {
    // The builder chain takes `call` by move, and the assignment at the end puts the finished
    // command back. The built-in help flag is removed so that `--help` can be declared as an
    // ordinary flag. The argument rules refuse `--data` together with `--help`, and `--json`
    // unless both `--help` and a name are given, so `call NAME --json` is an error.
    cli::Command declared =
        std::move(call)
            .no_help_flag()
            .help_when_bare()
            .override_usage("lmr tools call <NAME> [--data <DATA>]\n       lmr tools call <NAME> --help [--json]")
            .after_long_help(cli::Text::borrowed(token_env_vars_help()))
            .arg(cli::Arg::positional("name").value_name("NAME").help("Vantro tool name to call").bind(&CallArgs::name))
            .arg(cli::Arg::option("data")
                     .short_flag('d')
                     .value_name("DATA")
                     .help("JSON object input (reads from stdin if not provided and stdin is not a TTY)")
                     .requires_arg("name")
                     .conflicts_with("help")
                     .bind(&CallArgs::data))
            .arg(cli::Arg::flag("help").short_flag('h').help(
                "Print detailed help for an Vantro tool instead of calling it").bind(&CallArgs::help))
            .arg(json_flag(&CallArgs::json, "Output tool help as JSON").requires_arg("help").requires_arg("name"))
            .runs(handler(run_tools_call_command));
    call = std::move(declared);
}

void add_tools_list_args(cli::Command& list) {
    add_output_flags(list, &ListArgs::json, &ListArgs::plain);
    list.set_after_long_help(cli::Text::borrowed(token_env_vars_help()));
    list.set_runs(handler(run_tools_list));
}

}  // namespace

void build_tools_subcommands(cli::Command& tools) {
    tools.set_subcommand_required();
    // Each subcommand is completed before it is moved into `tools`; after the move the local
    // object must not be used.
    cli::Command call = cli::Command("call").about("Call an Vantro tool");
    add_tools_call_args(call);
    cli::Command list = cli::Command("list").alias("ls").about("List available Vantro tools");
    add_tools_list_args(list);
    tools.add_subcommand(std::move(call));
    tools.add_subcommand(std::move(list));
}


Result<void> run_tools_call_command(CommandContext& context, const CallArgs& call) {
    // The name is tested first, so `call --help` prints the command's help, while `call NAME
    // --help` goes on to describe the tool. Past this line `*call.name` is valid.
    if (!call.name) return print_tools_call_help(context);
    if (call.help) return run_tools_describe(context, *call.name, call.json);
    return run_tools_call(context, *call.name, call.data);
}

}  // namespace lmr::commands::tools
