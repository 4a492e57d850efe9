// Through an HTTPS proxy (a real tinyproxy, tunnelling with CONNECT) every
// reader gets exactly what it gets without one: what is printed, the
// message, the hint and the exit code, whatever the service answers. The
// proxy's own "200 Connection established" is never taken for the reply.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "api/http.hpp"
#include "api/reply_lines.hpp"
#include "commands/api/run.hpp"
#include "commands/whoami.hpp"
#include "fake_service.hpp"
#include "output/console.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_refusing_service.hpp"
#include "test_certificate.hpp"
#include "tinyproxy.hpp"

namespace lmr::commands {
namespace {

using e2e::Reply;

// What a user sees of one run.
struct Outcome {
    // Both sinks' text after the run; the date lines of a verbose log are already taken out of
    // err.
    std::string out;
    std::string err;
    // Stays empty on success, as the hint stays unset and the exit code 0; a failed run fills
    // these three from its error.
    std::string message;
    std::optional<std::string> hint;
    int exit_code = 0;

    // Compares member by member, so one EXPECT_EQ on two outcomes covers output, message, hint and
    // exit code together.
    bool operator==(const Outcome&) const = default;
};

// Lets a failed comparison print both outcomes in words. A missing hint prints as "-", so it looks
// like a hint of that text here, though the comparison still tells them apart.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "exit " << o.exit_code << ", message \"" << o.message << "\", hint \"" << o.hint.value_or("-") << "\", out \"" << o.out
              << "\", err \"" << o.err << "\"";
}

// Members are built in the order they stand: the console from env and both sinks, the context from
// the console. Moving one above what it is built from would use that object before its
// construction.
struct Session {
    MapEnv env;
    output::StringSink out{false};
    output::StringSink err;
    output::Console console{out, err, false, env};
    CommandContext context{console};
};

// One way of using the transport. `uploads` marks the reader that sends a file, the only one run
// against the early reply.
struct Reader {
    const char* name;
    bool uploads;
    std::function<Result<void>(CommandContext&, lmr::testing::TempDir&)> run;
};

Result<void> api_call(CommandContext& context, std::optional<std::string> method, std::optional<std::string> data,
                      std::optional<std::filesystem::path> file) {
    api_command::Args args;
    // Given without its leading slash, though the service is registered under /v1/pages/x, so
    // these calls also rely on the command joining the path to the base URL.
    args.path = "v1/pages/x";
    args.method = std::move(method);
    args.data = std::move(data);
    args.file = std::move(file);
    args.lumora_version = "2026-03-11";
    return api_command::run_api_command(context, args);
}

const std::vector<Reader>& readers() {
    // Built on the first call and shared by later ones. The lambdas capture nothing, so what a run
    // changes stays in the session and directory passed to it.
    static const std::vector<Reader> all = {
        {"api GET", false, [](CommandContext& c, lmr::testing::TempDir&) { return api_call(c, std::nullopt, std::nullopt, std::nullopt); }},
        {"api PATCH --data", false, [](CommandContext& c, lmr::testing::TempDir&) { return api_call(c, "PATCH", "{}", std::nullopt); }},
        {"api --file", true,
         [](CommandContext& c, lmr::testing::TempDir& dir) {
             // 3 << 20 makes a body of 3,145,728 bytes. The file lies in the run's own directory,
             // which lives until run() returns and so outlasts the upload.
             return api_call(c, std::nullopt, std::nullopt, dir.write("upload.bin", std::string(3 << 20, 'u')));
         }},
        // The log shows the reply's head and body as the service sent them.
        {"api GET --verbose", false,
         [](CommandContext& c, lmr::testing::TempDir&) {
             // Set on this run's context alone; run() builds a new session each time, so the flag
             // does not reach the next reader.
             c.verbose = true;
             return api_call(c, std::nullopt, std::nullopt, std::nullopt);
         }},
        {"whoami", false,
         [](CommandContext& c, lmr::testing::TempDir&) {
             WhoamiArgs args;
             args.plain = true;
             args.lumora_version = "2026-03-11";
             return run_whoami_command(c, args);
         }},
    };
    return all;
}

// A row with a reply is served by the fake service; one without goes to TlsRefusingService, which
// is handed early_reply. That flag therefore has no effect on the service where `reply` is set.
struct ServiceReply {
    const char* name;
    std::optional<Reply> reply;  // none: the TLS service that refuses early
    bool early_reply = false;
};

const std::vector<ServiceReply>& service_replies() {
    // The test below picks out the two successful rows by the names "200 JSON" and "200 text".
    // Renaming one of them without changing the test would make it expect a failing exit code
    // there.
    static const std::vector<ServiceReply> all = {
        {"200 JSON", Reply::json(R"({"object":"user","type":"person","name":"Ada","id":"u-1","b":1,"a":2})")},
        {"200 text", Reply::text("plain bytes\n")},
        {"401", Reply::json(R"({"object":"error","status":401,"code":"unauthorized","message":"API token is invalid."})", 401)},
        {"404", Reply::json(R"({"object":"error","status":404,"code":"object_not_found","message":"No such page."})", 404)},
        {"500", Reply::json(R"({"object":"error","status":500,"code":"internal_server_error","message":"Broke."})", 500)},
        {"an early 413", std::nullopt, true},
        {"FIN without a reply", std::nullopt, false},
    };
    return all;
}

class ThroughHttpsProxy : public ::testing::Test {
protected:
    // One certificate serves both ends: the services are started with its files, and the client is
    // pointed at it through SSL_CERT_FILE.
    e2e::TestCertificate cert;
    e2e::TinyProxy proxy;

