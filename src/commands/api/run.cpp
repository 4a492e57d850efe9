#include "commands/api/run.hpp"

#include <algorithm>
#include <limits>
#include <mutex>

#include "api/http.hpp"
#include "api/verbose_log.hpp"
#include "base/ascii.hpp"
#include "commands/api/help.hpp"
#include "commands/api/items.hpp"
#include "config/credentials.hpp"
#include "config/token_store.hpp"
#include "error/report.hpp"
#include "output/console.hpp"
#include "output/sanitize.hpp"
#include "output/sanitize_pieces.hpp"
#include "output/json_print.hpp"
#include "output/visible_controls.hpp"
#include "platform/atomic_file.hpp"
#include "platform/limits.hpp"
#include "public_api/context.hpp"
#include "public_api/executor.hpp"
#include "public_api/fragment.hpp"
#include "public_api/paths.hpp"
#include "public_api/version.hpp"
#include "records/print.hpp"
#include "records/value.hpp"

namespace lmr::commands::api_command {

namespace {

bool is_blank_body(std::string_view body) {
    return std::all_of(body.begin(), body.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; });
}

// A JSON reply is read into the compact form (it keeps the body and indexes
// it) and printed compact as it is written; any other, or one that does not
// read, is printed as received.
Result<void> print_reply(output::Console& console, std::string body, const std::optional<std::string>& content_type) {
    if (is_blank_body(body)) {
        print_success(console, "Request completed");
        return {};
    }
    if (content_type && content_type->find("json") != std::string::npos) {
        if (auto value = records::read_compact_value(std::move(body))) {
            return records::print_value(console, *value, "Failed to serialize the public API response", output::JsonLayout::Compact);
        }
    }
    std::lock_guard guard(console.out.lock());
    if (auto written = console.out.write(output::for_sink(body, console.out.is_terminal())); !written) {
        return fail(CliError::io("Failed to write the public API response to stdout", std::move(written.error())));
    }
    return {};
}

// A reply that is not parsed is printed as it arrives, each piece written
// from where the transfer put it, so its size never matters. Leading white
// space is held back (up to a point) so that a blank reply still reads
// "Request completed". On a terminal the pieces are cleaned as the whole
// reply would be: a character split between two is shown whole.
Result<void> stream_reply(output::Console& console, api::Response& reply) {
    constexpr std::size_t kHeldBlank = 64 * 1024;
    const bool terminal = console.out.is_terminal();
    std::string blank;
    bool started = false;
    output::PieceSanitizer cleaner;
    std::string cleaned;
    std::optional<Cause> write_failure;
    auto write = [&](std::string_view text) -> Step<void> {
        if (text.empty()) return {};
        std::lock_guard guard(console.out.lock());
        auto written = console.out.write(text);
        if (!written) write_failure = written.error();
        return written;
    };
    auto show = [&](std::string_view text) -> Step<void> {
        if (!terminal) return write(text);
        cleaned.clear();
        cleaner.append(cleaned, text);
        return write(cleaned);
    };
    auto streamed = reply.stream(
        [&](std::string_view piece) -> Step<void> {
            if (!started) {
                if (is_blank_body(piece) && blank.size() + piece.size() < kHeldBlank) {
                    blank.append(piece);
                    return {};
                }
                started = true;
                if (auto written = show(blank); !written) return written;
                blank.clear();
            }
            return show(piece);
        },
        std::numeric_limits<std::uint64_t>::max());
    if (write_failure) return fail(CliError::io("Failed to write the public API response to stdout", std::move(*write_failure)));
    if (!streamed) {
        return fail(CliError::http("Failed to read the public API response body", std::nullopt, std::move(streamed.error().cause)));
    }
    if (!started) {
        print_success(console, "Request completed");
        return {};
    }
    cleaned.clear();
    cleaner.finish(cleaned);
    return wrap_io(write(cleaned), "Failed to write the public API response to stdout");
}

Result<void> run_raw_call(const Args& args, CommandContext& context) {
    output::Console& console = context.console;
    const EnvVars& env = console.env;
    const StdinSource stdin_source{console.stdin_terminal, console.read_stdin};
    const std::string path = public_api::normalize_api_path(*args.path);
    if (auto refused = public_api::reject_oauth_path(*args.path); !refused) return std::unexpected(std::move(refused.error()));

    auto token = context.api_token();
    if (!token) return std::unexpected(std::move(token.error()));

    auto inputs = parse_inline_inputs(args.inputs);
    if (!inputs) return std::unexpected(std::move(inputs.error()));
    // An upload named as standard input is that stream's one reader, where it
    // is read at all (a HEAD request sends no file): the implicit body is then
    // absent, and `--data` reading standard input as well is refused.
    const bool upload_from_stdin =
        args.file && api::method_sends_body(ascii_upper(args.method.value_or("POST"))) && console.is_stdin(*args.file);
    if (upload_from_stdin && data_reads_stdin(args.data, console.is_stdin)) {
        return fail(two_stdin_readers_error(*args.data, *args.file));
    }
    std::optional<nlohmann::json> from_stdin;
    if (!args.data && !inputs->body && !upload_from_stdin) {
        auto piped = read_stdin_request_json(stdin_source);
        if (!piped) return std::unexpected(std::move(piped.error()));
        from_stdin = std::move(*piped);
    }
    auto from_data = read_data_option(args.data, stdin_source);
    if (!from_data) return std::unexpected(std::move(from_data.error()));
    auto body = choose_request_body(std::move(from_stdin), std::move(*from_data), std::move(inputs->body));
    if (!body) return std::unexpected(std::move(body.error()));

    auto method = resolve_api_method(args.method, body->has_value(), args.file.has_value());
    if (!method) return std::unexpected(std::move(method.error()));
    std::optional<std::string> explicit_version = args.lumora_version;
    if (!explicit_version) explicit_version = env.non_empty("LUMORA_API_VERSION");
    auto api_context = context.public_api(std::move(*token), explicit_version);
    if (!api_context) return std::unexpected(std::move(api_context.error()));
    auto reply = public_api::execute_public_api_request(*api_context, {.method = std::move(*method),
                                                                      .path = path,
                                                                      .query = std::move(inputs->query),
                                                                      .headers = std::move(inputs->headers),
                                                                      .body = std::move(*body),
                                                                      .upload_path = args.file});
    if (!reply) return std::unexpected(std::move(reply.error()));

    auto content_type = api::loggable_content_type(*reply);
    // Only a JSON reply (printed compact) or one the verbose log shows is
    // held whole; any other is printed as it comes.
    const bool json = content_type && content_type->find("json") != std::string::npos;
    if (!json && !context.verbose) return stream_reply(console, *reply);
    auto bytes = reply->bytes(platform::kHeldBodyLimit);
    if (!bytes) {
        // Without --verbose the cause is not shown: the hint says it is the size.
        std::optional<std::string> hint;
        if (bytes.error().kind == api::HttpFailure::Kind::TooLarge) {
            hint = "The response is " + platform::size_limit_cause(platform::kHeldBodyLimit).text() + ".";
        }
        return fail(CliError::http("Failed to read the public API response body", std::move(hint), std::move(bytes.error().cause)));
    }
    if (context.verbose) api::log_response_body(console, *bytes, content_type);
    return print_reply(console, std::move(*bytes), content_type);
}

}  // namespace

