// The common road of a typed call of the internal API: an authorised POST
// with a JSON body written by the record writer, the status check, then the
// success reply read whole and decoded by the record reader. A call is then
// a row: path, body, reply record, context text, parse text, reply form.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "api/status_check.hpp"
#include "api/verbose_log.hpp"
#include "records/record.hpp"

namespace lmr::api {

// The cause of a body that does not decode: the HTTP layer's decode error,
// explained by the record reader's.
Cause decode_cause(const records::ReadError& error);

// A reply record read from a whole body by its reader.
template <class Reply>
std::expected<Reply, records::ReadError> read_reply(std::string_view body) {
    return records::read<Reply>(body);
}

// A query reply has no tag: a page of results or a refusal, by its shape.
template <>
inline std::expected<records::QueryResult, records::ReadError> read_reply<records::QueryResult>(std::string_view body) {
    return records::read_query_result(body);
}

// The body of a success reply decoded as `Reply`; a failure is `error`
// made of `text` (with what the machine refused, when that is why the body
// could not be read) and the cause.
template <class Reply, class MakeError>
Result<Reply> decode_body(Response& reply, std::string_view text, MakeError error) {
    auto body = reply.bytes();
    if (!body) return fail(error(with_machine_refusal(text, body.error()), std::move(body.error().cause)));
    auto record = read_reply<Reply>(*body);
    if (!record) return fail(error(std::string(text), decode_cause(record.error())));
    return std::move(*record);
}

// The decode form: a body that cannot be read or decoded is an Http error
// with `parse_text`.
template <class Reply>
Result<Reply> decode_reply(Response reply, std::string_view parse_text) {
    return decode_body<Reply>(reply, parse_text, [](std::string message, Cause c) { return CliError::http(std::move(message), std::nullopt, std::move(c)); });
}

// The Tabrix form: the same failure as an HttpBody error.
template <class Reply>
Result<Reply> decode_tabrix_reply(Response reply, std::string_view parse_text) {
    return decode_body<Reply>(reply, parse_text, [](std::string message, Cause c) { return CliError::http_body(std::move(message), std::move(c)); });
}

// The logged form: the body is read (an Http error with `read_text` when it
// cannot be), shown with --verbose, then decoded (a ResponseParse error with
// `parse_text` when it does not).
template <class Reply>
Result<Reply> decode_logged_reply(Response reply, const ApiClient& client, std::string_view read_text, std::string_view parse_text) {
    auto type = loggable_content_type(reply);
    auto body = reply.bytes();
    if (!body) return fail(CliError::http(with_machine_refusal(read_text, body.error()), std::nullopt, body.error().cause));
    if (client.verbose()) log_response_body(client.console(), *body, type);
    auto record = read_reply<Reply>(*body);
    if (!record) return fail(CliError::response_parse(std::string(parse_text), Cause(record.error().message)));
    return std::move(*record);
}

// An authorised POST to `path` with a JSON body already written.
inline Request json_bytes_request(const ApiClient& client, std::string_view path, Step<std::string> bytes) {
    auto request = build_authorized_request(client, path);
    request.json(std::move(bytes));
    return request;
}

// An authorised POST to `path` with `body` written compact as JSON.
template <class Body>
Request json_request(const ApiClient& client, std::string_view path, const Body& body) {
    return json_bytes_request(client, path, records::write_compact(body));
}

// A typed call under way, for calls awaited together: both requests are sent
// at once and each behaves as when awaited alone.
template <class Reply>
class PendingCall {
public:
    PendingCall(CheckedReply checked, std::function<Result<Reply>(Response)> finish)
        : checked_(std::move(checked)), finish_(std::move(finish)) {}

    // True once wait() would not block.
    bool ready() { return checked_.ready(); }

