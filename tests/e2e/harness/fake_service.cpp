/*
 * Runs an HTTP or HTTPS server on a loopback port and answers it from a table of scripted
 * handlers. The constructor installs catch-all routes that turn a library request into a
 * RecordedRequest, pass it to serve, and translate the resulting Reply into a fixed, endless or
 * piecewise body. serve logs the request and picks the handler by method and exact path. The
 * server's threads and the test share the log and the table under mutex_, so routes may be
 * scripted while the server runs.
 */
#include "fake_service.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

#include "loopback_bind.hpp"

namespace lmr::e2e {

namespace {

constexpr std::size_t kThreads = 96;

}  // namespace

// Lower-cases the name asked for, because names were stored in lower case on arrival:
// "Content-Type" finds "content-type".
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    auto it = headers.find(lower);
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

FakeService::FakeService(std::optional<TlsFiles> tls, int port) : tls_(tls.has_value()) {
    if (tls) {
        server_ = std::make_unique<httplib::SSLServer>(tls->cert_path.c_str(), tls->key_path.c_str());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    server_->set_keep_alive_max_count(1000);
    // Each connection keeps a thread of its own for as long as it is open,
    // as does each reply a test holds back: more threads than the library's
    // few, for clients that keep many requests under way.
    server_->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    // A reply's head and body go out in separate writes: without this the
    // body waits for the client's delayed acknowledgement (40 ms).
    server_->set_tcp_nodelay(true);
    // Body and parts come as arguments because the library leaves req.body unfilled for routes
    // that read the content themselves.
    auto answer = [this](const httplib::Request& req, std::string body, std::vector<RecordedPart> parts, httplib::Response& res) {
        RecordedRequest rec;
        rec.method = req.method;
        rec.path = req.path;
        // Taken from the raw target, so escapes stay as the client sent them: "/a?x=%20" records
        // "x=%20".
        auto q = req.target.find('?');
        if (q != std::string::npos) rec.query = req.target.substr(q + 1);
        for (const auto& [name, value] : req.headers) {
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            rec.headers.emplace(lower, value);
        }
        rec.body = std::move(body);
        rec.parts = std::move(parts);
        rec.remote_port = req.remote_port;
        Reply reply;
        serve(rec, reply);
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) res.set_header(name.c_str(), value);
        if (reply.endless) {
            // Repeated up to at least 64 KiB so that each write carries a large chunk: a 10-byte
            // body grows to 65540 bytes. The body must not be empty, since the loop ends only by
            // its growth.
            std::string piece = reply.body;
            while (piece.size() < 65536) piece += reply.body;
            // Never calls sink.done(), so the library keeps asking for more until a write fails.
            res.set_chunked_content_provider(reply.content_type, [piece](std::size_t, httplib::DataSink& sink) {
                return sink.is_writable() && sink.write(piece.data(), piece.size());
            });
        } else if (!reply.pieces.empty()) {
            // The provider owns its copy of the pieces and the position, so each response starts
            // from piece 0. One call sends one piece; with two pieces, the third call finds next
            // == 2 and either ends the body properly or, for a cut, returns false so that the
            // connection closes without the final chunk.
            res.set_chunked_content_provider(
                reply.content_type, [pieces = reply.pieces, before = reply.before_piece, cut = reply.cut_after_pieces,
                                     next = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                    if (next == pieces.size()) {
                        if (cut) return false;
                        sink.done();
                        return true;
                    }
                    if (before) before(next);
                    const std::string& piece = pieces[next++];
                    return sink.is_writable() && sink.write(piece.data(), piece.size());
                });
        } else {
            res.set_content(reply.body, reply.content_type.c_str());
        }
    };
    auto route = [answer](const httplib::Request& req, httplib::Response& res) { answer(req, req.body, {}, res); };
    // Requests with a body are read here, so that multipart forms keep the
    // order of their parts (the library's own form map sorts them by name).
    auto route_with_body = [answer](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        std::string body;
        std::vector<RecordedPart> parts;
        if (req.is_multipart_form_data()) {
            reader(
                [&](const httplib::MultipartFormData& part) {
                    parts.push_back(RecordedPart{part.name, part.filename, part.content_type, {}});
                    return true;
                },
                [&](const char* data, size_t len) {
                    // The library announces a part before handing over its content, so back() is
                    // the current part. Content may come in several runs, hence the append.
                    parts.back().content.append(data, len);
                    return true;
                });
        } else {
            reader([&](const char* data, size_t len) {
                body.append(data, len);
                return true;
            });
        }
        answer(req, std::move(body), std::move(parts), res);
    };
    const char* any = R"(/.*)";
    server_->Get(any, route);
    server_->Post(any, route_with_body);
    server_->Put(any, route_with_body);
    server_->Patch(any, route_with_body);
    server_->Delete(any, route);
    server_->Options(any, route);

    // Bound before the thread starts, so that port_ is final and a failure is thrown to the
    // caller.
    port_ = bind_loopback(*server_, port);
    if (port_ <= 0) throw std::runtime_error("fake service: cannot bind");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Gives the server up to about two seconds to start, so that a destructor run straight
    // afterwards finds a running server to stop.
    for (int i = 0; i < 2000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeService::~FakeService() {
    // Stopping makes listen_after_bind return, which the join waits for; the thread must end
    // before the members it uses are destroyed.
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeService::base_url() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void FakeService::on(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[method + " " + path] = std::move(handler);
}

void FakeService::on(const std::string& method, const std::string& path, Reply reply) {
    on(method, path, [reply](const RecordedRequest&) { return reply; });
}

void FakeService::on_operation(const std::string& operation, Reply reply) {
    on("POST", "/api/v3/" + operation, std::move(reply));
}

void FakeService::on_sequence(const std::string& method, const std::string& path, std::vector<Reply> replies) {
    // Held by pointer because serve copies the handler for each request: the copies must share one
    // counter, and a mutex cannot be copied.
    auto state = std::make_shared<std::pair<std::mutex, std::size_t>>();
    on(method, path, [state, replies = std::move(replies)](const RecordedRequest&) {
        std::lock_guard lock(state->first);
        // Three replies are given as 0, 1, 2, 2, and so on. The list needs at least one reply, as
        // size() - 1 would wrap on an empty one.
        std::size_t i = std::min(state->second++, replies.size() - 1);
        return replies[i];
    });
}

std::vector<RecordedRequest> FakeService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> FakeService::requests_to(const std::string& path) const {
    std::vector<RecordedRequest> out;
    for (auto& r : requests()) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

void FakeService::serve(const RecordedRequest& req, Reply& out) {
    // The handler is copied under the lock but called after its release, so it may block, or call
    // on() or requests(), without deadlock. The request is logged first, so a test can see it
    // while its reply is still held back.
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(req);
        auto it = routes_.find(req.method + " " + req.path);
        if (it != routes_.end()) handler = it->second;
    }
    if (handler) {
        out = handler(req);
    } else {
        out = Reply::json(R"({"name":"NotFound","message":"no scripted reply for )" + req.method + " " + req.path + R"("})", 404);
    }
}

}  // namespace lmr::e2e
