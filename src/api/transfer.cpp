#include "api/transfer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <limits>
#include <thread>

#include "api/verbose_log.hpp"
#include "base/ascii.hpp"
#include "platform/atomic_file.hpp"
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
    t->reply_bytes += line.size();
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

int on_socket(void* user, curl_socket_t socket, curlsocktype purpose) {
    if (purpose == CURLSOCKTYPE_IPCXN) static_cast<Transfer*>(user)->socket = socket;
    return CURL_SOCKOPT_OK;
}

int on_prereq(void* user, char*, char*, int, int local_port) {
    if (on_request_ready) on_request_ready(static_cast<Transfer*>(user)->url, local_port);
    return CURL_PREREQFUNC_OK;
}

// The local port of a socket, if it is a bound IP socket.
std::optional<long> local_port(curl_socket_t socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return std::nullopt;
}

// How many bodies of this thread's transfers have begun to wait for their
// readers: such a reply is as ready for its taker as a finished one, so a
// turn that saw one must wake whoever waits on the transfers.
thread_local std::uint64_t bodies_held_for_readers = 0;

// Pauses a body until its reader asks; libcurl hands the same bytes again
// once resumed.
size_t hold_for_reader(Transfer& t) {
    t.body_waits_for_reader = true;
    ++bodies_held_for_readers;
    return CURL_WRITEFUNC_PAUSE;
}

thread_local std::uint64_t turns = 0;
// Body bytes the background streams took in this turn, all of them together.
thread_local std::uint64_t streamed_this_turn = 0;

// Asks the driver to let a transfer that paused its body for the rest of
// the turn go on at the start of the next.
void go_on_next_turn(Transfer& t);

