#include "api/transfer.hpp"

#include <poll.h>

#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <thread>

#include "base/ascii.hpp"
#include "platform/huge_pages.hpp"
#include "platform/limits.hpp"

namespace lmr::api {

namespace {

std::string_view trim_http_space(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// One header line of a reply. A status line starts a new head, which
// replaces what an interim (1xx) head left; the blank line ends the head.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    std::string_view content = trim_http_space(line);
    if (line.starts_with("HTTP/")) {
        t->headers.clear();
        t->status = 0;
        auto space = line.find(' ');
        if (space != std::string_view::npos) {
            unsigned code = 0;
            for (std::size_t i = space + 1; i < line.size() && i < space + 4 && std::isdigit(static_cast<unsigned char>(line[i])); ++i) {
                code = code * 10 + static_cast<unsigned>(line[i] - '0');
            }
            t->status = static_cast<std::uint16_t>(code);
        }
    } else if (content.empty()) {
        if (t->status >= 200) t->head_complete = true;
    } else if ((line.front() == ' ' || line.front() == '\t') && !t->headers.empty()) {
        // A folded continuation of the previous header's value.
        t->headers.back().value.append(" ").append(content);
    } else if (auto colon = content.find(':'); colon != std::string_view::npos) {
        t->headers.push_back(Header{ascii_lower(content.substr(0, colon)), std::string(trim_http_space(content.substr(colon + 1)))});
    }
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // Much of a body may come before anyone asks for it (with the head):
    // the first bytes go into a buffer of the announced size, so that a
    // reply read whole is never copied as it grows.
    if (!t->body_started) {
        t->body_started = true;
        if (auto length = t->content_length(); length && *length > platform::kHeldBodyLimit) {
            // libcurl hands these bytes again once resumed.
            t->body_waits_for_reader = true;
            return CURL_WRITEFUNC_PAUSE;
        } else if (length) {
            t->reserve_body(*length);
        }
    }
    t->pending.append(data, size * count);
    return size * count;
}

// The loop over every transfer of this thread.
class Driver {
public:
    static Step<Driver*> get(const curl::Lib& lib) {
        thread_local Driver driver(lib);
        if (!driver.multi_) return std::unexpected(Cause("failed to create a transfer driver"));
        return &driver;
    }

    Step<void> add(Transfer& t) {
        CURLMcode rc = lib_.multi_add_handle(multi_, t.easy);
        if (rc != CURLM_OK) return std::unexpected(Cause(lib_.multi_strerror(rc)));
        t.in_multi = true;
        return {};
    }

    void remove(Transfer& t) {
        if (t.in_multi) lib_.multi_remove_handle(multi_, t.easy);
        t.in_multi = false;
    }

