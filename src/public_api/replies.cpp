/*
 * Turns replies of the public API into values or into errors fit for the terminal. A reply first
 * goes through the status check, which hands a successful one on with its body unread, so that the
 * JSON reader can then take the body itself. The plain text download sends its own request and
 * makes its own, shorter status check. No state is kept between calls: console, client and context
 * come in as arguments.
 */
#include "public_api/replies.hpp"

#include "api/status_text.hpp"
#include "api/verbose_log.hpp"
#include "base/utf8.hpp"
#include "output/sanitize.hpp"
#include "records/value_access.hpp"

namespace lmr::public_api {

Result<api::Response> map_public_api_error(output::Console& console, api::Response reply, std::string_view context, bool verbose) {
    if (reply.success()) return reply;
    const std::uint16_t status = reply.status();
    auto content_type = api::loggable_content_type(reply);
    // Read as UTF-8 whatever charset the reply names; an unreadable body is
    // the empty text.
    std::string body = to_utf8_lossy(reply.bytes_up_to(api::kErrorBodyLimit).value_or(std::string()));
    if (verbose) api::log_response_body(console, body, content_type);

    std::optional<std::string> code;
    std::optional<std::string> message;
    // The parser gets a copy, since the body may still be needed as the error text below. Code and
    // message are copied out because the parsed value ends with this block; a body that is not
    // JSON leaves both unset.
    if (auto value = records::read_compact_value(std::string(body))) {
        if (auto found = records::string_member(value->root(), "code")) code = std::string(*found);
        if (auto found = records::string_member(value->root(), "message")) message = std::string(*found);
    }
    const std::string ctx(context);
    // Decided before the general wording: a 401 shows the service's message or `unauthorized`, and
    // drops its code.
    if (status == 401) {
        return fail(CliError::auth(output::sanitize_for_terminal(ctx + ": " + message.value_or("unauthorized")),
                                   "Set LUMORA_API_TOKEN, or run `lmr login` to reuse a saved workspace token."));
    }
    const std::string shown = api::status_text(status);
    std::string text;
    // With context `list`, status text S, code `bad` and message `No`, the text is `list (S bad):
    // No`. A code without a message is not used by itself: the whole body is shown instead.
    if (code && message) {
        text = ctx + " (" + shown + " " + *code + "): " + *message;
    } else if (message) {
        text = ctx + " (" + shown + "): " + *message;
    } else if (!body.empty()) {
        text = ctx + ": " + shown + " " + body;
    } else {
        text = ctx + ": " + shown;
    }
    // The service's words reach the user's terminal: no control characters.
    return fail(CliError::api_status(output::sanitize_for_terminal(text), std::nullopt, status));
}

Result<records::Value> read_public_api_value(output::Console& console, api::Response reply, std::string_view context,
                                             bool verbose) {
    auto content_type = api::loggable_content_type(reply);
    auto bytes = reply.bytes();
    if (!bytes) return fail(CliError::http(std::string(context), std::nullopt, std::move(bytes.error().cause)));
    // Logged before parsing, which moves the bytes away, so a body that is no JSON is logged too.
    if (verbose) api::log_response_body(console, *bytes, content_type);
    // The body becomes the value's own text: nothing is copied.
    auto value = records::read_compact_value(std::move(*bytes));
    if (!value) return fail(CliError::json(std::string(context), Cause(value.error().message)));
    return std::move(*value);
}

Result<std::string> fetch_text(const api::HttpClient& client, std::string_view url, std::string_view context) {
    auto reply = client.send(api::Request("GET", std::string(url)));
    if (!reply) return fail(CliError::http(std::string(context), std::nullopt, std::move(reply.error().cause)));
    // The body of a refused download is not read: the error has only the context and the status.
    if (!reply->success()) return fail(CliError::api_message(std::string(context) + ": " + api::status_text(reply->status())));
    auto bytes = reply->bytes();
    if (!bytes) return fail(CliError::http(std::string(context), std::nullopt, std::move(bytes.error().cause)));
    return to_utf8_lossy(*bytes);
}

}  // namespace lmr::public_api