    // Counts the word CONNECT in the proxy's whole log so far. The total carries over from earlier
    // runs, so only its growth across a run says anything, and not how many log lines one tunnel
    // makes.
    std::size_t tunnels() const {
        const std::string log = proxy.log();
        std::size_t n = 0;
        for (auto at = log.find("CONNECT"); at != std::string::npos; at = log.find("CONNECT", at + 1)) ++n;
        return n;
    }

    Outcome run(const Reader& reader, const std::string& base, bool through_proxy) {
        // A new home directory and session for each run keep the direct run from leaving state
        // that the proxied one could find.
        lmr::testing::TempDir dir;
        Session r;
        r.env = MapEnv{{"LUMORA_API_TOKEN", "tok"},
                       {"LUMORA_API_BASE_URL", base},
                       {"LUMORA_HOME", dir.path().string()},
                       {"NO_COLOR", "1"},
                       {"SSL_CERT_FILE", cert.cert_path().string()}};
        // The one difference between the two environments, apart from the temporary home path.
        if (through_proxy) r.env.set("HTTPS_PROXY", proxy.url());
        auto result = reader.run(r.context, dir);
        // The date a reply carries is the one thing two runs may differ in.
        std::string err;
        // Splits the log to drop the date lines, matched by the lower-case prefix "< date: ". Each
        // kept line gets a line feed back, so a missing one at the very end is evened out in both
        // runs.
        std::istringstream lines(r.err.text());
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with("< date: ")) err += line + "\n";
        }
        Outcome o{r.out.text(), err, "", std::nullopt, 0};
        if (!result) {
            o.message = result.error().message();
            o.hint = result.error().hint();
            o.exit_code = result.error().exit_code();
        }
        return o;
    }
};

TEST_F(ThroughHttpsProxy, EveryReaderGetsTheServicesOwnReply) {
    for (const auto& reply : service_replies()) {
        for (const auto& reader : readers()) {
            // The early reply is meant for a body still being sent; readers that upload no file
            // skip that row.
            if (reply.early_reply && !reader.uploads) continue;
            SCOPED_TRACE(std::string(reader.name) + ", " + reply.name);
            // Declared inside the loops, so each pair of reply and reader starts its own service
            // and stops it at the end of the pass. Just one of the two is filled.
            std::optional<e2e::FakeService> svc;
            std::optional<lmr::testing::TlsRefusingService> refusing;
            std::string base;
            if (reply.reply) {
                svc.emplace(cert.files());
                // The readers differ in method: GET by default, PATCH as named, POST for a file.
                // The same reply goes under each, and under /v1/users/me for whoami.
                for (const char* method : {"GET", "PATCH", "POST"}) svc->on(method, "/v1/pages/x", *reply.reply);
                svc->on("GET", "/v1/users/me", *reply.reply);
                base = svc->base_url();
            } else {
                refusing.emplace(cert.files(), reply.early_reply);
                base = refusing->base_url();
            }
            const Outcome direct = run(reader, base, false);
            // Taken after the direct run and before the proxied one, so that the growth checked
            // below can come only from the latter.
            const std::size_t tunnels_before = tunnels();
            const Outcome proxied = run(reader, base, true);
            EXPECT_GT(tunnels(), tunnels_before) << "the request did not go through the proxy";
            EXPECT_EQ(proxied, direct);
            // What it is without the proxy, so that two equal wrongs do not pass.
            const bool fails = std::string_view(reply.name) != "200 JSON" && std::string_view(reply.name) != "200 text";
            // For a 404 row the log must hold "< 404". Only the direct run is searched, as the
            // equality above already ties the proxied one to it. The refusing service has no
            // status to look for.
            if (std::string_view(reader.name).ends_with("--verbose") && reply.reply) {
                EXPECT_NE(direct.err.find("< " + std::to_string(reply.reply->status)), std::string::npos) << direct;
            }
            if (fails) {
                EXPECT_NE(direct.exit_code, 0) << direct;
            }
        }
    }
}

