// The program's one HTTP layer. Every request the program sends goes through
// an HttpClient: the service's internal API, the public API, downloads and
// uploads. libcurl sits underneath and is opened on the first request.
//
// Behaviour every client shares: HTTP/1.1; the headers `user-agent`
// ("lmr/<version>") and `lumora-cli-version` on every request; TLS 1.2 or 1.3
// against the system's roots, or SSL_CERT_FILE / SSL_CERT_DIR when set;
// proxies from the environment (ProxySettings); redirects followed up to 10
// in a row, only to http and https, and never carrying credentials to another
// origin; idle connections kept 90 s and reused by later requests of the same
// client, but only by requests that may go out twice (Request::repeatable);
// no compression asked for; a time limit only when the client was built with
// one.
//
// Calls block. Two requests can be in flight at once: start both, then wait
// for each; both progress while either is waited on. A client, its requests
// and its replies belong to the thread that made them.
#pragma once

#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.hpp"
#include "error/cli_error.hpp"
#include "platform/limits.hpp"

namespace lmr::api {

// One header value. Names are held in lower case; a header with several
// values appears once per value.
struct Header {
    std::string name;
    std::string value;
};
using Headers = std::vector<Header>;

// A failure of the HTTP layer, handed to the caller to wrap in its CliError.
struct HttpFailure {
    enum class Kind : std::uint8_t {
        Builder,  // the request could not be made (URL, header, body); nothing was sent
        Send,     // connecting, TLS, sending, redirects, or the reply
        Timeout,  // the client's time limit ran out
        TooLarge, // the body passed the limit it was read under; the rest was dropped
        Malformed, // the reply's head cannot be trusted (two different lengths); its body was not read
    };
    Kind kind;
    Cause cause;
    // What the user is told beside the caller's message when the cause alone
    // would hide it (shown only with --verbose): why a reply was refused.
    std::optional<std::string> hint = std::nullopt;
    // What the machine refused the request, when that is why it failed, in
    // the system's words: a connection (too many open files, no memory:
    // libcurl tells such a failure only as a connection or name lookup that
    // failed, which hides what the user can act on), or room on disk for a
    // body read in the background (no space left on device).
    std::optional<std::string> machine_refusal = std::nullopt;

    bool timed_out() const { return kind == Kind::Timeout; }
};

template <class T>
using HttpStep = std::expected<T, HttpFailure>;

// `length` bytes of an open file from `offset`, read (with pread, so the
// descriptor's own offset stays) as the request goes out, and again for a
// redirect that sends the body anew. The descriptor is borrowed: it must
// stay open until the reply has been read to its end or dropped, since a
// service may answer before the body is all sent.
struct FileRange {
    int fd = -1;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// One part of a multipart/form-data body. `data` is borrowed: it must stay
// alive until the reply has been read to its end or dropped (a service may
// answer before the body is all sent, and libcurl then goes on sending it
// while the reply is read), unless the request keeps its owner
// (Request::keep). With `file`, the part's bytes are read from there
// instead, so a large part is never held in memory. A part without
// `content_type` has no Content-Type of its own.
struct FormPart {
    std::string name;
    std::string_view data;
    std::optional<std::string> file_name;
    std::optional<std::string> content_type;
    std::optional<FileRange> file = std::nullopt;
};

// Headers that frame the request on the wire (`content-length`,
// `transfer-encoding`, `host`): the client alone writes them, from the body
// and the URL it sends. A request that sets one is refused before sending.
bool is_client_owned_header(std::string_view name);

// Whether a header value (or a line of a form part's head) holds no control
// but tab: a CR or LF would let it end its line and start another.
bool is_header_value(std::string_view text);

// Why a content type the caller names cannot be a form's, or nothing when
// it can: a form's type is read as HTTP reads it, a media type (or none, for
// parameters alone), then `;`-separated parameters, each a token `=` a token
// or a closed quoted string. A multipart request is refused before sending
// when its type does not read so, since a reader could then find another
// boundary than the body's, or none.
std::optional<std::string> form_content_type_problem(std::string_view named);

// Whether a request of `method` (as sent, upper case) carries a body: every
// method but HEAD.
inline bool method_sends_body(std::string_view method) { return method != "HEAD"; }

class Request {
public:
    Request(std::string method, std::string url) : method_(std::move(method)), url_(std::move(url)) {}