    Result<Reply> wait() {
        auto reply = checked_.wait();
        if (!reply) return std::unexpected(std::move(reply.error()));
        return finish_(std::move(*reply));
    }

private:
    CheckedReply checked_;
    std::function<Result<Reply>(Response)> finish_;
};

// An authorised POST to `path` for an operation that only reads: the HTTP
// layer may send it again (Request::repeatable).
template <class Body>
Request read_request(const ApiClient& client, std::string_view path, const Body& body) {
    auto request = json_request(client, path, body);
    request.repeatable();
    return request;
}

// A typed call of the decode form of `request`, started: `wait()` on the
// result gives the decoded reply.
template <class Reply>
PendingCall<Reply> start_decoded_call(Request request, const ApiClient& client, std::string context, std::string parse_text) {
    auto checked = start_checked_request(std::move(request), client, std::move(context));
    return PendingCall<Reply>(std::move(checked), [parse_text = std::move(parse_text)](Response reply) {
        return decode_reply<Reply>(std::move(reply), parse_text);
    });
}

// What a streamed call makes of the body of a failure status: nothing, for
// a caller that drops its failures, or the service's words in its error, as
// every other call gives them.
enum class FailureBody : std::uint8_t { Dropped, Worded };

// A typed call of `request`, started, whose success body
// goes to `take` as it comes in the background and is never held
// (PendingReply::stream_in_background, under the limit of a body held
// whole): `wait()` on the result tells whether it came whole and `take`
// took all of it; a failure is an Http error with `parse_text`, as when a
// body does not decode.
inline PendingCall<void> start_streamed_call(Request request, const ApiClient& client, std::string context, std::string parse_text,
                                             std::function<Step<void>(std::string_view)> take, FailureBody failure_body) {
    auto checked = start_checked_request(std::move(request), client, std::move(context));
    checked.stream_in_background(std::move(take), platform::kHeldBodyLimit, failure_body == FailureBody::Worded ? kErrorBodyLimit : 0);
    return PendingCall<void>(std::move(checked), [parse_text = std::move(parse_text)](Response reply) -> Result<void> {
        auto ended = reply.streamed();
        if (!ended) return fail(CliError::http(with_machine_refusal(parse_text, ended.error()), std::nullopt, std::move(ended.error().cause)));
        return {};
    });
}

// The same for an operation that only reads, its failures' bodies dropped.
template <class Body>
PendingCall<void> start_streamed_read_call(const ApiClient& client, std::string_view path, const Body& body, std::string context,
                                           std::string parse_text, std::function<Step<void>(std::string_view)> take) {
    return start_streamed_call(read_request(client, path, body), client, std::move(context), std::move(parse_text), std::move(take),
                               FailureBody::Dropped);
}

// A typed call of the decode form for an operation that changes something,
// started: it goes out once.
template <class Reply, class Body>
PendingCall<Reply> start_call(const ApiClient& client, std::string_view path, const Body& body, std::string context,
                              std::string parse_text) {
    return start_decoded_call<Reply>(json_request(client, path, body), client, std::move(context), std::move(parse_text));
}

// A typed call of the decode form for an operation that changes something.
template <class Reply, class Body>
Result<Reply> call(const ApiClient& client, std::string_view path, const Body& body, std::string_view context,
                   std::string_view parse_text) {
    return start_call<Reply>(client, path, body, std::string(context), std::string(parse_text)).wait();
}

// The same for an operation that only reads, started.
template <class Reply, class Body>
PendingCall<Reply> start_read_call(const ApiClient& client, std::string_view path, const Body& body, std::string context,
                                   std::string parse_text) {
    return start_decoded_call<Reply>(read_request(client, path, body), client, std::move(context), std::move(parse_text));
}

// The same for an operation that only reads.
template <class Reply, class Body>
Result<Reply> read_call(const ApiClient& client, std::string_view path, const Body& body, std::string_view context,
                        std::string_view parse_text) {
    return start_read_call<Reply>(client, path, body, std::string(context), std::string(parse_text)).wait();
}

}  // namespace lmr::api