// The transport's readers one by one: the head, the body read whole, and the
// body streamed line by line or to a file, compared with and without the
// proxy.
TEST_F(ThroughHttpsProxy, HeadAndBodyAreTheServicesForEveryReader) {
    e2e::FakeService svc(cert.files());
    // Three pieces, the last without a line feed, so the line reader also has to deal with an
    // unfinished final line.
    svc.on("GET", "/lines", Reply::streamed({"one\n", "two\n", "three"}));
    svc.on("GET", "/missing", Reply::json(R"({"message":"gone"})", 404));
    svc.on("GET", "/file", Reply{200, std::string(1 << 20, 'f'), "application/octet-stream", {{"x-kind", "archive"}}});
    // What one fetch saw. A status of 0 means that no reply came, and the body then holds the last
    // cause in the error's chain.
    struct Seen {
        std::uint16_t status = 0;
        std::optional<std::string> content_type;
        std::optional<std::string> kind;
        std::string body;
        bool operator==(const Seen&) const = default;
    };
    enum class How { Whole, Lines, Stream };
    auto fetch = [&](const std::string& path, How how, bool through_proxy) {
        MapEnv env{{"SSL_CERT_FILE", cert.cert_path().string()}};
        if (through_proxy) env.set("HTTPS_PROXY", proxy.url());
        Seen seen;
        auto reply = api::HttpClient::build(env).send(api::Request("GET", svc.base_url() + path));
        if (!reply) {
            // Returning here leaves the status at 0, which the check on the direct fetch rejects;
            // otherwise two failures with the same text would count as equal.
            seen.body = "failed: " + reply.error().cause.chain().back();
            return seen;
        }
        seen.status = reply->status();
        seen.content_type = reply->header("content-type");
        seen.kind = reply->header("x-kind");
        switch (how) {
            case How::Whole: seen.body = reply->bytes().value_or("unreadable"); break;
            case How::Lines: {
                // A bar after each call puts the line boundaries into the compared text: a line
                // delivered in two parts would add a bar even though the bytes were the same.
                auto read = api::read_stream_lines(
                    *reply, [&](std::string_view line) -> Result<void> { seen.body.append(line).append("|"); return {}; }, "read failed");
                if (!read) seen.body += "failed";
                break;
            }
            case How::Stream: {
                auto read = reply->stream([&](std::string_view piece) -> Step<void> { seen.body.append(piece); return {}; },
                                          std::uint64_t{1} << 30);
                // Added after the pieces already received, so a stream that breaks off differs
                // from a whole one and still shows how far it came.
                if (!read) seen.body += "failed";
                break;
            }
        }
        return seen;
    };
    // The first entry is spelled std::pair because the bare braces after it give no type to
    // deduce. /file is fetched twice, once in pieces and once whole.
    for (const auto& [path, how] : {std::pair{"/lines", How::Lines}, {"/missing", How::Whole}, {"/file", How::Stream}, {"/file", How::Whole}}) {
        SCOPED_TRACE(path);
        const Seen direct = fetch(path, how, false);
        EXPECT_NE(direct.status, 0);
        const Seen proxied = fetch(path, how, true);
        // Compared field by field, so that a failure names the part that the proxy changed.
        EXPECT_EQ(proxied.status, direct.status);
        EXPECT_EQ(proxied.content_type, direct.content_type);
        EXPECT_EQ(proxied.kind, direct.kind);
        EXPECT_EQ(proxied.body, direct.body);
    }
}

}  // namespace
}  // namespace lmr::commands
