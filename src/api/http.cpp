#include "api/http.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>

#include "api/curl_lib.hpp"
#include "api/multipart_body.hpp"
#include "api/proxy.hpp"
#include "api/text_decoding.hpp"
#include "api/transfer.hpp"
#include "api/url_parts.hpp"
#include "api/verbose_log.hpp"
#include "base/ascii.hpp"
#include "base/version.hpp"
#include "output/visible_controls.hpp"
#include "platform/atomic_file.hpp"

namespace lmr::api {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 10;
constexpr long kIdleConnectionSeconds = 90;
// Receive buffers: large for downloads, libcurl's own default for requests
// that ask for small replies.
constexpr long kReceiveBuffer = 256L * 1024;
constexpr long kSmallReceiveBuffer = 16L * 1024;

bool is_redirect(std::uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Headers that carry credentials or describe a body that a redirect drops.
constexpr std::array<std::string_view, 4> kCredentialHeaders{"authorization", "cookie", "proxy-authorization", "www-authenticate"};
constexpr std::array<std::string_view, 4> kBodyHeaders{"content-type", "content-length", "content-encoding", "transfer-encoding"};

template <std::size_t N>
void remove_headers(Headers& headers, const std::array<std::string_view, N>& names) {
    std::erase_if(headers, [&](const Header& h) { return std::find(names.begin(), names.end(), h.name) != names.end(); });
}

// libcurl asks for the form's bytes piece by piece, through the transfer.
size_t read_form_body(char* buffer, size_t size, size_t count, void* arg) {
    auto* t = static_cast<Transfer*>(arg);
    FormBody& body = *t->form_body;
    ++t->pieces_asked;
    const FormBody::Place place = body.place();
    if (on_body_piece && !on_body_piece(t->url, BodyPiece{t->pieces_asked, place.part, place.part_offset})) return CURL_READFUNC_ABORT;
    switch (t->before_sending()) {
        case Transfer::Send::Go: break;
        case Transfer::Send::Yield: return CURL_READFUNC_PAUSE;
        case Transfer::Send::Stop: return CURL_READFUNC_ABORT;
    }
    auto read = body.read(std::span<char>(buffer, size * count));
    if (!read) {
        t->form_read_error = read.error();
        return CURL_READFUNC_ABORT;
    }
    return *read;
}

int seek_form_body(void* arg, curl_off_t offset, int origin) {
    auto* t = static_cast<Transfer*>(arg);
    if (origin != SEEK_SET || offset < 0 || !t->form_body->seek(static_cast<std::uint64_t>(offset))) return CURL_SEEKFUNC_CANTSEEK;
    return CURL_SEEKFUNC_OK;
}

}  // namespace

// ---------------------------------------------------------------- Request

namespace {

// A value is kept as HTTP reads it, without the white space around it, so
// what the request judges by a value (the form's type) is what the service
// reads, and the verbose log shows what went out.
std::string field_value(std::string value) {
    const std::string_view trimmed = trim_optional_white_space(value);
    if (trimmed.size() == value.size()) return value;
    return std::string(trimmed);
}

}  // namespace

Request& Request::header(std::string_view name, std::string value) {
    headers_.push_back(Header{ascii_lower(name), field_value(std::move(value))});
    return *this;
}

Request& Request::replace_header(std::string_view name, std::string value) {
    std::string key = ascii_lower(name);
    std::erase_if(headers_, [&](const Header& h) { return h.name == key; });
    headers_.push_back(Header{std::move(key), field_value(std::move(value))});
    return *this;
}

bool is_header_value(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](unsigned char c) { return (c < 32 && c != '\t') || c == 127; });
}

bool is_client_owned_header(std::string_view name) {
    std::string key = ascii_lower(name);
    return key == "content-length" || key == "transfer-encoding" || key == "host";
}

bool Request::has_header(std::string_view name) const {
    std::string key = ascii_lower(name);
    return std::any_of(headers_.begin(), headers_.end(), [&](const Header& h) { return h.name == key; });
}

Request& Request::json(Step<std::string> body) {
    if (!sends_body()) return *this;
    if (!body) {
        error_ = Cause("failed to serialize the JSON body").caused_by(std::move(body.error()));
        return *this;
    }
    if (!has_header("content-type")) header("content-type", "application/json");
    return this->body(std::move(*body));
}

