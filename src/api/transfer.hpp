// One libcurl transfer and the loop that drives every transfer under way.
// Private to src/api.
//
// All transfers of a thread share one multi handle, so that two requests
// started together progress together whichever one is being waited on. Each
// client's connections live in its own share handle, not in the multi handle:
// two clients never reuse each other's connections.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/curl_lib.hpp"
#include "api/http.hpp"

namespace lmr::api {

// The bytes of one multipart part, read by libcurl through a callback so the
// caller's buffer is not copied: `data`, or the range of a file.
struct Transfer;

struct MimeSource {
    std::string_view data;
    std::optional<FileRange> file;
    // The transfer that sends it.
    Transfer* transfer = nullptr;
    std::uint64_t pos = 0;
    // Why reading the file failed (an errno value), which fails the transfer.
    int read_error = 0;

    std::uint64_t size() const { return file ? file->length : data.size(); }
};

struct ClientState;

struct Transfer {
    Transfer(const curl::Lib& lib, std::shared_ptr<ClientState> client) : lib(lib), client(std::move(client)) {}
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    const curl::Lib& lib;
    // Keeps the client's connection pool alive until this handle is gone.
    std::shared_ptr<ClientState> client;
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    curl_mime* mime = nullptr;
    std::vector<std::unique_ptr<MimeSource>> mime_sources;
    bool in_multi = false;
    std::string url;
    // A HEAD request: its reply carries no body.
    bool head_only = false;
    char error_text[CURL_ERROR_SIZE] = {};
    // When the request's time limit ends, if it has one.
    std::optional<std::chrono::steady_clock::time_point> deadline;

    // The reply, filled in by libcurl's callbacks.
    std::uint16_t status = 0;
    Headers headers;
    bool head_complete = false;
    bool finished = false;
    CURLcode result = CURLE_OK;
    std::string pending;  // body bytes received and not yet handed out
    bool body_started = false;
    // A body announced larger than anything held whole is not read until a
    // reader asks for it (resume_body), so that a refusal reads none of it.
    // Once a reader has asked, no byte waits: the first bytes may come
    // while the reader is already waiting for them.
    bool body_waits_for_reader = false;
    bool reader_asked = false;

    // What the head says of the body's length: one value, or two different
    // ones (a malformed reply, since either may frame the body).
    struct AnnouncedLength {
        std::optional<std::uint64_t> value;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> conflict;
    };
    AnnouncedLength announced_length() const;
    // The body length the head announces, if it announces exactly one.
    std::optional<std::uint64_t> content_length() const;
    // Makes room for `length` body bytes in one allocation, so a body read
    // whole is never copied as it grows; nothing when there is room already.
    void reserve_body(std::uint64_t length);

    // Installs the reply callbacks; called once the handle exists.
    CURLcode install_callbacks();

    // The failure of a finished transfer; `what` heads the cause
    // ("error sending request for url (…)"). A transfer that ran out of time
    // fails no earlier than its deadline as steady_clock tells it.
    HttpFailure failure(std::string what) const;

    // Called before each piece of the body goes out. A reply that has begun
    // to come in before the body is all sent (a service that refuses it
    // early, then closes) is read first: libcurl stops sending for an error
    // reply once it has read its head, whereas a send that meets the closed
    // connection first loses the reply with it. True when the send must
    // wait (paused) for one turn of the transfers.
    bool send_yields_to_reply();
    bool send_yielded = false;
    // The last socket libcurl made for this transfer: the connection's,
    // when its local port is the one libcurl reports.
    curl_socket_t socket = CURL_SOCKET_BAD;

    // Stops the transfer where it is: its connection is closed, not reused.
    void abandon();
    // Lets a body that waits for its reader come.
    Step<void> resume_body();
    // Hands the transfer to the driver; it runs while any transfer is waited on.
    Step<void> add();
    // Drives transfers until this one's head has arrived or it has finished.
    Step<void> wait_head();
    // Drives transfers until this one has body bytes waiting or has finished.
    Step<void> wait_body();
    // Drives transfers until more than `held` body bytes wait or it has finished.
    Step<void> wait_body_beyond(std::size_t held);
};

// Called each time a reader starts to wait for body bytes that have not come
// yet. Tests hold a reply's next bytes back until then, so that they arrive
// while the reader waits; nothing else sets it.
inline std::function<void()> on_reader_waits;
// Called each time libcurl asks for the next piece of a form body, before
// the piece is handed over: tests let a reply come in at that moment.
inline std::function<void()> on_body_piece;

// Why a call failed before any transfer could run (library, multi handle).
HttpFailure builder_failure(Cause cause);

}  // namespace lmr::api
