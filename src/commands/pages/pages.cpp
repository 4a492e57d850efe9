/*
 * Carries out the four page commands against the public API and prints their results.
 * run_pages_command picks the function for the parsed arguments, and that function opens an API
 * context, sends its requests and writes to the console. Create and edit get their text from
 * collect_markdown_input before they send it, and share print_page_reply for the answer. Errors
 * are passed up as results, and the services record supplies the prompt, standard input, editor
 * and temporary directory.
 */
#include "commands/pages/pages.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "commands/files/stdin_snapshot.hpp"
#include "commands/pages/front_matter.hpp"
#include "error/report.hpp"
#include "output/console.hpp"
#include "output/json_print.hpp"
#include "output/mode.hpp"
#include "output/visible_controls.hpp"
#include "public_api/current_user.hpp"
#include "public_api/executor.hpp"
#include "public_api/path_segment.hpp"
#include "public_api/replies.hpp"
#include "records/print.hpp"
#include "records/value_access.hpp"

namespace lmr::commands::pages {

namespace {

using nlohmann::json;

constexpr std::string_view kPageLabel = "page ID";

using records::Value;

// Sends one request and parses its reply. An error from the request is passed on as it is;
// read_context is handed to the parsing step, so callers word it for a reply that cannot be read.
Result<Value> call(const public_api::PublicApiContext& context, std::string method, std::string path,
                   std::optional<json> body, std::string_view read_context) {
    auto reply = public_api::execute_public_api_request(
        context, {.method = std::move(method), .path = std::move(path), .body = std::move(body)});
    if (!reply) return std::unexpected(std::move(reply.error()));
    return public_api::read_public_api_value(context.console, std::move(*reply), read_context, context.verbose);
}

// The page's path, with the ID as one escaped segment.
Result<std::string> page_path(std::string_view page_id) {
    auto segment = public_api::encode_path_segment(page_id, kPageLabel);
    if (!segment) return std::unexpected(std::move(segment.error()));
    return "/v1/pages/" + *segment;
}

// The values follow the field order of MarkdownSources. Its console is a reference, so the result
// must not outlive the console behind inputs.
MarkdownSources markdown_sources(const datasources::LookupInputs& inputs, const PagesServices& services) {
    return {inputs.console, services.read_stdin, services.run_editor, services.temp_dir};
}

// Plain prints the new page's ID alone; Human and JSON the whole reply.
Result<void> print_page_reply(output::Console& console, const Value& reply, bool as_json, bool plain,
                              std::string_view failure) {
    if (output::output_mode_from_flags(as_json, plain, console) == output::OutputMode::Plain) {
        // A reply without a string `id` gives an empty string here, and so an empty line.
        std::string id(records::string_member(reply.root(), "id").value_or(std::string_view()));
        return wrap_output_write_error(console.out.write(id + "\n"));
    }
    return records::print_value(console, reply, failure, output::JsonLayout::Pretty);
}

// Yields an object with a single key chosen by the kind: a database parent "abc" becomes
// {"database_id": "abc"}.
json parent_json(const PageParent& parent) {
    switch (parent.kind) {
        case PageParent::Kind::Page:
            return {{"page_id", parent.id}};
        case PageParent::Kind::Database:
            return {{"database_id", parent.id}};
        case PageParent::Kind::DataSource:
            // Leaves the switch for the return below, so every path returns a value and no default
            // is needed; a compiler can then warn about a kind that is not listed.
            break;
    }
    return {{"data_source_id", parent.id}};
}

// Asks first and connects later: nothing is sent until the user has agreed or --yes was given.
Result<void> trash(const datasources::LookupInputs& inputs, const TrashArgs& args, const PagesServices& services) {
    output::Console& console = inputs.console;
    if (!args.yes) {
        // Both ends have to be a terminal, standard input and standard error. Otherwise the
        // command fails rather than wait for an answer or take one from a pipe.
        if (!console.stdin_terminal || !console.err.is_terminal()) {
            return fail(CliError::user("Cannot confirm in a non-interactive environment.",
                                       "Use --yes to skip the confirmation prompt."));
        }
        // Control characters in the ID are made visible, so they cannot change how the question
        // looks on the terminal.
        auto answer = wrap_confirmation_read_error(services.confirm({"Trash page " + output::with_visible_controls(args.page_id) + "?", false}));
        if (!answer) return std::unexpected(std::move(answer.error()));
        // A refusal is a normal end, not an error: no request is made and no success message is
        // printed.
        if (!*answer) return {};
    }
    auto path = page_path(args.page_id);
    if (!path) return std::unexpected(std::move(path.error()));
    auto client = api::HttpClient::build(console.env);
    auto context = datasources::open_public_api_context(inputs, args.lumora_version, client);
    if (!context) return std::unexpected(std::move(context.error()));
    // The body is built for the version held by the opened context, since args.lumora_version may
    // be unset; the context therefore has to exist first. The reply's content is not used, only
    // whether the request succeeded.
    auto reply = public_api::execute_public_api_request(
        *context, {.method = "PATCH", .path = *path, .body = public_api::build_trash_body(context->lumora_version)});
    if (!reply) return std::unexpected(std::move(reply.error()));
    print_success(console, "Page trashed");
    return {};
}

// Makes two requests, the Markdown and then the page record, and has both before it prints, so a
// failure of the second leaves no partial output.
Result<void> get(const datasources::LookupInputs& inputs, const GetArgs& args) {
    auto path = page_path(args.page_id);
    if (!path) return std::unexpected(std::move(path.error()));
    auto client = api::HttpClient::build(inputs.console.env);
    auto context = datasources::open_public_api_context(inputs, args.lumora_version, client);
    if (!context) return std::unexpected(std::move(context.error()));
    auto markdown =
        call(*context, "GET", *path + "/markdown", std::nullopt, "Failed to parse the page markdown response");
    if (!markdown) return std::unexpected(std::move(markdown.error()));
    auto page = call(*context, "GET", *path, std::nullopt, "Failed to parse the page response");
    if (!page) return std::unexpected(std::move(page.error()));
    if (args.json) {
        // Held until the JSON is complete, so that other writers taking the same lock cannot put
        // output in the middle of it.
        std::lock_guard hold(inputs.console.out.lock());
        return output::stream_json(inputs.console.out, output::JsonWriter::Style::Indented,
                                   "Failed to serialize the page get response", [&](output::JsonWriter& w) {
                                       w.begin_object();
                                       // Holds the whole Markdown reply, not just its text, so
                                       // fields such as `truncated` reach the reader too.
                                       w.key("markdown");
                                       records::write(w, *markdown);
                                       w.key("page");
                                       records::write(w, *page);
                                       w.end_object();
                                   });
    }
    // Needed for text output alone; the JSON branch above has already returned and passes on a
    // reply without this member.
    auto text = records::string_member(markdown->root(), "markdown");
    if (!text) return fail(CliError::api_message("Page markdown response did not include `markdown`."));
    // Rendered before anything is written, so an error here prints nothing. Block and text then go
    // out in one write.
    auto block = render_page_front_matter(page->root());
    if (!block) return std::unexpected(std::move(block.error()));
    if (auto written = wrap_output_write_error(inputs.console.out.write(*block + std::string(*text))); !written)
        return written;
    auto truncated = records::find(markdown->root(), "truncated");
    // The kind is checked before the value is read: a missing `truncated`, or one that is not a
    // boolean, means no warning. The warning follows the content, which has been written by then.
    if (truncated && truncated->kind() == Value::Kind::Boolean && truncated->boolean()) {
        print_warning(inputs.console, "Page content was truncated. Re-run `lmr pages get " + output::with_visible_controls(args.page_id) +
                                          " --json` to inspect `unknown_block_ids` for follow-up fetches.");
    }
    return {};
}

// Opens the context before it collects the input, so a failure there shows up before the user has
// written anything in an editor.
Result<void> create(const datasources::LookupInputs& inputs, const CreateArgs& args, const PagesServices& services) {
    auto client = api::HttpClient::build(inputs.console.env);
    auto context = datasources::open_public_api_context(inputs, args.lumora_version, client);
    if (!context) return std::unexpected(std::move(context.error()));
    // The empty initial text means an editor starts on a blank file.
    auto input = collect_markdown_input(markdown_sources(inputs, services), args.content, "");
    if (!input) return std::unexpected(std::move(input.error()));
    // A title alone is enough for a new page: "---\ntitle: A\n---\n" leaves an empty body but
    // passes, and is sent with empty Markdown.
    if (trim_whitespace(input->body).empty() && !input->title) {
        return fail(CliError::api("Markdown content is empty after removing the frontmatter block.",
                                  "Add page content below the closing `---` line, or set a `title` in "
                                  "the frontmatter."));
    }
    json body{{"markdown", input->body}};
    if (input->title) {
        // For the title A this gives {"title": {"title": [{"type": "text", "text": {"content":
        // "A"}}]}}. The list is spelled json::array because bare braces leave the library to
        // choose between an array and an object.
        body["properties"] = {
            {"title", {{"title", json::array({{{"type", "text"}, {"text", {{"content", *input->title}}}}})}}}};
    }
    // Without a parent the key is left out rather than sent as null.
    if (args.parent) body["parent"] = parent_json(*args.parent);
    auto reply = call(*context, "POST", "/v1/pages", std::move(body), "Failed to parse the create page response");
    if (!reply) return std::unexpected(std::move(reply.error()));
    return print_page_reply(inputs.console, *reply, args.json, args.plain,
                            "Failed to serialize the create page response");
}

Result<void> edit(const datasources::LookupInputs& inputs, const UpdateArgs& args, const PagesServices& services) {
    // An ID that cannot be encoded ends the command here, before a context is opened or an editor
    // started.
    auto path = page_path(args.page_id);
    if (!path) return std::unexpected(std::move(path.error()));
    auto client = api::HttpClient::build(inputs.console.env);
    auto context = datasources::open_public_api_context(inputs, args.lumora_version, client);
    if (!context) return std::unexpected(std::move(context.error()));
    std::string initial;
    // The current text is fetched only to fill the editor, so the request is skipped when
    // --content is given or standard input is redirected.
    if (!args.content && inputs.console.stdin_terminal) {
        auto current =
            call(*context, "GET", *path + "/markdown", std::nullopt, "Failed to fetch the current page Markdown");
        if (!current) return std::unexpected(std::move(current.error()));
        if (auto text = records::string_member(current->root(), "markdown")) initial = *text;
    }
    // The fetched text is also what an edit is compared with: saving it unchanged ends in an error
    // here, and no update is sent.
    auto input = collect_markdown_input(markdown_sources(inputs, services), args.content, initial);
    if (!input) return std::unexpected(std::move(input.error()));
    // Unlike in create, a title does not make up for an empty body, because the body is the only
    // part of the input that goes into the request.
    if (trim_whitespace(input->body).empty()) {
        return fail(CliError::api("Markdown content is empty after removing the frontmatter block.",
                                  "Add page content below the closing `---` line."));
    }
    json replace{{"new_str", input->body}};
    // Sent only when the user asked for it; otherwise the key is absent, not false.
    if (args.allow_deleting_content) replace["allow_deleting_content"] = true;
    // The `type` value names the member that carries the arguments, so the two `replace_content`
    // strings have to stay the same.
    auto reply = call(*context, "PATCH", *path + "/markdown",
                      json{{"type", "replace_content"}, {"replace_content", std::move(replace)}},
                      "Failed to parse the update page response");
    if (!reply) return std::unexpected(std::move(reply.error()));
    return print_page_reply(inputs.console, *reply, args.json, args.plain,
                            "Failed to serialize the update page response");
}

}  // namespace

// Binds the commands to the running program: its prompt, its standard input, editors started
// through its process runner and the system's temporary directory.
PagesServices context_pages_services(CommandContext& context) {
    return {context.confirm, context.console.read_stdin, editor_runner(context.run_process),
            files::system_temp_directory()};
}

Result<void> run_pages_command(const datasources::LookupInputs& inputs, const PagesCommand& command,
                               const PagesServices& services) {
    if (const auto* args = std::get_if<TrashArgs>(&command)) return trash(inputs, *args, services);
    if (const auto* args = std::get_if<GetArgs>(&command)) return get(inputs, *args);
    if (const auto* args = std::get_if<CreateArgs>(&command)) return create(inputs, *args, services);
    // The last alternative is taken without a test. A fifth type in PagesCommand needs its own
    // line above, or std::get throws std::bad_variant_access for it.
    return edit(inputs, std::get<UpdateArgs>(command), services);
}

}  // namespace lmr::commands::pages