Request& Request::body(std::string bytes) {
    if (!sends_body()) return *this;
    body_ = std::make_shared<const std::string>(std::move(bytes));
    borrowed_body_.reset();
    has_body_ = true;
    return *this;
}

Request& Request::borrowed_json(std::string_view bytes) {
    if (!sends_body()) return *this;
    if (!has_header("content-type")) header("content-type", "application/json");
    body_.reset();
    borrowed_body_ = bytes;
    has_body_ = true;
    return *this;
}

Request& Request::form(std::vector<FormPart> parts) {
    if (!sends_body()) return *this;
    auto boundary = draw_form_boundary();
    if (!boundary) {
        error_ = std::move(boundary.error());
        return *this;
    }
    // The last type the caller set names the form's; a body has one type.
    std::string_view named;
    for (const auto& h : headers_) {
        if (h.name == "content-type") named = h.value;
    }
    auto type = form_content_type(named, *boundary);
    if (!type) {
        error_ = Cause("invalid multipart content type: " + type.error());
        return *this;
    }
    std::erase_if(headers_, [](const Header& h) { return h.name == "content-type"; });
    form_data_ = is_form_data_type(*type);
    headers_.push_back(Header{"content-type", std::move(*type)});
    form_ = std::move(parts);
    form_boundary_ = std::move(*boundary);
    return *this;
}

// ---------------------------------------------------------------- the client

struct ClientState {
    std::optional<std::chrono::milliseconds> timeout;
    ProxySettings proxies;
    std::optional<std::string> ca_file;
    std::optional<std::string> ca_dir;
    const curl::Lib* lib = nullptr;
    CURLSH* share = nullptr;

    ~ClientState() {
        if (share) lib->share_cleanup(share);
    }

    // The library and this client's connection pool, made on first use.
    HttpStep<const curl::Lib*> ready() {
        if (share) return lib;
        auto loaded = curl::lib();
        if (!loaded) {
            return std::unexpected(HttpFailure{HttpFailure::Kind::Builder, Cause("failed to build HTTP client").caused_by(loaded.error())});
        }
        lib = *loaded;
        share = lib->share_init();
        if (!share || lib->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK ||
            lib->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK) {
            if (share) lib->share_cleanup(share);
            share = nullptr;
            return std::unexpected(
                HttpFailure{HttpFailure::Kind::Builder, Cause("failed to build HTTP client").caused_by(Cause("cannot create a connection pool"))});
        }
        return lib;
    }

    HttpStep<Origin> check(const Request& request) {
        auto lib = ready();
        if (!lib) return std::unexpected(lib.error());
        if (request.error_) return std::unexpected(builder_failure(*request.error_));
        if (!is_http_token(request.method_)) return std::unexpected(builder_failure(Cause("invalid HTTP method " + output::with_visible_controls(request.method_))));
        auto origin = http_origin(**lib, request.url_);
        if (!origin) return std::unexpected(builder_failure(std::move(origin.error())));
        for (const auto& h : request.headers_) {
            if (!is_http_token(h.name)) return std::unexpected(builder_failure(Cause("invalid HTTP header name " + output::with_visible_controls(h.name))));
            if (is_client_owned_header(h.name)) {
                return std::unexpected(builder_failure(Cause("the HTTP header " + output::with_visible_controls(h.name) + " is set by the client alone")));
            }
            if (!is_header_value(h.value)) {
                return std::unexpected(builder_failure(Cause("invalid HTTP header value for " + output::with_visible_controls(h.name))));
            }
        }
        // A part's type is a line of the part's head: a line break in it
        // would add heads, or parts, of the caller's choosing.
        if (request.form_) {
            for (const auto& part : *request.form_) {
                if (part.content_type && !is_header_value(*part.content_type)) {
                    return std::unexpected(builder_failure(Cause("invalid content type for the form part " + part.name)));
                }
            }
        }
        return std::move(*origin);
    }
};

// One request through its redirects: each hop is a new transfer.
struct Exchange {
    Exchange(std::shared_ptr<ClientState> owner, Request request)
        : owner(std::move(owner)), client(*this->owner), request(std::move(request)) {
        if (client.timeout) deadline = Clock::now() + *client.timeout;
        if (this->request.deadline_ && (!deadline || *this->request.deadline_ < *deadline)) deadline = this->request.deadline_;
    }

