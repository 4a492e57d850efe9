/*
 * Runs one tool: gets the client, collects the input, sends name and input to the service and
 * prints the result. The input must end up as a JSON object, whether it comes from the option,
 * from a pipe or from the empty default.
 */
#include <nlohmann/json.hpp>

#include "api/typed_call.hpp"
#include "base/utf8.hpp"
#include "commands/tools/tools.hpp"
#include "records/print.hpp"
#include "records/workers.hpp"
#include "records/workers_requests.hpp"

namespace lmr::commands::tools {

Result<nlohmann::json> parse_tool_input(std::string_view text, std::string_view message) {
    nlohmann::json value;
    try {
        // A key given twice keeps its last value; objects hold their keys in
        // byte order.
        value = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        // The caller's message says where the text came from; the parser's own words become the
        // cause.
        return fail(CliError::json(std::string(message), Cause(e.what())));
    }
    // Valid JSON is not enough: `[1]`, `"x"` and `null` parse but are refused here.
    if (!value.is_object()) {
        return fail(CliError::api(
            "Tool input must be a JSON object.",
            "Pass `{}` for no args, or an object like `--data '{\"url\":\"https://www.lumora.so/...\"}'`."));
    }
    return value;
}

Result<nlohmann::json> read_tool_input(CommandContext& context, const std::optional<std::string>& data) {
    // An option given as an empty string still counts as given: it fails as invalid JSON and does
    // not fall back to standard input.
    if (data) return parse_tool_input(*data, "Invalid JSON in --data");
    // Reading from a terminal would leave the command waiting for typed input.
    if (context.console.stdin_terminal) return nlohmann::json::object();
    auto input = context.console.read_stdin();
    // Bad UTF-8 is turned into a read failure, so both cases leave through the one error below.
    if (input && !is_valid_utf8(*input)) input = std::unexpected(Cause("stream did not contain valid UTF-8"));
    if (!input) return fail(CliError::io("Failed to read from stdin", std::move(input.error())));
    std::string_view text = trim_whitespace(*input);
    // A pipe with nothing but white space means no arguments. `text` is a view into `input`, which
    // must stay alive until parsing is done.
    if (text.empty()) return nlohmann::json::object();
    return parse_tool_input(text, "Invalid JSON from stdin");
}

Result<void> run_tools_call(CommandContext& context, const std::string& name,
                            const std::optional<std::string>& data) {
    // The token comes first: without one, nothing else is looked at.
    auto client = context.api_client();
    if (!client) return std::unexpected(client.error());
    auto input = read_tool_input(context, data);
    if (!input) return std::unexpected(input.error());
    auto reply = api::call<records::CallFunctionResponse>(
        *client, "/api/v3/workersCallFunction", records::CallFunctionRequest{name, std::move(*input)},
        "Failed to call tool", "Failed to parse tool response");
    if (!reply) return std::unexpected(reply.error());
    // Prints the tool's result by itself, not the reply around it.
    return records::print_value(context.console, reply->result, "Failed to format tool result", output::JsonLayout::Pretty);
}

}  // namespace lmr::commands::tools