// A piece of a body streamed in the background. Only a success's body is
// read (any other is dropped unread), and the streams of a thread share
// kStreamedPerTurn a turn: libcurl reads on while a socket has bytes, and
// what a turn decodes must stay small however fast the service sends and
// however many replies come at once, so a key is never answered later than
// that much decoding. The first piece of a turn is always taken, so each
// turn moves on; once the turn's share is spent a transfer pauses with its
// piece, which starts the next turn: a loop that waits does not sleep then,
// since those bytes have come already. A body past its limit, or one that
// its taker refuses, stops the transfer there.
size_t stream_piece(Transfer& t, std::string_view piece) {
    BackgroundStream& stream = *t.background_stream;
    if (stream.stopped) return 0;
    if (!t.body_started) {
        t.body_started = true;
        if (t.stream_settled_by_head()) return 0;
    }
    // The start of a failure's body is held for the words of its error, as
    // when a body is read whole; the rest is not wanted.
    if (!t.success_status()) {
        const std::size_t kept = std::min<std::uint64_t>(piece.size(), stream.failure_body_limit - t.pending.size());
        t.pending.append(piece.substr(0, kept));
        t.reply_bytes += kept;
        t.body_received += kept;
        return t.pending.size() < stream.failure_body_limit ? piece.size() : 0;
    }
    if (streamed_this_turn != 0 && streamed_this_turn + piece.size() > kStreamedPerTurn) {
        go_on_next_turn(t);
        return CURL_WRITEFUNC_PAUSE;
    }
    streamed_this_turn += piece.size();
    if (t.body_received + piece.size() > stream.limit) {
        stream.stopped = too_large_failure(t, stream.limit);
        return 0;
    }
    t.reply_bytes += piece.size();
    t.body_received += piece.size();
    if (auto taken = stream.take(piece); !taken) {
        stream.stopped.emplace(HttpFailure::Kind::Send, Cause("error reading a body from connection").caused_by(std::move(taken.error())));
        return 0;
    }
    return piece.size();
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string_view piece(data, size * count);
    if (t->background_stream) return stream_piece(*t, piece);
    // Much of a body may come before anyone asks for it (with the head):
    // the first bytes go into a buffer of the announced size, so that a
    // reply read whole is never copied as it grows.
    if (!t->body_started) {
        auto announced = t->announced_length();
        auto length = announced.conflict || announced.too_large ? std::nullopt : announced.value;
        // A body larger than anything held whole waits for its reader, and
        // so does one of a malformed head, which will be refused; unless the
        // reader has already asked: it is waiting for these very bytes.
        const bool waits = announced.conflict || announced.too_large || (length && *length > platform::kHeldBodyLimit);
        if (waits && !t->reader_asked) return hold_for_reader(*t);
        t->body_started = true;
        // A body in the room grows by the blocks it is granted.
        if (length && !t->piece_sink && !t->in_room) t->reserve_body(*length);
    }
    // A body read in the background is held whole as it comes, up to the
    // limit of a body held whole: past it, it waits for the reader that will
    // refuse it.
    const std::size_t unread_limit = t->in_background ? platform::kHeldBodyLimit : kUnreadBodyLimit;
    if (!t->reader_asked && t->held_body() + piece.size() > unread_limit) {
        t->over_held_limit = t->in_background;
        return hold_for_reader(*t);
    }
    // A body its file could not keep stops here, and fails alone.
    if (t->in_room && !t->keep_in_room(piece)) return 0;
    t->reply_bytes += piece.size();
    t->body_received += piece.size();
    if (t->in_room) return piece.size();
    // A streaming reader (it has asked) takes each piece as it comes;
    // anything but the whole piece taken stops the transfer.
    if (t->piece_sink) return (*t->piece_sink)(piece) ? piece.size() : 0;
    t->pending.append(piece);
    return piece.size();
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
        std::erase(yielded_, &t);
        std::erase(next_turn_, &t);
    }

    // A send paused for a reply goes on after the turn that read it.
    void resume_after_turn(Transfer& t) { yielded_.push_back(&t); }

    // A body paused for the rest of the turn goes on at the next.
    void resume_next_turn(Transfer& t) {
        if (std::find(next_turn_.begin(), next_turn_.end(), &t) == next_turn_.end()) next_turn_.push_back(&t);
    }

    // One turn of every transfer: finished ones are marked. True when any
    // finished, or began to hold its body for its reader.
    Step<bool> turn() {
        ++turns;
        streamed_this_turn = 0;
        const std::uint64_t held_before = bodies_held_for_readers;
        bool any = false;
        // libcurl hands what it kept of a paused body to its callback as the
        // pause is lifted: that is this turn's piece. A piece refused there
        // fails only the lift, which leaves libcurl's own transfer waiting
        // on a socket that may never speak again: the transfer ends here.
        for (Transfer* t : std::exchange(next_turn_, {})) {
            if (CURLcode rc = lib_.easy_pause(t->easy, CURLPAUSE_CONT); rc != CURLE_OK) {
                t->result = rc;
                t->abandon();
                any = true;
            }
        }
        int running = 0;
        CURLMcode rc = lib_.multi_perform(multi_, &running);
        if (rc != CURLM_OK) return std::unexpected(Cause(lib_.multi_strerror(rc)));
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
        for (Transfer* t : std::exchange(yielded_, {})) {
            t->send_yielded = false;
            // Pausing sets both directions at once: a body that waits for
            // its reader keeps waiting.
            const int receive = t->body_waits_for_reader ? CURLPAUSE_RECV : 0;
            // A pause asked for at a part's first read may not have paused
            // the send yet: libcurl's form reader sends the part's preamble
            // first and keeps the pause for its next read, which then pauses
            // with no one left to resume it. Pausing the send here first
            // makes the resume reach the form reader whichever it was.
            lib_.easy_pause(t->easy, CURLPAUSE_SEND | receive);
            lib_.easy_pause(t->easy, receive == 0 ? CURLPAUSE_CONT : receive);
        }
        return any || bodies_held_for_readers != held_before;
    }

    Step<void> wait_any(std::span<WaitFd> fds, std::chrono::milliseconds timeout) {
        auto first = turn();
        if (!first) return std::unexpected(first.error());
        if (*first) return {};
        std::vector<curl_waitfd> extra(fds.size());
        for (std::size_t i = 0; i < fds.size(); ++i) {
            extra[i] = curl_waitfd{fds[i].fd, static_cast<short>(fds[i].events), 0};
        }
        const int sleep = poll_time(timeout.count());
        if (on_transfers_poll) on_transfers_poll(sleep);
        int count = 0;
        CURLMcode rc = lib_.multi_poll(multi_, extra.data(), static_cast<unsigned>(extra.size()), sleep, &count);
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
            CURLMcode rc = lib_.multi_poll(multi_, nullptr, 0, poll_time(1000), nullptr);
            if (rc != CURLM_OK) return std::unexpected(Cause(lib_.multi_strerror(rc)));
        }
        return {};
    }