    // One turn of every transfer: finished ones are marked. True when any finished.
    Step<bool> turn() {
        int running = 0;
        CURLMcode rc = lib_.multi_perform(multi_, &running);
        if (rc != CURLM_OK) return std::unexpected(Cause(lib_.multi_strerror(rc)));
        bool any = false;
        int left = 0;
        while (CURLMsg* msg = lib_.multi_info_read(multi_, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            char* priv = nullptr;
            lib_.easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
            auto* t = reinterpret_cast<Transfer*>(priv);
            t->finished = true;
            t->result = msg->data.result;
            any = true;
        }
        return any;
    }

    Step<void> wait_any(std::span<WaitFd> fds, std::chrono::milliseconds timeout) {
        auto first = turn();
        if (!first) return std::unexpected(first.error());
        if (*first) return {};
        std::vector<curl_waitfd> extra(fds.size());
        for (std::size_t i = 0; i < fds.size(); ++i) {
            extra[i] = curl_waitfd{fds[i].fd, static_cast<short>(fds[i].events), 0};
        }
        int count = 0;
        CURLMcode rc = lib_.multi_poll(multi_, extra.data(), static_cast<unsigned>(extra.size()), static_cast<int>(timeout.count()), &count);
        if (rc != CURLM_OK) return std::unexpected(Cause(lib_.multi_strerror(rc)));
        for (std::size_t i = 0; i < fds.size(); ++i) fds[i].revents = extra[i].revents;
        auto second = turn();
        if (!second) return std::unexpected(second.error());
        return {};
    }

    template <class Done>
    Step<void> run_until(Done done) {
        while (!done()) {
            if (auto turned = turn(); !turned) return std::unexpected(turned.error());
            if (done()) break;
            CURLMcode rc = lib_.multi_poll(multi_, nullptr, 0, 1000, nullptr);
            if (rc != CURLM_OK) return std::unexpected(Cause(lib_.multi_strerror(rc)));
        }
        return {};
    }

private:
    explicit Driver(const curl::Lib& lib) : lib_(lib), multi_(lib.multi_init()) {}
    // Left to process exit on purpose: the connections belong to the clients'
    // share handles, and tearing libcurl down in thread-exit order gains nothing.
    const curl::Lib& lib_;
    CURLM* multi_;
};

}  // namespace

Transfer::~Transfer() {
    abandon();
    if (mime) lib.mime_free(mime);
    if (header_list) lib.slist_free_all(header_list);
}

void Transfer::abandon() {
    if (in_multi) {
        if (auto driver = Driver::get(lib)) (*driver)->remove(*this);
    }
    if (easy) lib.easy_cleanup(easy);
    easy = nullptr;
    finished = true;
    pending.clear();
}

Step<void> Transfer::resume_body() {
    if (!body_waits_for_reader) return {};
    body_waits_for_reader = false;
    if (CURLcode rc = lib.easy_pause(easy, CURLPAUSE_CONT); rc != CURLE_OK) return std::unexpected(Cause(lib.easy_strerror(rc)));
    return {};
}

std::optional<std::uint64_t> Transfer::content_length() const {
    for (const auto& h : headers) {
        if (h.name != "content-length") continue;
        std::uint64_t value = 0;
        auto [end, ec] = std::from_chars(h.value.data(), h.value.data() + h.value.size(), value);
        if (h.value.empty() || ec != std::errc{} || end != h.value.data() + h.value.size()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

void Transfer::reserve_body(std::uint64_t length) {
    if (length <= pending.capacity()) return;
    pending.reserve(static_cast<std::size_t>(length));
    platform::prefer_huge_pages(pending.data(), pending.capacity());
}

CURLcode Transfer::install_callbacks() {
    CURLcode rc = lib.set(easy, CURLOPT_PRIVATE, static_cast<void*>(this));
    if (rc == CURLE_OK) rc = lib.set(easy, CURLOPT_ERRORBUFFER, static_cast<void*>(error_text));
    if (rc == CURLE_OK) rc = lib.set_fn(easy, CURLOPT_HEADERFUNCTION, &on_header);
    if (rc == CURLE_OK) rc = lib.set(easy, CURLOPT_HEADERDATA, static_cast<void*>(this));
    if (rc == CURLE_OK) rc = lib.set_fn(easy, CURLOPT_WRITEFUNCTION, &on_body);
    if (rc == CURLE_OK) rc = lib.set(easy, CURLOPT_WRITEDATA, static_cast<void*>(this));
    return rc;
}

HttpFailure Transfer::failure(std::string what) const {
    std::string detail = error_text[0] ? std::string(error_text) : std::string(lib.easy_strerror(result));
    // A part that could not be read says why, rather than that the read stopped.
    for (const auto& source : mime_sources) {
        if (source->read_error != 0) detail = "failed to read the body: " + Cause::from_errno(source->read_error).text();
    }
    auto kind = result == CURLE_OPERATION_TIMEDOUT ? HttpFailure::Kind::Timeout : HttpFailure::Kind::Send;
    // libcurl keeps the time limit on a clock of its own, in whole
    // milliseconds, and may end the transfer a little before the deadline.
    // Callers that wait under a deadline tell a request it cut off from a
    // failed one by looking at the time, so the failure waits for it.
    if (kind == HttpFailure::Kind::Timeout && deadline) std::this_thread::sleep_until(*deadline);
    return HttpFailure{kind, Cause(std::move(what)).caused_by(Cause(std::move(detail)))};
}

Step<void> Transfer::add() {
    auto driver = Driver::get(lib);
    if (!driver) return std::unexpected(driver.error());
    return (*driver)->add(*this);
}

Step<void> Transfer::wait_head() {
    auto driver = Driver::get(lib);
    if (!driver) return std::unexpected(driver.error());
    return (*driver)->run_until([this] { return head_complete || finished; });
}

Step<void> Transfer::wait_body() {
    auto driver = Driver::get(lib);
    if (!driver) return std::unexpected(driver.error());
    return (*driver)->run_until([this] { return !pending.empty() || finished; });
}

Step<void> Transfer::wait_body_beyond(std::size_t held) {
    auto driver = Driver::get(lib);
    if (!driver) return std::unexpected(driver.error());
    return (*driver)->run_until([this, held] { return pending.size() > held || finished; });
}

namespace {

HttpStep<void> poll_only(std::span<WaitFd> fds, std::chrono::milliseconds timeout) {
    std::vector<pollfd> plain(fds.size());
    for (std::size_t i = 0; i < fds.size(); ++i) plain[i] = pollfd{fds[i].fd, fds[i].events, 0};
    int rc = ::poll(plain.data(), plain.size(), static_cast<int>(timeout.count()));
    if (rc < 0 && errno != EINTR) return std::unexpected(builder_failure(Cause::from_errno(errno)));
    for (std::size_t i = 0; i < fds.size(); ++i) fds[i].revents = rc > 0 ? plain[i].revents : 0;
    return {};
}

}  // namespace

HttpStep<void> wait_for_transfers(std::span<WaitFd> fds, std::chrono::milliseconds timeout) {
    auto lib = curl::lib();
    if (!lib) return poll_only(fds, timeout);
    auto driver = Driver::get(**lib);
    if (!driver) return poll_only(fds, timeout);
    auto waited = (*driver)->wait_any(fds, timeout);
    if (!waited) return std::unexpected(HttpFailure{HttpFailure::Kind::Send, std::move(waited.error())});
    return {};
}

HttpFailure builder_failure(Cause cause) {
    return HttpFailure{HttpFailure::Kind::Builder, Cause("builder error").caused_by(std::move(cause))};
}

}  // namespace lmr::api
