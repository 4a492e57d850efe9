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

#include "api/body_file.hpp"
#include "api/curl_lib.hpp"
#include "api/http.hpp"
#include "api/multipart_body.hpp"
#include "api/reply_room.hpp"

namespace lmr::api {

struct ClientState;

// Where the body of a reply streamed in the background goes, and how it
// stopped when it did.
struct BackgroundStream {
    std::function<Step<void>(std::string_view)> take;
    std::uint64_t limit = 0;
    // How much of the body of a status that is no success is held, for the
    // words of its error (none: it is dropped unread).
    std::uint64_t failure_body_limit = 0;
    std::optional<HttpFailure> stopped;
};

struct Transfer final {
    Transfer(const curl::Lib& lib, std::shared_ptr<ClientState> client) : lib(lib), client(std::move(client)) {}
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    const curl::Lib& lib;
    // Keeps the client's connection pool alive until this handle is gone.
    std::shared_ptr<ClientState> client;
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    // The form this hop sends, read from its start; why reading one of its
    // files failed (an errno value), which fails the transfer.
    std::unique_ptr<FormBody> form_body;
    int form_read_error = 0;
    // What the request's body borrows or shares, alive while libcurl may send it.
    std::vector<std::shared_ptr<const void>> kept;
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
    // A body that runs ahead of its reader waits for it (resume_body): one
    // announced larger than anything held whole from its first byte, so that
    // a refusal reads none of it; any other once kUnreadBodyLimit of it is
    // held unread (one read in the background: once it would pass
    // platform::kHeldBodyLimit). Once a reader has asked, no byte waits: the
    // first bytes may come while the reader is already waiting for them.
    bool body_waits_for_reader = false;
    bool reader_asked = false;
    // The body is read in the background: its reader takes it only once it
    // is whole, so it comes as the transfers turn, held whole up to
    // platform::kHeldBodyLimit, and waits for its reader only past that
    // (to be refused: over_held_limit) or when announced larger.
    bool in_background = false;
    bool over_held_limit = false;
    // Such a body grows in memory by blocks granted by the thread's room
    // (background_room), which bounds what all of them hold there together;
    // one that finds no room goes on into a file of its own (body_file),
    // never waiting for room. It leaves the room once a reader asks for it,
    // or it is gone.
    bool in_room = false;
    RoomCharge room_charge;  // of the block `pending` holds
    std::optional<BodyFile> body_file;
    // Why the body could not be kept in its file (made or written), which
    // fails the transfer.
    std::optional<BodyFileFailure> body_file_failure;
    // While a reader streams the body, each piece goes to it as libcurl hands
    // it over, never held here; false from it stops the transfer.
    std::function<bool(std::string_view)>* piece_sink = nullptr;
    // A body streamed in the background (PendingReply::stream_in_background):
    // each piece of a success reply goes to it as it comes, as much in a turn
    // of the transfers as their share (kStreamedPerTurn) leaves, never held.
    // Shared by the hops of one request.
    std::shared_ptr<BackgroundStream> background_stream;
    // Whether the head (once whole) settles a body streamed in the
    // background unread: a status that is no success (unless its body is
    // held for its error), two lengths, or a length past the stream's limit,
    // which stops it as too large.
    bool stream_settled_by_head();
    bool success_status() const { return status >= 200 && status <= 299; }
    // Body bytes handed over so far, to `pending` or to the piece sink.
    std::uint64_t body_received = 0;

    // What the head says of the body's length: one value, two different
    // ones, or one too large to read (a malformed reply either way: in the
    // first case either may frame the body; in the second libcurl would read
    // to the close, whatever came).
    struct AnnouncedLength {
        std::optional<std::uint64_t> value;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> conflict;
        std::optional<std::string> too_large;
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
    // connection first loses the reply with it. A service that has ended its
    // side of the connection with no complete reply can send none any more:
    // the upload stops there rather than going on into the void.
    enum class Send : std::uint8_t { Go, Yield, Stop };
    Send before_sending();
    bool send_yielded = false;
    // Pieces of the body libcurl has asked for.
    std::uint64_t pieces_asked = 0;
    // What the last yield was for: the bytes waiting on the socket and the
    // reply bytes libcurl had handed over. The send yields once for the same
    // bytes, so a reply libcurl does not read cannot hold it up turn after turn.
    struct YieldMark {
        int queued = 0;
        std::uint64_t reply_bytes = 0;
        bool operator==(const YieldMark&) const = default;
    };
    std::optional<YieldMark> last_yield;
    // Reply bytes (head and body) libcurl has handed over.
    std::uint64_t reply_bytes = 0;
    // The service ended its side of the connection before a complete reply.
    bool peer_closed = false;
    // The last socket libcurl made for this transfer: the connection's,
    // when its local port is the one libcurl reports.
    curl_socket_t socket = CURL_SOCKET_BAD;

