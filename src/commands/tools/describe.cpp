/*
 * Shows the details of one tool, either as the JSON record or as text made of two header rows and
 * titled sections. The text is collected in one string and written at the end in a single call, so
 * a failed request prints no partial output.
 */
#include "api/typed_call.hpp"
#include "commands/tools/tools.hpp"
#include "output/sanitize.hpp"
#include "output/table.hpp"
#include "records/print.hpp"
#include "records/workers.hpp"
#include "records/workers_requests.hpp"

namespace lmr::commands::tools {

namespace {

// An empty line, the title, the text and a line end.
void append_section(std::string& out, std::string_view title, std::string_view text) {
    out.append("\n").append(title).append("\n").append(text).append("\n");
}

}  // namespace

Result<void> run_tools_describe(CommandContext& context, const std::string& name, bool json) {
    auto client = context.api_client();
    if (!client) return std::unexpected(client.error());
    auto reply = api::read_call<records::DescribeFunctionResponse>(
        *client, "/api/v3/workersDescribeFunction", records::DescribeFunctionRequest{name},
        "Failed to get tool details", "Failed to parse tool details response");
    if (!reply) return std::unexpected(reply.error());
    const auto& f = reply->function;
    output::Console& console = context.console;
    // JSON leaves before the terminal clean-up below, so it carries the record's own strings.
    if (json) return records::print_json(console.out, f, "Failed to serialize tool details");

    // Texts from the service are shown as text, never as terminal controls.
    auto text = [](std::string_view s) { return output::sanitize_for_terminal(s); };
    std::string out;
    // The label is padded to 11 columns and a space follows, so both values start in column 13:
    // `FUNCTION` gets 3 spaces of padding, `ACCESS` gets 5.
    output::append_padded(out, "FUNCTION", 11);
    out += " " + text(f.function_name) + "\n";
    output::append_padded(out, "ACCESS", 11);
    out += " " + std::string(access_text(f.mutating)) + "\n";
    // This section is printed even when the description is empty; the two below are left out when
    // they have no text.
    append_section(out, "DESCRIPTION", text(f.description));
    if (!f.signature.empty()) {
        std::string signature = text(f.signature);
        // The notes on the signature follow it after an empty line, within the same section. They
        // appear only if there is a signature.
        if (f.signature_documentation) signature += "\n\n" + text(*f.signature_documentation);
        append_section(out, "SIGNATURE", signature);
    }
    if (!f.documentation.empty()) append_section(out, "DOCUMENTATION", text(f.documentation));
    return wrap_output_write_error(console.out.write(out));
}

}  // namespace lmr::commands::tools