    // Adds one value of a header; the name is stored in lower case.
    Request& header(std::string_view name, std::string value);
    // Sets the one value of a header, dropping any set before under that name
    // (a header the user gives replaces the program's default).
    Request& replace_header(std::string_view name, std::string value);
    // Whether the request carries a body: every method but HEAD. A HEAD
    // request drops a body or form given to it, and so sends no content
    // type for one; the caller's own headers still go out as given.
    bool sends_body() const { return method_sends_body(method_); }
    // A JSON body with `content-type: application/json` unless the request
    // already has a content type. A body that could not be written is kept as
    // the request's failure and surfaces when the request is sent.
    Request& json(Step<std::string> body);
    Request& body(std::string bytes);
    // A JSON body as `json` gives it, whose bytes are borrowed: they must stay
    // alive until the reply has been read to its end or dropped. A request
    // made again (a retry) sends the same bytes without a copy.
    Request& borrowed_json(std::string_view bytes);
    // Keeps `owner` alive for as long as the request's transfer, the reply
    // included: for bytes the form borrows that the caller does not outlive.
    Request& keep(std::shared_ptr<const void> owner) {
        kept_.push_back(std::move(owner));
        return *this;
    }
    // A multipart/form-data body. Its content type, the boundary included,
    // is among the request's headers from here on, as it goes out: the last
    // content type set before names the form's type, less any boundary
    // parameter of its own, and the body's boundary is added; the others are
    // dropped. A boundary that cannot be drawn, or a named type that does
    // not read as one (`form_content_type_problem`), is kept as the
    // request's failure.
    Request& form(std::vector<FormPart> parts);
    // The reply is expected to be small (a few kilobytes): it is received
    // through libcurl's default buffer instead of the large one that speeds
    // up downloads, which many requests under way at once would each hold.
    Request& small_reply() {
        small_reply_ = true;
        return *this;
    }
    // The reply may be large (a run's logs) though its client expects small
    // ones: it is received through the large buffer after all.
    Request& large_reply() {
        small_reply_ = false;
        return *this;
    }
    // The latest moment the request (its redirects and reading the reply
    // head included) may take; the client's own limit still applies.
    Request& until(std::chrono::steady_clock::time_point deadline) {
        deadline_ = deadline;
        return *this;
    }
    // The reader refuses a body past `bytes`: a head that announces more,
    // however much (even more than can be counted), is the reader's to
    // refuse with its own limit's message, not a malformed reply.
    Request& reply_limit(std::uint64_t bytes) {
        reply_limit_ = bytes;
        return *this;
    }
    // Marks a request that changes nothing, so that sending it twice does no
    // harm. libcurl sends a request again by itself when it went out on a
    // kept-alive connection that the server closed without a reply; only such
    // a request may take a kept-alive connection. Any other goes out on a new
    // connection, where libcurl never resends: a connection lost after the
    // request went out is the caller's Send failure, and the caller alone
    // decides whether to try again. GET and HEAD are repeatable unmarked.
    Request& repeatable() {
        repeatable_ = true;
        return *this;
    }
    bool is_repeatable() const { return repeatable_ || method_ == "GET" || method_ == "HEAD"; }

    const std::string& method() const { return method_; }
    const std::string& url() const { return url_; }
    // The request's own headers, as set; the client's defaults are not among them.
    const Headers& headers() const { return headers_; }
    bool has_header(std::string_view name) const;

private:
    friend struct ClientState;
    friend struct Exchange;

    std::string method_;
    std::string url_;
    Headers headers_;
    // Shared with each transfer that sends it: libcurl may still be sending
    // it while the reply is read, after the request itself is gone.
    std::shared_ptr<const std::string> body_;
    std::optional<std::string_view> borrowed_body_;  // sent in place of body_
    std::vector<std::shared_ptr<const void>> kept_;
    bool has_body_ = false;
    std::optional<std::vector<FormPart>> form_;
    std::string form_boundary_;
    bool form_data_ = true;  // the form's type is multipart/form-data
    std::optional<Cause> error_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool repeatable_ = false;
    bool small_reply_ = false;
    std::optional<std::uint64_t> reply_limit_;
};

struct Transfer;
struct Exchange;

// A reply whose head has arrived; the body is read on demand. Dropping it
// before the body is read abandons the transfer (the connection is closed,
// not reused).
class Response {
public:
    Response(Response&&) noexcept;
    Response& operator=(Response&&) noexcept;
    ~Response();

    std::uint16_t status() const;
    // A status from 200 to 299.
    bool success() const { return status() >= 200 && status() <= 299; }
    const Headers& headers() const;
    // The first value of a header.
    std::optional<std::string> header(std::string_view name) const;
    // The body length the reply announces; nothing when it announces none or
    // one that is not a whole decimal number. A length too large to count
    // (a request with a reply limit gets such a reply) is the largest value.
    std::optional<std::uint64_t> content_length() const;
    // The URL that answered, after redirects.
    const std::string& url() const;

