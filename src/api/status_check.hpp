// The one road by which every internal API request leaves the program: the
// request is checked, logged when asked, sent, its reply head logged, and
// its status checked. A failure status becomes one CliError whose message
// starts with the caller's context text ("Failed to list workers").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/api_client.hpp"
#include "api/http.hpp"
#include "error/cli_error.hpp"
#include "records/error_reply.hpp"
#include "records/query.hpp"

namespace lmr::api {

// Sends `request` and hands back a reply with a 2xx status and its body
// unread. 401 is an Auth error; the service's refusals it names get their own
// messages and hints; every other failure status is an Api error that keeps
// the status; a request that cannot be made or sent is an Http error.
Result<Response> send_checked_request(Request request, const ApiClient& client, std::string_view context);

// The same in two halves, for requests awaited together: start each, then
// wait for each. Both make progress whichever is being waited on.
class CheckedReply {
public:
    Result<Response> wait();
    // True once wait() and reading the body would not block.
    bool ready() { return failed_ || !pending_ || pending_->ready(); }
    // The body goes to `take` as it comes (PendingReply::stream_in_background).
    void stream_in_background(std::function<Step<void>(std::string_view)> take, std::uint64_t limit, std::uint64_t failure_body_limit = 0) {
        if (pending_) pending_->stream_in_background(std::move(take), limit, failure_body_limit);
    }

private:
    friend CheckedReply start_checked_request(Request request, const ApiClient& client, std::string context);
    CheckedReply(const ApiClient& client, std::string context) : client_(&client), context_(std::move(context)) {}

    const ApiClient* client_;
    std::string context_;
    std::optional<CliError> failed_;
    std::optional<PendingReply> pending_;
};
CheckedReply start_checked_request(Request request, const ApiClient& client, std::string context);

// `message`, then what the machine refused the request when that is why it
// failed (a connection, room on disk for its body): the cause alone, shown
// only with --verbose, would hide what the user can act on.
std::string with_machine_refusal(std::string_view message, const HttpFailure& failure);

// The error of a reply whose status is not 2xx, given its body as text
// (401 never reads the body: pass anything).
CliError status_error(std::uint16_t status, std::string_view body, std::string_view context, std::string_view base_url);

// The Tabrix details of an error reply: its `clientData` read as
// TabrixClientErrorData whose `type` is "tabrix_error"; nothing otherwise.
std::optional<records::TabrixClientErrorData> from_client_data(const records::LumoraApiErrorResponse& reply);

// The Tabrix details as message lines: the message, "  code: …", one line
// per diagnostic ("  filter[0].column: code: message", or "  diagnostic:
// code: message" without a path) and "  request ID: …" when there is one.
std::string format_client_error_details(std::string_view message, std::string_view code,
                                        const std::vector<records::QueryDiagnostic>& diagnostics,
                                        const std::optional<std::string>& request_id);

// The error of the calls that check their own replies (login, the latest
// version, uploads): `prefix`, the status text, a space and the body as text;
// no hint, no status kept.
CliError plain_status_error(std::string_view prefix, Response& reply);

// The token lacks the Workers permission.
CliError worker_permission_error(std::string_view context, std::uint16_t status);

// The workspace's plan does not include Workers; the hint links to the page
// of the web application (under `base_url`) where the plan is changed.
CliError plan_required_error(std::string_view base_url);

}  // namespace lmr::api
