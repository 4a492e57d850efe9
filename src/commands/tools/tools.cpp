#include "commands/tools/tools.hpp"

#include "cli/style.hpp"
#include "commands/shared/env_help.hpp"

namespace lmr::commands::tools {

namespace {

Result<void> print_tools_call_help(const ToolsContext& context) {
    std::lock_guard guard(context.console.out.lock());
    return wrap_io(cli::write_styled(context.console.out, context.call_help(), context.console.env),
                   "Failed to print `lmr tools call` help");
}

}  // namespace

void add_tools_call_args(cli::Command& call) {
    cli::Command declared =
        std::move(call)
            .no_help_flag()
            .help_when_bare()
            .override_usage("lmr tools call <NAME> [--data <DATA>]\n       lmr tools call <NAME> --help [--json]")
            .after_long_help(cli::Text::borrowed(token_env_vars_help()))
            .arg(cli::Arg::positional("name").value_name("NAME").help("Vantro tool name to call"))
            .arg(cli::Arg::option("data")
                     .short_flag('d')
                     .value_name("DATA")
                     .help("JSON object input (reads from stdin if not provided and stdin is not a TTY)")
                     .requires_arg("name")
                     .conflicts_with("help"))
            .arg(cli::Arg::flag("help").short_flag('h').help(
                "Print detailed help for an Vantro tool instead of calling it"))
            .arg(cli::Arg::flag("json").help("Output tool help as JSON").requires_arg("help").requires_arg("name"));
    call = std::move(declared);
}

void add_tools_list_args(cli::Command& list) {
    list.add_arg(cli::Arg::flag("json").help("Output as JSON").conflicts_with("plain"));
    list.add_arg(cli::Arg::flag("plain").help("Output as tab-separated values with no headers").conflicts_with("json"));
    list.set_after_long_help(cli::Text::borrowed(token_env_vars_help()));
}

CallArgs read_tools_call_args(const cli::Matches& m) {
    return {.name = m.text("name"), .data = m.text("data"), .help = m.flag("help"), .json = m.flag("json")};
}

ListArgs read_tools_list_args(const cli::Matches& m) { return {.json = m.flag("json"), .plain = m.flag("plain")}; }

Result<api::ApiClient> prepare_client(const ToolsContext& context) {
    auto token = config::resolve_api_token(context.tokens, context.environment, context.project_file);
    if (!token) return std::unexpected(token.error());
    return api::ApiClient::from_parts(context.console,
                                             config::resolve_app_base_url(context.console.env, context.environment),
                                             std::move(*token), context.verbose, context.unsafe_verbose);
}

Result<void> run_tools_command(const ToolsContext& context, const ToolsCommand& command) {
    if (const auto* list = std::get_if<ListArgs>(&command)) return run_tools_list(context, *list);
    const auto& call = std::get<CallArgs>(command);
    if (!call.name) return print_tools_call_help(context);
    if (call.help) return run_tools_describe(context, *call.name, call.json);
    return run_tools_call(context, *call.name, call.data);
}

}  // namespace lmr::commands::tools