private:
    explicit Driver(const curl::Lib& lib) : lib_(lib), multi_(lib.multi_init()) {}

    // How long a wait may sleep: not at all while a body waits for the next
    // turn, which has its bytes already (the last turn spent its share on
    // others: see stream_piece).
    int poll_time(long long ms) const { return next_turn_.empty() ? static_cast<int>(ms) : 0; }
    // Left to process exit on purpose: the connections belong to the clients'
    // share handles, and tearing libcurl down in thread-exit order gains nothing.
    const curl::Lib& lib_;
    CURLM* multi_;
    std::vector<Transfer*> yielded_;
    std::vector<Transfer*> next_turn_;
};

void go_on_next_turn(Transfer& t) {
    if (auto driver = Driver::get(t.lib)) (*driver)->resume_next_turn(t);
}

}  // namespace

HttpFailure too_large_failure(const Transfer& t, std::uint64_t limit) {
    return HttpFailure{HttpFailure::Kind::TooLarge, Cause("error reading a body from connection (" + redact_url_userinfo(t.url) + ")")
                                                        .caused_by(platform::size_limit_cause(limit))};
}

Transfer::~Transfer() {
    abandon();
    if (header_list) lib.slist_free_all(header_list);
}

void Transfer::abandon() {
    // Whatever was left of the reply is gone, whether it had come or not: a
    // later read fails.
    if (result == CURLE_OK) result = CURLE_ABORTED_BY_CALLBACK;
    if (in_multi) {
        if (auto driver = Driver::get(lib)) (*driver)->remove(*this);
    }
    if (easy) lib.easy_cleanup(easy);
    easy = nullptr;
    finished = true;
    std::string().swap(pending);
    body_file.reset();
    leave_room();
}

bool Transfer::keep_in_room(std::string_view piece) {
    if (!body_file && make_room(pending.size() + piece.size())) {
        pending.append(piece);
        return true;
    }
    auto failed = [&](std::string_view step, std::string_view doing, Cause why) {
        body_file_failure = api::body_file_failure(step, doing, std::move(why));
        return false;
    };
    auto write_failed = [&](Cause why) { return failed("write the body to its temporary file", "writing its temporary file", std::move(why)); };
    if (!body_file) {
        // No room in memory: the body goes on into a file of its own rather
        // than wait for room, which a reply that never ends might never make.
        auto file = BodyFile::open();
        if (!file) return failed("make a temporary file for the body", "making its temporary file", std::move(file.error()));
        body_file.emplace(std::move(*file));
        // What came so far goes first; its block is given back.
        if (auto moved = body_file->append(pending); !moved) return write_failed(std::move(moved.error()));
        std::string().swap(pending);
        background_room().give_back(std::exchange(room_charge, RoomCharge{}));
    }
    if (auto written = body_file->append(piece); !written) return write_failed(std::move(written.error()));
    return true;
}

bool Transfer::make_room(std::uint64_t needed) {
    if (needed <= pending.capacity()) return true;
    ReplyRoom& room = background_room();
    auto grant = room.take(RoomWant{needed, pending.capacity(), content_length()});
    if (!grant) return false;
    // A block of exactly the size granted (a string's own growth would
    // round it up), into which what came is copied once.
    {
        std::string block;
        block.reserve(static_cast<std::size_t>(grant->capacity));
        block.append(pending);
        pending.swap(block);
    }
    platform::prefer_huge_pages(pending.data(), pending.capacity());
    room.give_back(std::exchange(room_charge, grant->charge));
    return true;
}