    std::shared_ptr<ClientState> owner;
    ClientState& client;
    Request request;
    std::optional<Clock::time_point> deadline;
    std::optional<HttpFailure> failed;
    std::unique_ptr<Transfer> transfer;
    Origin origin;
    int redirects = 0;
    std::string proxy;  // kept alive for the transfer of the current hop
    // The caller polls ready(): each hop's body is read in the background.
    bool in_background = false;
    // Or streamed to a taker as it comes, never held.
    std::shared_ptr<BackgroundStream> background_stream;

    HttpFailure send_failure(Cause cause) const {
        return HttpFailure{HttpFailure::Kind::Send,
                           Cause("error sending request for url (" + redact_url_userinfo(request.url_) + ")").caused_by(std::move(cause))};
    }

    CURLcode configure(Transfer& t) {
        const curl::Lib& lib = t.lib;
        CURL* h = t.easy;
        const Request& r = request;
        t.kept = r.kept_;
        if (r.body_) t.kept.push_back(r.body_);
        CURLcode rc = t.install_callbacks();
        auto set = [&](CURLoption opt, auto value) {
            if (rc == CURLE_OK) rc = lib.set(h, opt, value);
        };
        set(CURLOPT_URL, r.url_.c_str());
        // Only the two schemes the program speaks, also where libcurl would
        // otherwise follow or accept something else.
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        set(CURLOPT_FOLLOWLOCATION, 0L);
        set(CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1});
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_BUFFERSIZE, r.small_reply_ ? kSmallReceiveBuffer : kReceiveBuffer);
        set(CURLOPT_SHARE, static_cast<void*>(client.share));
        set(CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
        // libcurl resends by itself only what went out on a reused
        // connection: a request that must not go out twice takes a new one,
        // which still joins the pool for the requests after it.
        if (!r.is_repeatable()) set(CURLOPT_FRESH_CONNECT, 1L);
        set(CURLOPT_SSLVERSION, long{CURL_SSLVERSION_TLSv1_2});
        if (client.ca_file) set(CURLOPT_CAINFO, client.ca_file->c_str());
        if (client.ca_dir) set(CURLOPT_CAPATH, client.ca_dir->c_str());
        // Always explicit, so libcurl never consults the environment itself.
        proxy = client.proxies.for_scheme(origin.scheme);
        set(CURLOPT_PROXY, proxy.c_str());
        set(CURLOPT_NOPROXY, client.proxies.no_proxy.c_str());
        // A tunnel's own answer ("200 Connection established") is the
        // proxy's, not the service's: the head read is only ever the
        // service's, whatever is in between.
        set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        static const std::string user_agent = "lmr/" + std::string(kVersion);
        set(CURLOPT_USERAGENT, user_agent.c_str());
        if (deadline) {
            t.deadline = deadline;
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(left, 1)));
        }
        if (rc != CURLE_OK) return rc;
        rc = set_method_and_body(t);
        if (rc != CURLE_OK) return rc;
        return set_headers(t);
    }

    CURLcode set_method_and_body(Transfer& t) {
        const curl::Lib& lib = t.lib;
        const Request& r = request;
        CURLcode rc = CURLE_OK;
        const bool has_body = r.has_body_ || r.form_;
        if (r.method_ == "GET" && !has_body) {
            rc = lib.set(t.easy, CURLOPT_HTTPGET, 1L);
        } else if (!r.sends_body()) {
            // A reply to HEAD has no body, whatever its content-length says.
            rc = lib.set(t.easy, CURLOPT_NOBODY, 1L);
            t.head_only = true;
        } else if (r.form_) {
            // The form is read from the start for each hop, its length
            // announced; its content type is among the request's headers.
            t.form_body = std::make_unique<FormBody>(*r.form_, r.form_boundary_, r.form_data_);
            rc = lib.set(t.easy, CURLOPT_POST, 1L);
            if (rc == CURLE_OK) rc = lib.set_off(t.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.form_body->size()));
            if (rc == CURLE_OK) rc = lib.set_fn(t.easy, CURLOPT_READFUNCTION, &read_form_body);
            if (rc == CURLE_OK) rc = lib.set(t.easy, CURLOPT_READDATA, static_cast<void*>(&t));
            if (rc == CURLE_OK) rc = lib.set_fn(t.easy, CURLOPT_SEEKFUNCTION, &seek_form_body);
            if (rc == CURLE_OK) rc = lib.set(t.easy, CURLOPT_SEEKDATA, static_cast<void*>(&t));
        } else if (r.method_ == "POST" || r.has_body_) {
            rc = lib.set(t.easy, CURLOPT_POST, 1L);
            // Never a null pointer: libcurl would then read the body from a callback.
            std::string_view bytes = r.borrowed_body_ && !r.borrowed_body_->empty() ? *r.borrowed_body_
                                     : r.body_                                      ? std::string_view(r.body_->c_str(), r.body_->size())
                                                                                    : std::string_view("");
            if (rc == CURLE_OK) rc = lib.set_off(t.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
            if (rc == CURLE_OK) rc = lib.set(t.easy, CURLOPT_POSTFIELDS, bytes.data());
        }
        // A GET may carry a body too: it goes out as a POST renamed GET.
        const bool renamed = r.sends_body() && r.method_ != "POST" && (r.method_ != "GET" || has_body);
        if (rc == CURLE_OK && renamed) {
            rc = lib.set(t.easy, CURLOPT_CUSTOMREQUEST, r.method_.c_str());
        }
        return rc;
    }

    CURLcode set_headers(Transfer& t) {
        const curl::Lib& lib = t.lib;
        const Request& r = request;
        std::vector<std::string> lines;
        if (!r.has_header("lumora-cli-version")) lines.push_back("lumora-cli-version: " + std::string(kVersion));
        // No "100 continue" round trip before a body.
        if (!r.has_header("expect")) lines.emplace_back("Expect:");
        // libcurl would label a body without a type as a form.
        if (!r.form_ && (r.has_body_ || r.method_ == "POST") && !r.has_header("content-type")) lines.emplace_back("Content-Type:");
        for (const auto& h : r.headers_) {
            // "name;" is libcurl's way to send a header whose value is empty.
            lines.push_back(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
        }
        for (const auto& line : lines) {
            curl_slist* next = lib.slist_append(t.header_list, line.c_str());
            if (!next) return CURLE_OUT_OF_MEMORY;
            t.header_list = next;
        }
        return lib.set(t.easy, CURLOPT_HTTPHEADER, static_cast<void*>(t.header_list));
    }

    // Starts the transfer of the current hop.
    HttpStep<void> begin_hop() {
        if (deadline && Clock::now() >= *deadline) {
            return std::unexpected(HttpFailure{HttpFailure::Kind::Timeout,
                                               Cause("error sending request for url (" + redact_url_userinfo(request.url_) + ")").caused_by(Cause("operation timed out"))});
        }
        transfer = std::make_unique<Transfer>(*client.lib, owner);
        transfer->url = request.url_;
        transfer->background_stream = background_stream;
        if (in_background && !background_stream) (void)transfer->read_in_background();
        transfer->easy = client.lib->easy_init();
        if (!transfer->easy) return std::unexpected(builder_failure(Cause("cannot create a transfer")));
        if (CURLcode rc = configure(*transfer); rc != CURLE_OK) {
            return std::unexpected(builder_failure(Cause(client.lib->easy_strerror(rc))));
        }
        if (auto added = transfer->add(); !added) return std::unexpected(send_failure(std::move(added.error())));
        return {};
    }

    // Follows a redirect reply when it is one: true when a new hop started.
    HttpStep<bool> follow_redirect() {
        if (!is_redirect(transfer->status)) return false;
        auto location = std::find_if(transfer->headers.begin(), transfer->headers.end(), [](const Header& h) { return h.name == "location"; });
        if (location == transfer->headers.end()) return false;
        auto fail_redirect = [&](Cause why) {
            return HttpFailure{HttpFailure::Kind::Send,
                               Cause("error following redirect for url (" + redact_url_userinfo(request.url_) + ")").caused_by(std::move(why))};
        };
        if (++redirects > kMaxRedirects) return std::unexpected(fail_redirect(Cause("too many redirects")));
        auto next = resolve_location(*client.lib, request.url_, location->value);
        if (!next) return std::unexpected(fail_redirect(std::move(next.error())));
        auto next_origin = http_origin(*client.lib, *next);
        if (!next_origin) return std::unexpected(fail_redirect(std::move(next_origin.error())));

        // The token is for the origin it was given for: another scheme, host
        // or port never sees it.
        if (*next_origin != origin) remove_headers(request.headers_, kCredentialHeaders);
        std::uint16_t status = transfer->status;
        if (status == 301 || status == 302 || status == 303) {
            if (request.method_ != "GET" && request.method_ != "HEAD") request.method_ = "GET";
            request.body_.reset();
            request.borrowed_body_.reset();
            request.has_body_ = false;
            request.form_.reset();
            remove_headers(request.headers_, kBodyHeaders);
        }
        request.url_ = std::move(*next);
        origin = std::move(*next_origin);
        transfer.reset();
        if (auto begun = begin_hop(); !begun) return std::unexpected(begun.error());
        return true;
    }

    // A head that frames its body two ways is refused whole, its status
    // included: whichever length libcurl went by, the body may hold another
    // reply's bytes.
    // So is one whose length is too large to read: libcurl would take
    // whatever came before the close for the whole body; unless the reader
    // has a limit, which that length is past: the reader refuses it unread.
    std::optional<HttpFailure> malformed_head() const {
        auto announced = transfer->announced_length();
        if (announced.too_large && request.reply_limit_) return std::nullopt;
        std::string lengths;
        if (announced.conflict) {
            lengths = "two different lengths (Content-Length " + std::to_string(announced.conflict->first) + " and " +
                      std::to_string(announced.conflict->second) + ")";
        } else if (announced.too_large) {
            lengths = "a length too large to read (Content-Length " + *announced.too_large + ")";
        } else {
            return std::nullopt;
        }
        return HttpFailure{HttpFailure::Kind::Malformed,
                           Cause("error sending request for url (" + redact_url_userinfo(request.url_) + ")")
                               .caused_by(Cause("the reply is malformed: it announces " + lengths)),
                           "The reply announced " + lengths + ", so it was refused."};
    }

    bool ready() {
        if (failed) return true;
        // A caller that polls never has the rest of a body read as it waits:
        // the body comes on in the background until it is whole.
        in_background = true;
        if (!background_stream) {
            if (auto background = transfer->read_in_background(); !background) {
                failed = send_failure(std::move(background.error()));
                return true;
            }
        }
        for (;;) {
            // A body that waits for its reader leaves the reply to be taken:
            // one to be refused.
            const bool settled = background_stream && transfer->stream_settled_by_head();
            if (!transfer->finished && !transfer->body_waits_for_reader && !settled) return false;
            if (!transfer->head_complete) return true;
            if (auto refused = malformed_head()) {
                failed = std::move(*refused);
                return true;
            }
            auto followed = follow_redirect();
            if (!followed) {
                failed = followed.error();
                return true;
            }
            if (*followed) continue;
            // Nothing of its body is wanted: the connection goes.
            if (settled && !transfer->finished) transfer->abandon();
            return true;
        }
    }

    HttpStep<Response> wait() {
        if (failed) return std::unexpected(*failed);
        for (;;) {
            if (auto run = transfer->wait_head(); !run) return std::unexpected(send_failure(std::move(run.error())));
            if (!transfer->head_complete) {
                return std::unexpected(transfer->failure("error sending request for url (" + redact_url_userinfo(request.url_) + ")"));
            }
            if (auto refused = malformed_head()) return std::unexpected(std::move(*refused));
            auto followed = follow_redirect();
            if (!followed) return std::unexpected(followed.error());
            if (!*followed) return Response(std::move(transfer));
        }
    }
};