    // Stops the transfer where it is: its connection is closed, not reused,
    // and a later read of what was left fails.
    void abandon();
    // Keeps a piece of a body read in the background: in `pending` while
    // the room grants it memory, else in its file from then on. False when
    // the file failed (body_file_failure): the transfer stops there.
    bool keep_in_room(std::string_view piece);
    // Room for `needed` bytes of body in `pending`, granted now (the block
    // grown into), or false: there is no room in memory for it.
    bool make_room(std::uint64_t needed);
    // The body no longer grows under the room: its blocks are given back.
    void leave_room();
    // The body's bytes held so far, in memory or in its file.
    std::uint64_t held_body() const { return body_file ? body_file->size() : pending.size(); }
    // What the body's file holds, read back into `pending` (which may have
    // room for it reserved), and the file closed: its reader takes the body
    // from here on.
    Step<void> take_body_file();
    // Lets a body that waits for its reader come.
    Step<void> resume_body();
    // Marks the body as read in the background (in_background); a body held
    // for running ahead of its reader comes on.
    Step<void> read_in_background();
    // Hands the transfer to the driver; it runs while any transfer is waited on.
    Step<void> add();
    // Drives transfers until this one's head has arrived or it has finished.
    Step<void> wait_head();
    // Drives transfers until more body bytes than `received` have come or
    // it has finished; a reader that starts to wait tells on_reader_waits.
    Step<void> wait_body_beyond(std::uint64_t received);
};

// How much of a body that is not announced larger than anything held whole
// may come before its reader asks for it: a reply streamed to its end costs
// the same memory whatever its size.
inline constexpr std::size_t kUnreadBodyLimit = std::size_t{8} << 20;

// What the bodies streamed in the background take in one turn of the
// transfers, all of them together (a turn's first piece is taken whatever
// its size, but libcurl hands a body over in pieces far smaller than this):
// a loop that answers keys between turns never waits behind more decoding
// than this, however many replies pour in.
inline constexpr std::uint64_t kStreamedPerTurn = std::uint64_t{1} << 20;

// How many turns this thread's transfers have taken, for tests that check a
// loop never turns without progress.
std::uint64_t transfer_turns();

// Called by a loop that waits on the transfers (wait_for_transfers) just
// before it polls, with how long it may sleep there (0: not at all): tests
// check that a wait that does not sleep follows a turn that spent its share.
// Nothing else sets it.
inline std::function<void(int sleep_ms)> on_transfers_poll;

// Called each time a reader starts to wait for body bytes that have not come
// yet. Tests hold a reply's next bytes back until then, so that they arrive
// while the reader waits; nothing else sets it.
inline std::function<void()> on_reader_waits;
// Called each time libcurl asks for the next piece of a form body, before
// the piece is handed over, with the request's URL and which piece it is:
// tests let a reply come in at that moment (a part's first read among them),
// and stop the upload there (false) when a sender asks for pieces without end.
struct BodyPiece {
    // Counted over the whole body, from 1.
    std::uint64_t number = 0;
    // The part it is read from (from 0), and how much of that part was read before.
    std::size_t part = 0;
    std::uint64_t part_offset = 0;
};
inline std::function<bool(const std::string& url, const BodyPiece& piece)> on_body_piece;

// Called once a request's connection is made and before its head is sent,
// with the request's URL and the connection's local port: tests let the
// service end its side at that moment. Nothing else sets it.
inline std::function<void(const std::string& url, int local_port)> on_request_ready;

// Why a call failed before any transfer could run (library, multi handle).
HttpFailure builder_failure(Cause cause);

// A body refused for passing `limit`.
HttpFailure too_large_failure(const Transfer& t, std::uint64_t limit);

}  // namespace lmr::api
