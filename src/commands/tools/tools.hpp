// `lmr tools`: the Vantro tools of the signed-in workspace, functions the
// service exposes: `list` (alias `ls`) lists them, `call NAME --help`
// documents one, `call NAME` runs one with a JSON object of arguments.
#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "api/api_client.hpp"
#include "cli/command.hpp"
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

// The `call` and `list` subcommands of `tools`.
void build_tools_subcommands(cli::Command& tools);

Result<void> run_tools_call_command(CommandContext& context, const CallArgs& args);

// The tool input: --data when given, else standard input unless it is a
// terminal, else the empty object.
Result<nlohmann::json> read_tool_input(CommandContext& context, const std::optional<std::string>& data);

// `text` as a JSON object; `message` names the source when it is no JSON.
Result<nlohmann::json> parse_tool_input(std::string_view text, std::string_view message);

Result<void> run_tools_list(CommandContext& context, const ListArgs& args);
Result<void> run_tools_describe(CommandContext& context, const std::string& name, bool json);
Result<void> run_tools_call(CommandContext& context, const std::string& name,
                            const std::optional<std::string>& data);

// "write" for a tool that changes something, else "read".
inline std::string_view access_text(bool mutating) { return mutating ? "write" : "read"; }

}  // namespace lmr::commands::tools
