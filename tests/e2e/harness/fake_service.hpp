// A fake Lumora service on 127.0.0.1 for end-to-end tests: each test scripts
// the replies it needs and reads back every request the program sent.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
class SSLServer;
}

namespace lmr::e2e {

// One part of a multipart/form-data body.
struct RecordedPart {
    std::string name;
    std::string filename;      // empty for a plain field
    std::string content_type;  // empty when the part has none
    std::string content;
};

struct RecordedRequest {
    std::string method;
    std::string path;    // without the query
    std::string query;   // the raw query text, without "?"
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string body;                // empty for a multipart body: see `parts`
    std::vector<RecordedPart> parts;  // a multipart/form-data body, in order
    int remote_port = 0;  // the client's port: one connection, one port

    // The first value of a header, or nothing.
    std::optional<std::string> header(const std::string& name) const;
};

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::multimap<std::string, std::string> headers;

    // A hostile reply: `body` sent again and again, without end, in chunks,
    // until the client drops the connection.
    bool endless = false;

    // A streamed reply: each piece in its own chunk, in order (`body` is not
    // sent). `before_piece(i)` runs on the server before piece i goes out,
    // so a test can hold the stream until the client has shown what came.
    std::vector<std::string> pieces{};
    std::function<void(std::size_t)> before_piece{};
    // The connection is dropped after the last piece, before the body's end.
    bool cut_after_pieces = false;

    static Reply json(std::string body, int status = 200) { return Reply{status, std::move(body), "application/json", {}}; }
    static Reply endless_body(std::string piece, std::string content_type = "application/json") {
        return Reply{200, std::move(piece), std::move(content_type), {}, true};
    }
    static Reply text(std::string body, int status = 200) { return Reply{status, std::move(body), "text/plain", {}}; }
    static Reply streamed(std::vector<std::string> pieces, std::function<void(std::size_t)> before_piece = {}) {
        Reply reply{200, {}, "application/x-ndjson", {}};
        reply.pieces = std::move(pieces);
        reply.before_piece = std::move(before_piece);
        return reply;
    }
};

using Handler = std::function<Reply(const RecordedRequest&)>;

struct TlsFiles {
    std::string cert_path;
    std::string key_path;
};

class FakeService {
public:
    // Starts on a free loopback port (or `port` when given), over TLS when
    // `tls` is given.
    explicit FakeService(std::optional<TlsFiles> tls = std::nullopt, int port = 0);
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    // "http://127.0.0.1:<port>" (https for TLS).
    std::string base_url() const;
    int port() const { return port_; }

    // Scripts the reply to METHOD PATH (exact path, query ignored). A later
    // call for the same route replaces the earlier one.
    void on(const std::string& method, const std::string& path, Handler handler);
    void on(const std::string& method, const std::string& path, Reply reply);
    // Internal operations: POST /api/v3/<operation>.
    void on_operation(const std::string& operation, Reply reply);
    // Replies given in turn to successive calls; the last one repeats.
    void on_sequence(const std::string& method, const std::string& path, std::vector<Reply> replies);

    // Every request received, in order of arrival.
    std::vector<RecordedRequest> requests() const;
    // The requests to one path.
    std::vector<RecordedRequest> requests_to(const std::string& path) const;

private:
    void serve(const RecordedRequest& req, Reply& out);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    bool tls_ = false;
    mutable std::mutex mutex_;
    std::map<std::string, Handler> routes_;  // "METHOD PATH"
    std::vector<RecordedRequest> requests_;
};

}  // namespace lmr::e2e
