/*
 * Answers the forms of `lmr api` that describe endpoints, using the OpenAPI document instead of
 * sending the described request. The four run_endpoint functions load that document first, choose
 * operations from it, and then render help, an index, a docs page or a JSON fragment. Docs and
 * spec share load_and_select, which yields one operation; the endpoint help may show several.
 * Plain text leaves through write_out, which holds the console's output lock for the write, while
 * JSON and styled command help go through their own printers. Failures travel back as Result
 * errors, so a failed load or selection prints nothing but a possible staleness warning.
 */
#include "commands/api/help.hpp"

#include <algorithm>
#include <mutex>

#include "cli/help.hpp"
#include "cli/style.hpp"
#include "error/report.hpp"
#include "output/console.hpp"
#include "output/json_print.hpp"
#include "output/json_writer.hpp"
#include "output/sanitize.hpp"
#include "output/mode.hpp"
#include "output/style.hpp"
#include "output/table.hpp"
#include "public_api/docs_base.hpp"
#include "public_api/fragment.hpp"
#include "public_api/openapi_cache.hpp"
#include "public_api/replies.hpp"
#include "public_api/version.hpp"
#include "output/visible_controls.hpp"

namespace lmr::commands::api_command {

namespace {

using public_api::OpenApiOperation;

// A stale document is still used: the warning is printed and the call succeeds. Only a load that
// gives no document at all becomes an error.
Result<nlohmann::json> load_document(output::Console& console, const api::HttpClient& client) {
    auto loaded = public_api::load_openapi_spec(console.env, client);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    if (loaded->stale) print_warning(console, public_api::kStaleSpecWarning);
    return std::move(loaded->document);
}

// The document and the one operation that PATH and -X name.
struct Selected {
    // Kept beside the operation because build_operation_fragment takes both; the docs form reads
    // the operation alone.
    nlohmann::json document;
    OpenApiOperation operation;
};

Result<Selected> load_and_select(output::Console& console, const api::HttpClient& client, std::string_view path,
                                 const std::optional<std::string>& method) {
    auto document = load_document(console, client);
    if (!document) return std::unexpected(std::move(document.error()));
    // The selection has to run before the return below, which moves the document out of its
    // Result.
    auto op = public_api::select_operation(*document, path, method);
    if (!op) return std::unexpected(std::move(op.error()));
    return Selected{std::move(*document), std::move(*op)};
}

// Writes finished text in one call under the output lock. `failure` becomes the message of the I/O
// error and the write's own error its cause, so callers pass a sentence naming what they were
// printing.
Result<void> write_out(output::Console& console, std::string_view text, std::string_view failure) {
    std::lock_guard guard(console.out.lock());
    if (auto written = console.out.write(text); !written) return fail(CliError::io(std::string(failure), std::move(written.error())));
    return {};
}

Result<void> print_command_help(output::Console& console, const cli::Command& root, bool ls, std::string_view failure) {
    const cli::Command* api = root.find_subcommand("api");
    if (!api) return fail(CliError::message_only("the `api` command is missing from the command tree"));
    // The path runs from the root down to the command being described, so `ls` is appended after
    // `api`. It holds pointers into the caller's tree, which must outlive the rendering.
    cli::CommandPath path{&root, api};
    if (ls) {
        const cli::Command* list = api->find_subcommand("ls");
        if (!list) return fail(CliError::message_only("the `api ls` command is missing from the command tree"));
        path.push_back(list);
    }
    std::string text = cli::render_help(path, cli::HelpKind::Long);
    // The text is rendered before the lock is taken, so the lock covers the write alone.
    std::lock_guard guard(console.out.lock());
    if (auto written = cli::write_styled(console.out, text, console.env); !written) {
        return fail(CliError::io(std::string(failure), std::move(written.error())));
    }
    return {};
}

// Gives an empty string when the operation is not an object, has no summary, or has one that is
// not a string. The method's row is then still printed, with nothing after the method.
std::string summary_of(const nlohmann::json& operation) {
    if (!operation.is_object()) return {};
    auto it = operation.find("summary");
    return it != operation.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string help_heading_line(const output::Console& console, std::string_view text) {
    std::string out;
    // Both conditions are needed: redirected output stays free of escape sequences even when
    // NO_COLOR is absent. The closing reset comes before the line feed, so the style does not run
    // into the next line.
    const bool styled = console.out.is_terminal() && !console.env.is_present("NO_COLOR");
    if (styled) out += "\x1b[1m\x1b[4m";
    out.append(text).append(":");
    if (styled) out += "\x1b[0m";
    out += '\n';
    return out;
}

std::string help_field_line(std::size_t indent, std::string_view label, std::string_view value, std::size_t width) {
    std::string out(indent, ' ');
    // The colon is part of the padded field and counts towards `width`. With indent 2, label
    // "Path" and width 12, "Path:" takes 5 columns and 7 spaces follow; after the two-space gap
    // the value starts 16 columns in.
    std::string field = std::string(label) + ":";
    output::append_padded(out, field, width);
    out.append("  ").append(value).append("\n");
    return out;
}

Result<void> print_api_help(output::Console& console, const cli::Command& root) {
    return print_command_help(console, root, false, "Failed to print `lmr api` help");
}

Result<void> print_api_ls_help(output::Console& console, const cli::Command& root) {
    return print_command_help(console, root, true, "Failed to print `lmr api ls` help");
}

// Builds the whole help in one string and writes it once at the end. `operations` may hold one
// entry or several, and `document_path` is the document's spelling of the path the user typed.
Result<void> print_endpoint_help(output::Console& console, std::string_view normalized_path, std::string_view document_path,
                                 const std::vector<OpenApiOperation>& operations, std::string_view docs_base_url) {
    // Paths, methods, summaries and links come from the OpenAPI document:
    // each is shown on one line, without control characters.
    auto shown = [](std::string_view text) { return output::plain_cell(text, true); };
    std::string out = help_heading_line(console, "Endpoint Help");
    // The path as the user typed it, its controls shown.
    out += help_field_line(2, "Path", output::with_visible_controls(normalized_path), 12);
    // The second path line appears only when the document spells the path differently, so an exact
    // match is not listed twice.
    if (document_path != normalized_path) out += help_field_line(2, "OpenAPI Path", shown(document_path), 12);
    out += '\n';
    out += help_heading_line(console, "Methods");
    std::size_t width = 0;
    // The widest method is found before any row is written, and is measured on the cleaned text
    // because that is what gets padded. With GET and PATCH the width is 5, so GET receives two
    // extra spaces and the summaries line up.
    for (const auto& op : operations) width = std::max(width, shown(op.method).size());
    for (std::size_t i = 0; i < operations.size(); ++i) {
        const OpenApiOperation& op = operations[i];
        out += "  ";
        output::append_padded(out, shown(op.method), width);
        out.append("  ").append(shown(summary_of(op.operation))).append("\n");
        auto links = public_api::operation_docs_links(docs_base_url, op.operation);
        // The Ref line is printed even without a reference link, with "unavailable" as its value.
        // Guides have no such placeholder: an operation without guides gets no Guide line.
        out += help_field_line(4, "Ref", links.reference ? output::format_hyperlink(console, shown(*links.reference), false) : "unavailable", 6);
        for (const auto& guide : links.guides) out += help_field_line(4, "Guide", output::format_hyperlink(console, shown(guide), false), 6);
        // The suggested commands carry -X with this row's method, so that on a path with several
        // methods they name this operation and not a sibling.
        out += help_field_line(4, "Docs", "lmr api " + shown(op.path) + " --docs -X " + shown(op.method), 6);
        out += help_field_line(4, "Spec", "lmr api " + shown(op.path) + " --spec -X " + shown(op.method), 6);
        // The blank line goes between operations, not after the last one; the line feed after the
        // loop separates that one from the next heading.
        if (i + 1 < operations.size()) out += '\n';
    }
    out += '\n';
    out += help_heading_line(console, "Environment Variables");
    out += help_field_line(2, "LUMORA_API_TOKEN", "Override the token used for authentication", 24);
    out += help_field_line(2, "LUMORA_API_BASE_URL", "Base URL for public API requests", 24);
    out += help_field_line(2, "LUMORA_API_DOCS_BASE_URL", "Base URL for OpenAPI and docs lookups", 24);
    out += help_field_line(2, "LUMORA_API_VERSION", "Override the Lumora-Version header", 24);
    out += help_field_line(2, "LUMORA_HOME", "Override the CLI state root for cache and config", 24);
    out += help_field_line(2, "LUMORA_ENV", "Shared CLI environment selection", 24);
    return write_out(console, out, "Failed to write the endpoint help");
}

// With a method the help covers the one operation that select_operation finds; without one it
// covers the operations require_operations returns for the path. Both branches work on the
// normalized path, which is also the one displayed.
Result<void> run_endpoint_help(output::Console& console, const api::HttpClient& client, std::string_view path,
                               const std::optional<std::string>& method) {
    auto document = load_document(console, client);
    if (!document) return std::unexpected(std::move(document.error()));
    const std::string normalized = public_api::normalize_api_path(path);
    const std::string docs_base = public_api::resolve_docs_base_url(console.env);
    std::vector<OpenApiOperation> operations;
    if (method) {
        auto selected = public_api::select_operation(*document, normalized, method);
        if (!selected) return std::unexpected(std::move(selected.error()));
        operations.push_back(std::move(*selected));
    } else {
        auto resolved = public_api::resolve_path(*document, normalized);
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        auto found = public_api::require_operations(std::move(*resolved));
        if (!found) return std::unexpected(std::move(found.error()));
        operations = std::move(*found);
    }
    // front() needs at least one operation. The method branch pushes exactly one, and the other
    // branch relies on require_operations to return an error instead of an empty list.
    const std::string document_path = operations.front().path;
    return print_endpoint_help(console, normalized, document_path, operations, docs_base);
}

Result<void> run_endpoint_index(output::Console& console, const api::HttpClient& client, const ListArgs& args) {
    auto document = load_document(console, client);
    if (!document) return std::unexpected(std::move(document.error()));
    auto rows = public_api::list_operations(*document);
    if (!rows) return std::unexpected(std::move(rows.error()));
    // The mode is settled from both flags and the console together; anything other than Json falls
    // through to the table, which receives the mode for its own rendering.
    const output::OutputMode mode = output::output_mode_from_flags(args.json, args.plain, console);
    if (mode == output::OutputMode::Json) {
        output::JsonWriter writer(output::JsonWriter::Style::Compact);
        writer.begin_array();
        for (const auto& row : *rows) public_api::write_operation_summary(writer, row);
        writer.end_array();
        // Taken only once the array is complete, so building it does not hold up other output. The
        // table branch takes no lock here because write_out does so itself.
        std::lock_guard guard(console.out.lock());
        return output::write_json_text(console.out, std::move(writer).finish(), "Failed to serialize the endpoint index");
    }
    output::Table table({"METHOD", "PATH", "SUMMARY"});
    for (const auto& row : *rows) table.add_row({row.method, row.path, row.summary});
    return write_out(console, table.render(mode, console.out.is_terminal()), "Failed to write the endpoint index");
}

// Fetches the page of the selected operation in three steps that can each fail: select the
// operation, derive its URL, download the text. The index banner is stripped before the text is
// cleaned for the terminal.
Result<void> run_endpoint_docs(output::Console& console, const api::HttpClient& client, std::string_view path,
                               const std::optional<std::string>& method) {
    auto selected = load_and_select(console, client, path, method);
    if (!selected) return std::unexpected(std::move(selected.error()));
    const OpenApiOperation& op = selected->operation;
    // The URL is derived from the method and path stored in the selected operation, not from the
    // arguments, so it follows the document's spelling even when -X was left out.
    auto url = public_api::operation_docs_url(public_api::resolve_docs_base_url(console.env), op.method, op.path, op.operation);
    if (!url) return std::unexpected(std::move(url.error()));
    auto page = public_api::fetch_text(client, *url, "Failed to fetch endpoint docs");
    if (!page) return std::unexpected(std::move(page.error()));
    // The docs host's page: no control character reaches a terminal.
    return write_out(console, output::for_sink(public_api::strip_docs_index_banner(std::move(*page)), console.out.is_terminal()),
                     "Failed to write the endpoint docs");
}

Result<void> run_endpoint_spec(output::Console& console, const api::HttpClient& client, std::string_view path,
                               const std::optional<std::string>& method) {
    auto selected = load_and_select(console, client, path, method);
    if (!selected) return std::unexpected(std::move(selected.error()));
    // The fragment is built from the whole document as well as the operation, which is why
    // load_and_select hands back both.
    auto fragment = public_api::build_operation_fragment(selected->document, selected->operation);
    if (!fragment) return std::unexpected(std::move(fragment.error()));
    return output::print_json_value(console, *fragment, "Failed to serialize the reduced OpenAPI fragment",
                                    output::JsonLayout::Compact);
}

}  // namespace lmr::commands::api_command