void Transfer::leave_room() {
    if (!in_room) return;
    in_room = false;
    background_room().give_back(std::exchange(room_charge, RoomCharge{}));
}

Step<void> Transfer::take_body_file() {
    // A body its file failed is not read back: the failure is the reader's.
    if (body_file_failure) body_file.reset();
    if (!body_file) return {};
    auto read = body_file->read_into(pending);
    body_file.reset();
    return read;
}

std::uint64_t transfer_turns() { return turns; }

Transfer::Send Transfer::before_sending() {
    if (head_complete || send_yielded || !easy || socket == CURL_SOCKET_BAD) return Send::Go;
    // Only the connection's own socket tells: libcurl may have made another
    // (a second address tried) that is closed by now, its number reused.
    long port = 0;
    if (lib.easy_getinfo(easy, CURLINFO_LOCAL_PORT, &port) != CURLE_OK || port == 0 || local_port(socket) != port) return Send::Go;
    pollfd incoming{socket, POLLIN | POLLRDHUP, 0};
    if (::poll(&incoming, 1, 0) <= 0) return Send::Go;
    int queued = 0;
    if (::ioctl(socket, FIONREAD, &queued) != 0) return Send::Go;
    if (queued == 0) {
        // A reset: the send meets it and fails with its own error.
        if (incoming.revents & (POLLERR | POLLHUP)) return Send::Go;
        // Readable with nothing to read: the service ended its side, and
        // what came of a reply (if anything) was not a whole head.
        if (incoming.revents & (POLLIN | POLLRDHUP)) {
            peer_closed = true;
            return Send::Stop;
        }
        return Send::Go;
    }
    const YieldMark mark{queued, reply_bytes};
    if (last_yield == mark) return Send::Go;
    auto driver = Driver::get(lib);
    if (!driver) return Send::Go;
    last_yield = mark;
    send_yielded = true;
    (*driver)->resume_after_turn(*this);
    return Send::Yield;
}

bool Transfer::stream_settled_by_head() {
    if (!head_complete) return false;
    if (!success_status()) return background_stream->failure_body_limit == 0;
    auto announced = announced_length();
    if (announced.conflict) return true;
    if (announced.too_large || (announced.value && *announced.value > background_stream->limit)) {
        if (!background_stream->stopped) background_stream->stopped = too_large_failure(*this, background_stream->limit);
        return true;
    }
    return false;
}

Step<void> Transfer::resume_body() {
    reader_asked = true;
    // Its reader takes the body from here on, under the reader's own limit.
    leave_room();
    if (!body_waits_for_reader) return {};
    body_waits_for_reader = false;
    if (CURLcode rc = lib.easy_pause(easy, CURLPAUSE_CONT); rc != CURLE_OK) return std::unexpected(Cause(lib.easy_strerror(rc)));
    return {};
}

Step<void> Transfer::read_in_background() {
    if (in_background) return {};
    in_background = true;
    if (!reader_asked && !piece_sink) {
        in_room = true;
        // What came before anyone polled is held already: it is counted.
        if (pending.capacity() > std::string().capacity()) room_charge = background_room().charge_held(pending.capacity());
    }
    // A body that waits to be refused (too large, malformed head) keeps
    // waiting; one held for running 8 MiB ahead of its reader comes on.
    if (!body_waits_for_reader || !body_started) return {};
    body_waits_for_reader = false;
    if (CURLcode rc = lib.easy_pause(easy, CURLPAUSE_CONT); rc != CURLE_OK) return std::unexpected(Cause(lib.easy_strerror(rc)));
    return {};
}