    // The rest of the body, held whole: refused (the transfer dropped) once it
    // passes `limit`, so an endless or huge reply cannot exhaust memory.
    HttpStep<std::string> bytes(std::uint64_t limit = platform::kHeldBodyLimit);
    // The rest of the body handed to `sink` piece by piece as it arrives, for
    // replies that need not be held (printed as they come, saved to disk):
    // each piece (at most 256 KiB) straight from the transfer's own buffer,
    // so the body is never held or copied here. Refused once more than
    // `limit` bytes have come, or before any when the head announces more;
    // a failure of `sink` stops the transfer and is the Send failure's
    // cause. The sink runs inside the transfer, so it must not send or wait
    // on requests itself. A body that ends before the length its head
    // announced is a failure.
    HttpStep<void> stream(const std::function<Step<void>(std::string_view)>& sink, std::uint64_t limit);
    // How a body streamed in the background (PendingReply::
    // stream_in_background) ended, as stream() tells it: whole, refused past
    // its limit, stopped by its taker, cut short.
    HttpStep<void> streamed();
    // At most `limit` bytes of the rest of the body; the transfer is dropped
    // once the limit is reached.
    HttpStep<std::string> bytes_up_to(std::size_t limit);
    // The body as text, for messages: decoded with the charset the
    // content-type names (UTF-8 when none), invalid sequences replaced by
    // U+FFFD. At most `limit` bytes are read; an unreadable body is empty.
    std::string text(std::size_t limit);

private:
    friend struct Exchange;
    explicit Response(std::unique_ptr<Transfer> transfer);
    std::unique_ptr<Transfer> transfer_;
};

// A request under way whose reply head has not been awaited yet.
class PendingReply {
public:
    PendingReply(PendingReply&&) noexcept;
    PendingReply& operator=(PendingReply&&) noexcept;
    ~PendingReply();

    // Blocks until the reply's head has arrived (following redirects) or the
    // request has failed. Call once.
    HttpStep<Response> wait();
    // True once the whole reply (head and body) is here, or its head with a
    // body that will be refused (one announced or come larger than anything
    // held whole, or a malformed head), or the request has failed, so that
    // wait() and reading the body whole no longer block. Polling makes the
    // reply one read in the background: its body comes as the transfers
    // turn, whatever its pace, rather than waiting for its reader once 8 MiB
    // of it came unread. What all such bodies of the thread hold in memory
    // is bounded; a body that finds no room there goes on into a temporary
    // file of its own, so it never waits for another. Transfers progress
    // only inside wait_for_transfers (or a blocking call).
    bool ready();
    // Makes the reply one read in the background whose body is never held:
    // when its status is a success, each piece goes to `take` as it comes,
    // straight from libcurl's buffer, at most one a turn of the transfers
    // (so no turn does much for one reply, however fast the service sends);
    // the body of any other status is dropped unread, or, with
    // `failure_body_limit`, its first that many bytes held for the words of
    // its error (Response::text). It is refused once
    // more than `limit` bytes have come, or unread when the head announces
    // more; a failure of `take` stops the transfer. ready() tells once it
    // has ended or its head settled it; Response::streamed() how. Called
    // before the transfers first turn; `take` runs inside them, so it must
    // not send or wait on requests itself.
    void stream_in_background(std::function<Step<void>(std::string_view)> take, std::uint64_t limit,
                              std::uint64_t failure_body_limit = 0);

private:
    friend class HttpClient;
    explicit PendingReply(std::unique_ptr<Exchange> exchange);
    std::unique_ptr<Exchange> exchange_;
};

struct ClientState;

class HttpClient {
public:
    // Reads the proxy and certificate variables once. Building never fails:
    // libcurl is opened by the first request, whose failure then names it.
    static HttpClient build(const EnvVars& env, std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    // Checks that the request can be made (URL, headers, body) without
    // sending anything.
    HttpStep<void> check(const Request& request) const;
    // Starts the request; a request that fails the check fails on wait().
    PendingReply start(Request request) const;
    // start(request).wait()
    HttpStep<Response> send(Request request) const;

    std::optional<std::chrono::milliseconds> timeout() const;

private:
    explicit HttpClient(std::shared_ptr<ClientState> state);
    // Shared with the requests under way, so that a reply read after its
    // client is gone still finds the client's connection pool.
    std::shared_ptr<ClientState> state_;
};

// One descriptor the caller waits on beside the transfers (poll(2) events).
struct WaitFd {
    int fd = -1;
    short events = 0;
    short revents = 0;
};

// For a caller that runs its own loop over many requests: moves every
// transfer of this thread along, then sleeps until one of them or one of
// `fds` has something, or `timeout` has passed. Fills in `revents`.
HttpStep<void> wait_for_transfers(std::span<WaitFd> fds, std::chrono::milliseconds timeout);

// The default reading limit of error bodies copied into messages: a service
// that answers with a huge page must not make the program hold all of it.
inline constexpr std::size_t kErrorBodyLimit = std::size_t{1} << 20;

}  // namespace lmr::api
