/*
 * Sends requests and turns whatever goes wrong into an error the user can read.
 * `start_checked_request` checks, logs and starts a request; `CheckedReply::wait` collects the
 * reply, which `check_reply` passes on or hands to `status_error`. The words of a failure come
 * from the most telling source at hand: a known status or error name, then the service's
 * structured details, then its message, then the raw body.
 */
#include "api/status_check.hpp"

#include "api/status_text.hpp"
#include "api/verbose_log.hpp"
#include "base/utf8.hpp"
#include "output/sanitize.hpp"

namespace lmr::api {

namespace {

// The service's error reply, when the body is exactly one.
std::optional<records::LumoraApiErrorResponse> read_error_reply(std::string_view body) {
    auto reply = records::read<records::LumoraApiErrorResponse>(body);
    // A body that does not parse is no failure of its own: `status_error` goes on to quote it as
    // plain text.
    if (!reply) return std::nullopt;
    return std::move(*reply);
}

// An error whose message carries the service's own words: they reach the
// user's terminal, so they lose any control characters on the way.
CliError service_error(std::string_view message, std::uint16_t status) {
    return CliError::api_status(output::sanitize_for_terminal(message), std::nullopt, status);
}

// A request that could not be sent.
CliError send_error(std::string_view context, const HttpFailure& failure) {
    return CliError::http(with_machine_refusal(context, failure), failure.hint, failure.cause);
}

// The check of a reply whose head has arrived.
Result<Response> check_reply(Response reply, const ApiClient& client, std::string_view context) {
    // Logged before the status is looked at, so that failed replies show in the verbose log as
    // well.
    if (client.verbose()) log_response(client.console(), reply.status(), reply.headers(), client.unsafe_verbose());
    if (reply.success()) return reply;
    std::uint16_t status = reply.status();
    // A 401 is answered from the status alone: its body is never read.
    std::string body = status == 401 ? std::string() : reply.text(kErrorBodyLimit);
    return fail(status_error(status, body, context, client.base_url()));
}

}  // namespace

// The refusal, when there is one, follows the message after a colon; otherwise the message stays
// as it is.
std::string with_machine_refusal(std::string_view message, const HttpFailure& failure) {
    std::string text(message);
    if (failure.machine_refusal) text += ": " + *failure.machine_refusal;
    return text;
}

// The order of the cases matters: each return takes the reply from the more general ones below it.
// The 401 comes first because it needs no body, and `check_reply` passes an empty one for it.
CliError status_error(std::uint16_t status, std::string_view body, std::string_view context, std::string_view base_url) {
    std::string ctx(context);
    if (status == 401) return CliError::auth(ctx + ": unauthorized", "run `lmr login` to authenticate");
    auto reply = read_error_reply(body);
    if (reply) {
        // Needs both the status and the name: the same name under another status gets the general
        // wording further down.
        if (status == 403 && reply->name == "WorkersCapabilityMissing") return worker_permission_error(context, status);
        if (reply->name == "WorkersPlanNotHighEnoughError") return plan_required_error(base_url);
        // The structured details win over the reply's own name and message, as they also carry a
        // code, diagnostics and a request ID.
        if (auto details = from_client_data(*reply)) {
            std::string text = format_client_error_details(details->message, details->code, details->diagnostics, details->request_id);
            return service_error(ctx + ": " + text, status);
        }
        return service_error(ctx + " (" + status_text(status) + " " + reply->name + "): " + reply->message, status);
    }
    // An empty body or a page of markup says nothing worth repeating; a
    // body of white space alone still gets its (empty) words.
    std::string_view rest = trim_whitespace(body);
    // The markup test uses the trimmed text, so a page with blank space before its first `<` is
    // still left out of the error.
    if (body.empty() || rest.starts_with('<')) return CliError::api_status(ctx + ": " + status_text(status), std::nullopt, status);
    return service_error(ctx + ": " + status_text(status) + " " + join_words(body), status);
}

std::optional<records::TabrixClientErrorData> from_client_data(const records::LumoraApiErrorResponse& reply) {
    if (!reply.client_data) return std::nullopt;
    auto details = records::read_tabrix_client_error_data(*reply.client_data);
    // Details of another type count as absent, so `status_error` falls back on the reply's name
    // and message.
    if (!details || details->type != "tabrix_error") return std::nullopt;
    return std::move(*details);
}

std::string format_client_error_details(std::string_view message, std::string_view code,
                                        const std::vector<records::QueryDiagnostic>& diagnostics,
                                        const std::optional<std::string>& request_id) {
    std::string out(message);
    out.append("\n  code: ").append(code);
    for (const auto& diagnostic : diagnostics) {
        // Keys are joined by dots and indexes put in brackets: key "a", index 0, key "b" become
        // "a[0].b". The first key gets no dot.
        std::string path;
        for (const auto& part : diagnostic.path) {
            if (part.key) {
                if (!path.empty()) path += '.';
                path += *part.key;
            }
            if (part.index) path.append("[").append(std::to_string(*part.index)).append("]");
        }
        // A diagnostic without a path still needs a label before its code, so the word
        // "diagnostic" stands in.
        out.append("\n  ").append(path.empty() ? "diagnostic" : path);
        out.append(": ").append(diagnostic.code).append(": ").append(diagnostic.message);
    }
    if (request_id) out.append("\n  request ID: ").append(*request_id);
    return out;
}

// Does not look at whether the status is a failure: that is for the caller to decide first. The
// text is cleaned after it is joined, so the prefix loses its control characters too.
CliError plain_status_error(std::string_view prefix, Response& reply) {
    return CliError::api_message(
        output::sanitize_for_terminal(std::string(prefix) + status_text(reply.status()) + " " + reply.text(kErrorBodyLimit)));
}

CliError worker_permission_error(std::string_view context, std::uint16_t status) {
    return CliError::api_status(std::string(context) + ": This token does not have permission to manage Workers.",
                                "Ask a workspace owner to give you permission to create Workers, then run `lmr login` or create a new "
                                "personal access token with Workers access.",
                                status);
}

CliError plan_required_error(std::string_view base_url) {
    while (base_url.ends_with('/')) base_url.remove_suffix(1);
    // The trailing slashes are gone by now, so the path added below does not begin with a double
    // one. No status goes along, as `status_error` comes here by the error's name alone, whatever
    // the status was.
    return CliError::api_status("Using Workers requires a workspace plan that includes them.",
                                "Upgrade the workspace's plan in the Lumora web app: " + std::string(base_url) + "/settings/plans",
                                std::nullopt);
}

CheckedReply start_checked_request(Request request, const ApiClient& client, std::string context) {
    CheckedReply checked(client, std::move(context));
    // A request refused here is neither logged nor started. Its error is kept in `failed_` until
    // `wait`, so that callers meet every failure in one place.
    if (auto built = client.http().check(request); !built) {
        checked.failed_ = send_error(checked.context_, built.error());
        return checked;
    }
    if (client.verbose()) log_request(client.console(), request.method(), request.url(), request.headers(), client.unsafe_verbose());
    // The request is moved away here, so the log above has to come first.
    checked.pending_.emplace(client.http().start(std::move(request)));
    return checked;
}

// To be called once, since it moves the kept error out. `start_checked_request` sets either
// `failed_` or `pending_`, so with no error kept there is a transfer to wait for. The client is
// used again here, for the log and the base URL, and must still exist.
Result<Response> CheckedReply::wait() {
    if (failed_) return fail(std::move(*failed_));
    auto reply = pending_->wait();
    if (!reply) return fail(send_error(context_, reply.error()));
    return check_reply(std::move(*reply), *client_, context_);
}

// Starts the request and waits for it at once, for callers with nothing to do in between.
Result<Response> send_checked_request(Request request, const ApiClient& client, std::string_view context) {
    return start_checked_request(std::move(request), client, std::string(context)).wait();
}

}  // namespace lmr::api