// ---------------------------------------------------------------- Response

Response::Response(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

std::uint16_t Response::status() const { return transfer_->status; }
const Headers& Response::headers() const { return transfer_->headers; }
const std::string& Response::url() const { return transfer_->url; }

std::optional<std::string> Response::header(std::string_view name) const {
    std::string key = ascii_lower(name);
    for (const auto& h : transfer_->headers) {
        if (h.name == key) return h.value;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> Response::content_length() const {
    if (transfer_->announced_length().too_large) return std::numeric_limits<std::uint64_t>::max();
    return transfer_->content_length();
}

namespace {

// A reply to HEAD, a 204 and a 304 carry no body, whatever they announce.
bool carries_body(const Transfer& t) { return !t.head_only && t.status != 204 && t.status != 304; }

// Whether the head announces more body than `limit`.
bool announces_more_than(const Response& reply, const Transfer& t, std::uint64_t limit) {
    auto announced = reply.content_length();
    return carries_body(t) && announced && *announced > limit;
}

// A body that could not be read on.
HttpFailure read_failure(Cause cause) {
    return HttpFailure{HttpFailure::Kind::Send, Cause("error reading a body from connection").caused_by(std::move(cause))};
}

// A body kept in a file that could not be read back: the machine's words
// for why are the message's too.
HttpFailure body_file_read_failure(Cause cause) {
    auto why = body_file_failure("read the body back from its temporary file", "reading its temporary file", std::move(cause));
    HttpFailure failed = read_failure(std::move(why.cause));
    failed.machine_refusal = std::move(why.refusal);
    return failed;
}

}  // namespace

HttpStep<void> Response::stream(const std::function<Step<void>(std::string_view)>& sink, std::uint64_t limit) {
    Transfer& t = *transfer_;
    std::uint64_t total = 0;
    std::optional<HttpFailure> stopped;
    // A reply that announces more than the limit is refused before its body is read.
    if (announces_more_than(*this, t, limit)) {
        t.abandon();
        return std::unexpected(too_large_failure(t, limit));
    }
    std::function<bool(std::string_view)> take = [&](std::string_view piece) {
        total += piece.size();
        if (total > limit) {
            stopped = too_large_failure(t, limit);
            return false;
        }
        if (auto taken = sink(piece); !taken) {
            stopped = HttpFailure{HttpFailure::Kind::Send, std::move(taken.error())};
            return false;
        }
        return true;
    };
    t.reader_asked = true;
    // What came before the reader asked goes first, in pieces no larger than
    // libcurl hands over: from the body's file, read back a piece at a time,
    // or from memory, whose buffer is given back once it is empty.
    if (t.body_file) {
        auto read = t.body_file->read_pieces(kReceiveBuffer, take);
        t.body_file.reset();
        if (!read) {
            t.abandon();
            return std::unexpected(body_file_read_failure(std::move(read.error())));
        }
    }
    for (std::string_view held = t.pending; !held.empty() && !stopped;) {
        const std::size_t n = std::min<std::size_t>(held.size(), kReceiveBuffer);
        take(held.substr(0, n));
        held.remove_prefix(n);
    }
    std::string().swap(t.pending);
    if (!stopped) {
        // From here on each piece goes to the sink as libcurl hands it over,
        // the first perhaps while the body is resumed.
        t.piece_sink = &take;
        struct Unhook {
            Transfer& t;
            ~Unhook() { t.piece_sink = nullptr; }
        } unhook{t};
        // A sink that stops at the very first piece fails the resume itself.
        if (auto resumed = t.resume_body(); !resumed && !stopped) return std::unexpected(read_failure(std::move(resumed.error())));
        while (!t.finished && !stopped) {
            if (auto run = t.wait_body_beyond(t.body_received); !run) return std::unexpected(read_failure(std::move(run.error())));
        }
    }
    if (stopped) {
        t.abandon();
        return std::unexpected(std::move(*stopped));
    }
    if (t.result != CURLE_OK) return std::unexpected(t.failure("error reading a body from connection"));
    return {};
}

HttpStep<void> Response::streamed() {
    Transfer& t = *transfer_;
    if (!t.background_stream) return std::unexpected(read_failure(Cause("the body was not streamed in the background")));
    BackgroundStream& stream = *t.background_stream;
    if (!t.finished) {
        if (t.stream_settled_by_head()) {
            t.abandon();
        } else if (auto run = t.wait_body_beyond(std::numeric_limits<std::uint64_t>::max()); !run) {
            return std::unexpected(read_failure(std::move(run.error())));
        }
    }
    if (stream.stopped) return std::unexpected(*stream.stopped);
    if (t.result != CURLE_OK) return std::unexpected(t.failure("error reading a body from connection"));
    return {};
}

HttpStep<std::string> Response::bytes(std::uint64_t limit) {
    Transfer& t = *transfer_;
    auto too_large = [&] {
        t.abandon();
        t.pending = {};
        return std::unexpected(too_large_failure(t, limit));
    };
    // A reply that announces more than the limit is refused before its body
    // is read. Otherwise libcurl appends straight into one buffer, sized
    // once from the announced length (a wrong one only costs growth).
    if (announces_more_than(*this, t, limit)) return too_large();
    // A body read in the background stopped where the next piece would
    // pass the limit of one held whole: no more of it is read to refuse it.
    if (t.over_held_limit && limit <= platform::kHeldBodyLimit) return too_large();
    if (t.held_body() > limit) return too_large();
    if (auto announced = t.content_length(); announced && carries_body(t)) t.reserve_body(*announced);
    // A body kept in a file is read back whole, into that one buffer.
    if (auto back = t.take_body_file(); !back) {
        t.abandon();
        return std::unexpected(body_file_read_failure(std::move(back.error())));
    }
    if (auto resumed = t.resume_body(); !resumed) return std::unexpected(read_failure(std::move(resumed.error())));
    while (true) {
        if (t.pending.size() > limit) return too_large();
        if (t.finished) break;
        if (auto run = t.wait_body_beyond(t.body_received); !run) {
            return std::unexpected(read_failure(std::move(run.error())));
        }
    }
    if (t.result != CURLE_OK) return std::unexpected(t.failure("error reading a body from connection"));
    return std::exchange(t.pending, {});
}

HttpStep<std::string> Response::bytes_up_to(std::size_t limit) {
    std::string body;
    bool enough = limit == 0;
    auto streamed = enough ? HttpStep<void>() : stream(
        [&](std::string_view piece) -> Step<void> {
            body.append(piece.substr(0, limit - body.size()));
            if (body.size() < limit) return {};
            enough = true;
            return std::unexpected(Cause("the rest of the body is not needed"));
        },
        std::numeric_limits<std::uint64_t>::max());
    if (enough) {
        transfer_->abandon();
        return body;
    }
    if (!streamed) return std::unexpected(streamed.error());
    return body;
}

std::string Response::text(std::size_t limit) {
    auto body = bytes_up_to(limit);
    if (!body) return {};
    return decode_text(*body, header("content-type"));
}

// ---------------------------------------------------------------- PendingReply

PendingReply::PendingReply(std::unique_ptr<Exchange> exchange) : exchange_(std::move(exchange)) {}
PendingReply::PendingReply(PendingReply&&) noexcept = default;
PendingReply& PendingReply::operator=(PendingReply&&) noexcept = default;
PendingReply::~PendingReply() = default;

HttpStep<Response> PendingReply::wait() { return exchange_->wait(); }

void PendingReply::stream_in_background(std::function<Step<void>(std::string_view)> take, std::uint64_t limit,
                                        std::uint64_t failure_body_limit) {
    auto stream = std::make_shared<BackgroundStream>();
    stream->take = std::move(take);
    stream->limit = limit;
    stream->failure_body_limit = failure_body_limit;
    exchange_->background_stream = stream;
    if (exchange_->transfer) exchange_->transfer->background_stream = std::move(stream);
}
bool PendingReply::ready() { return exchange_->ready(); }

// ---------------------------------------------------------------- HttpClient

HttpClient::HttpClient(std::shared_ptr<ClientState> state) : state_(std::move(state)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

HttpClient HttpClient::build(const EnvVars& env, std::optional<std::chrono::milliseconds> timeout) {
    auto state = std::make_shared<ClientState>();
    state->timeout = timeout;
    state->proxies = ProxySettings::from_env(env);
    // libcurl does not read these itself; when set they replace the
    // system's certificate file or directory.
    state->ca_file = env.non_empty("SSL_CERT_FILE");
    state->ca_dir = env.non_empty("SSL_CERT_DIR");
    return HttpClient(std::move(state));
}

std::optional<std::chrono::milliseconds> HttpClient::timeout() const { return state_->timeout; }

HttpStep<void> HttpClient::check(const Request& request) const {
    auto origin = state_->check(request);
    if (!origin) return std::unexpected(origin.error());
    return {};
}

PendingReply HttpClient::start(Request request) const {
    auto exchange = std::make_unique<Exchange>(state_, std::move(request));
    auto origin = state_->check(exchange->request);
    if (!origin) {
        exchange->failed = origin.error();
    } else {
        exchange->origin = std::move(*origin);
        if (auto begun = exchange->begin_hop(); !begun) exchange->failed = begun.error();
    }
    return PendingReply(std::move(exchange));
}

HttpStep<Response> HttpClient::send(Request request) const { return start(std::move(request)).wait(); }

}  // namespace lmr::api