Result<std::string> resolve_api_method(const std::optional<std::string>& method, bool has_body, bool has_file) {
    if (!method) return std::string(has_body || has_file ? "POST" : "GET");
    std::string upper = ascii_upper(*method);
    if (!is_http_token(upper)) {
        return fail(CliError::api("Invalid HTTP method " + output::in_backticks(*method) + ".",
                                  "Use a standard method such as GET, POST, PATCH, PUT, or DELETE."));
    }
    return upper;
}

Result<void> run_api_ls_command(CommandContext& context, const ListArgs& args) {
    if (args.help) return print_api_ls_help(context.console, context.command_tree());
    return run_endpoint_index(context.console, context.http(), args);
}

Result<void> run_api_command(CommandContext& context, const Args& args) {
    output::Console& console = context.console;
    const api::HttpClient& client = context.http();
    if (args.help) {
        if (args.path) return run_endpoint_help(console, client, *args.path, args.method);
        return print_api_help(console, context.command_tree());
    }
    if (!args.path) {
        return fail(CliError::api("`lmr api` requires a path or subcommand.", "Run `lmr api --help` to see the available forms."));
    }
    if (args.docs) return run_endpoint_docs(console, client, *args.path, args.method);
    if (args.spec) return run_endpoint_spec(console, client, *args.path, args.method);
    return run_raw_call(args, context);
}

}  // namespace lmr::commands::api_command