namespace {

std::optional<std::uint64_t> decimal(std::string_view text) {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

Transfer::AnnouncedLength Transfer::announced_length() const {
    AnnouncedLength announced;
    for (const auto& h : headers) {
        if (h.name != "content-length") continue;
        // A header may repeat the length as a list ("42, 42"); a value that
        // is not a number announces nothing, as before.
        std::string_view rest = h.value;
        while (!rest.empty()) {
            auto comma = rest.find(',');
            const std::string_view text = trim_http_space(rest.substr(0, comma));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            auto value = decimal(text);
            // libcurl keeps a length in a signed 64-bit count; past that it
            // would read to the close and take whatever came for the body.
            const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (digits && (!value || *value > static_cast<std::uint64_t>(std::numeric_limits<curl_off_t>::max()))) {
                announced.too_large = std::string(text);
                return announced;
            }
            if (!value) continue;
            if (announced.value && *announced.value != *value) {
                announced.conflict = std::pair(*announced.value, *value);
                return announced;
            }
            announced.value = value;
        }
    }
    return announced;
}

std::optional<std::uint64_t> Transfer::content_length() const {
    auto announced = announced_length();
    if (announced.conflict) return std::nullopt;
    return announced.value;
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
    if (rc == CURLE_OK) rc = lib.set_fn(easy, CURLOPT_SOCKOPTFUNCTION, &on_socket);
    if (rc == CURLE_OK) rc = lib.set(easy, CURLOPT_SOCKOPTDATA, static_cast<void*>(this));
    if (rc == CURLE_OK && on_request_ready) rc = lib.set_fn(easy, CURLOPT_PREREQFUNCTION, &on_prereq);
    if (rc == CURLE_OK && on_request_ready) rc = lib.set(easy, CURLOPT_PREREQDATA, static_cast<void*>(this));
    return rc;
}

namespace {

// Whether the machine refuses a new connection now (too many open files, no
// memory): asked once a transfer failed before it had its connection, since
// libcurl then says only that it could not connect, or could not start its
// name lookup. The errno of the refusal, or 0.
int machine_refusal_of(CURLcode result) {
    if (result == CURLE_OUT_OF_MEMORY) return ENOMEM;
    if (result != CURLE_COULDNT_CONNECT && result != CURLE_COULDNT_RESOLVE_HOST && result != CURLE_COULDNT_RESOLVE_PROXY) return 0;
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe >= 0) {
        ::close(probe);
        return 0;
    }
    const int err = errno;
    return err == EMFILE || err == ENFILE || err == ENOMEM || err == ENOBUFS ? err : 0;
}

}  // namespace

HttpFailure Transfer::failure(std::string what) const {
    // A body that could not be kept in its file says why, in the machine's
    // words (no space left on device, say).
    if (body_file_failure) {
        HttpFailure failed{HttpFailure::Kind::Send, Cause(std::move(what)).caused_by(Cause(body_file_failure->cause))};
        failed.machine_refusal = body_file_failure->refusal;
        return failed;
    }
    std::string detail = error_text[0] ? std::string(error_text) : std::string(lib.easy_strerror(result));
    // libcurl takes a connection ended in the middle of a head for a reply
    // without a body; here nothing of the reply can be trusted.
    if (peer_closed || (result == CURLE_OK && !head_complete)) {
        detail = status == 0 ? "Empty reply from server" : "the connection closed before the reply's head was complete";
    }
    // A part that could not be read says why, rather than that the read stopped.
    if (form_read_error != 0) detail = "failed to read the body: " + Cause::from_errno(form_read_error).text();
    auto kind = result == CURLE_OPERATION_TIMEDOUT ? HttpFailure::Kind::Timeout : HttpFailure::Kind::Send;
    // libcurl keeps the time limit on a clock of its own, in whole
    // milliseconds, and may end the transfer a little before the deadline.
    // Callers that wait under a deadline tell a request it cut off from a
    // failed one by looking at the time, so the failure waits for it.
    if (kind == HttpFailure::Kind::Timeout && deadline) std::this_thread::sleep_until(*deadline);
    HttpFailure failed{kind, Cause(std::move(what)).caused_by(Cause(std::move(detail)))};
    if (const int refusal = machine_refusal_of(result); refusal != 0) failed.machine_refusal = Cause::from_errno(refusal).text();
    return failed;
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

Step<void> Transfer::wait_body_beyond(std::uint64_t received) {
    auto driver = Driver::get(lib);
    if (!driver) return std::unexpected(driver.error());
    if (on_reader_waits && body_received <= received && !finished) on_reader_waits();
    return (*driver)->run_until([this, received] { return body_received > received || finished; });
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
