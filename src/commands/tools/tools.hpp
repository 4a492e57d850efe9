// `lmr tools`: the Vantro tools of the signed-in workspace, functions the
// service exposes: `list` (alias `ls`) lists them, `call NAME --help`
// documents one, `call NAME` runs one with a JSON object of arguments.
#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <variant>

#include "api/api_client.hpp"
#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "commands/shared/command_context.hpp"
#include "error/cli_error.hpp"
#include "output/console.hpp"

namespace lmr::commands::tools {

struct CallArgs {
    std::optional<std::string> name;
    std::optional<std::string> data;
    bool help = false;
    bool json = false;
};

struct ListArgs {
    bool json = false;
    bool plain = false;
};

using ToolsCommand = std::variant<CallArgs, ListArgs>;

// The `call` and `list` subcommands of `tools`.
void add_tools_call_args(cli::Command& call);
void add_tools_list_args(cli::Command& list);
CallArgs read_tools_call_args(const cli::Matches& m);
ListArgs read_tools_list_args(const cli::Matches& m);

struct ToolsContext : CommandContext {
    // The long help of `tools call`, rendered from the whole command tree.
    std::function<std::string()> call_help;
    // Standard input, read to its end.
    std::function<Step<std::string>()> read_stdin;
};

Result<void> run_tools_command(const ToolsContext& context, const ToolsCommand& command);

// The tool input: --data when given, else standard input unless it is a
// terminal, else the empty object.
Result<nlohmann::json> read_tool_input(const ToolsContext& context, const std::optional<std::string>& data);

// `text` as a JSON object; `message` names the source when it is no JSON.
Result<nlohmann::json> parse_tool_input(std::string_view text, std::string_view message);

// What the three operations share: the token, the base URL and a client.
Result<api::ApiClient> prepare_client(const ToolsContext& context);

Result<void> run_tools_list(const ToolsContext& context, const ListArgs& args);
Result<void> run_tools_describe(const ToolsContext& context, const std::string& name, bool json);
Result<void> run_tools_call(const ToolsContext& context, const std::string& name,
                            const std::optional<std::string>& data);

// "write" for a tool that changes something, else "read".
inline std::string_view access_text(bool mutating) { return mutating ? "write" : "read"; }

}  // namespace lmr::commands::tools
