// Every upload ends whatever the service does while it is still going out:
// ends its side of the connection with no reply, with part of a status line
// or after a whole early reply, or resets it. Each upload reader runs in
// process against a front that misbehaves at a moment of the chosen upload
// that libcurl's asking for a piece marks (a seam, never a time); what the user
// is told, the exit code, and that the transfers turned only a few times
// from then on, are checked.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "api/transfer.hpp"
#include "commands/api/run.hpp"
#include "commands/files/files.hpp"
#include "commands/skills/skills.hpp"
#include "commands/workers/deploy/flow.hpp"
#include "config/token_store.hpp"
#include "fake_service.hpp"
#include "output/console.hpp"
#include "platform/limits.hpp"
#include "platform/temp_file.hpp"
#include "support/misbehaving_front.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands {
namespace {

using e2e::Reply;
using lmr::testing::Misbehaviour;
using nlohmann::json;

constexpr char kVersion[] = "2026-03-11";
constexpr char kSendPath[] = "/v1/file_uploads/up-1/send";
const std::string kRecord = R"({"id":"up-1","filename":"f.bin","status":"uploaded","content_type":"application/octet-stream"})";

// Bytes no compressor shrinks, so that an archive of them is as large.
std::string noise(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint64_t x = 88172645463325252ULL;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<char>(x);
    }
    return bytes;
}

// What one reader needs: the service behind the front, a scratch directory,
// and a console whose public-API base is the front.
struct Upload {
    e2e::FakeService& svc;
    lmr::testing::TempDir& dir;
    std::string front_url;
    MapEnv env;
    output::StringSink out{false};
    output::StringSink err;
    output::Console console{out, err, false, env};

    Upload(e2e::FakeService& svc, lmr::testing::TempDir& dir, std::string front)
        : svc(svc), dir(dir), front_url(std::move(front)),
          env{{"LUMORA_API_TOKEN", "tok"}, {"LUMORA_API_BASE_URL", front_url}, {"LUMORA_HOME", dir.path().string()}, {"NO_COLOR", "1"}} {}
};

struct Reader {
    const char* name;
    // The path whose upload misbehaves, and which one of them (from 1).
    const char* path;
    int nth;
    std::function<Result<void>(Upload&)> run;
    // How many parts its form has.
    std::size_t parts;
    // The message and exit code of an upload that got no reply, and of one
    // refused early with the front's 413.
    const char* no_reply;
    const char* refused;
};

void script_file_upload(e2e::FakeService& svc) {
    svc.on("POST", "/v1/file_uploads", Reply::json(R"({"id":"up-1"})"));
    svc.on("POST", kSendPath, Reply::json("{}"));
    svc.on("POST", "/v1/file_uploads/up-1/complete", Reply::json(kRecord));
}

// `files create` reading standard input from `fd`.
Result<void> files_create(Upload& s, int fd, std::string link) {
    script_file_upload(s.svc);
    config::TokenStore tokens{s.env};
    datasources::LookupInputs inputs{s.console, tokens};
    files::UploadSource source{fd, false, s.dir.path(), [link](const char*) -> std::optional<std::string> { return link; }};
    files::CreateArgs args;
    args.plain = true;
    args.lumora_version = kVersion;
    return files::upload_file(inputs, args, source);
}

Result<void> files_create_from_file(Upload& s, std::size_t size) {
    const auto path = s.dir.write("input.bin", noise(size));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    auto result = files_create(s, fd, path.string());
    ::close(fd);
    return result;
}

Result<void> files_create_from_pipe(Upload& s) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(CliError::io("pipe", Cause::from_errno(errno)));
    std::thread writer([fd = pipe_fds[1]] {
        const std::string bytes = noise(3 * platform::kMiB);
        (void)!::write(fd, bytes.data(), bytes.size());
        ::close(fd);
    });
    auto result = files_create(s, pipe_fds[0], "pipe:[4242]");
    writer.join();
    ::close(pipe_fds[0]);
    return result;
}

Result<void> api_file(Upload& s) {
    CommandContext context{s.console};
    api_command::Args args;
    args.path = "v1/file_uploads";
    args.file = s.dir.write("upload.bin", noise(3 * platform::kMiB));
    args.lumora_version = kVersion;
    return api_command::run_api_command(context, args);
}

Result<void> skills_upload(Upload& s) {
    const std::string page = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
    json properties{{"Description", {{"id", "lumora://skills/description_property"}, {"type", "rich_text"}}},
                    {"Files", {{"id", "lumora://skills/files_property"}, {"type", "files"}}}};
    s.svc.on("GET", "/v1/data_sources/ds-1", Reply::json(json{{"properties", properties}}.dump()));
    json record{{"id", page},
                {"parent", {{"data_source_id", "ds-1"}}},
                {"properties",
                 {{"Name", {{"type", "title"}, {"title", {{{"plain_text", "my-skill"}}}}}},
                  {"Description", {{"type", "rich_text"}, {"rich_text", json::array()}}}}}};
    s.svc.on("GET", "/v1/pages/" + page, Reply::json(record.dump()));
    s.svc.on("GET", "/v1/pages/" + page + "/markdown", Reply::json(R"({"markdown":"body\n"})"));
    s.svc.on("PATCH", "/v1/pages/" + page + "/markdown", Reply::json("{}"));
    s.svc.on("PATCH", "/v1/pages/" + page, Reply::json("{}"));
    script_file_upload(s.svc);
    const auto skill = s.dir.write("my-skill/SKILL.md", "---\nname: my-skill\ndescription: d\n---\nbody\n").parent_path();
    s.dir.write("my-skill/data.bin", noise(3 * platform::kMiB));
    config::TokenStore tokens{s.env};
    datasources::LookupInputs inputs{s.console, tokens};
    return skills::upload_skill(inputs, {.directory = skill, .page = page, .lumora_version = kVersion, .plain = true});
}

Result<void> deploy_upload(Upload& s) {
    s.svc.on_operation("workersCreateWorker",
                       Reply::json(R"({"worker":{"workerId":"w-new","name":"n","spaceId":"ws-1","createdAt":"c","updatedAt":"u"},)"
                                   R"("url":")" + s.front_url + R"(/upload","fields":{"key":"k1","policy":"p"}})"));
    const std::string bytes = noise(3 * platform::kMiB);
    auto file = platform::TempFile::create();
    if (!file) return fail(CliError::io("temporary file", file.error()));
    if (auto written = file->write_all(bytes); !written) return fail(CliError::io("temporary file", written.error()));
    projects::DeployArtifacts artifacts{.archive = {},
                                        .manifest = std::nullopt,
                                        .bundle = false,
                                        .is_app = false,
                                        .archive_file = projects::ArchiveFile{std::move(*file), bytes.size()}};
    CommandContext context{s.console};
    context.project_file = s.dir.path() / "workers.json";
    workers::DeployArgs options;
    options.name = "n";
    auto deployed = workers::deploy_worker(context, options, std::move(artifacts), workers::DeployTarget{{"tok", s.svc.base_url(), "ws-1"}, "ws-1"});
    if (!deployed) return std::unexpected(std::move(deployed.error()));
    return {};
}

const std::vector<Reader>& readers() {
    static const std::vector<Reader> all = {
        {"files create from a file", kSendPath, 1, [](Upload& s) { return files_create_from_file(s, 3 * platform::kMiB); }, 1,
         "Failed to execute public API request", "Public API request failed (413 Payload Too Large): too large"},
        {"files create from a pipe", kSendPath, 1, files_create_from_pipe, 1, "Failed to execute public API request",
         "Public API request failed (413 Payload Too Large): too large"},
        {"files create, a later part", kSendPath, 2, [](Upload& s) { return files_create_from_file(s, 12 * platform::kMiB); }, 1,
         "Failed to execute public API request", "Public API request failed (413 Payload Too Large): too large"},
        {"api --file", "/v1/file_uploads", 1, api_file, 1, "Failed to execute public API request",
         "Public API request failed (413 Payload Too Large): too large"},
        {"skills upload", kSendPath, 1, skills_upload, 1, "Failed to execute public API request",
         "Public API request failed (413 Payload Too Large): too large"},
        {"the deploy's archive upload", "/upload", 1, deploy_upload, 3, "Failed to upload source archive",
         "Failed to upload source archive: 413 Payload Too Large {\"message\":\"too large\"}"},
    };
    return all;
}

class UploadEnds : public ::testing::Test {
protected:
    void TearDown() override {
        api::on_body_piece = nullptr;
        api::on_request_ready = nullptr;
    }
};

// When, while the form goes out, the service ends its side: before the
// request's head is sent, at the first read of each part (which libcurl asks
// for with the part's preamble already in the same buffer), or at a later
// read of a part's data.
struct Moment {
    std::string name;
    // None: before the head, on the connection the request is about to use.
    std::function<bool(const api::BodyPiece&)> is;
};

std::vector<Moment> moments(std::size_t parts) {
    std::vector<Moment> all{{"before the head is sent", nullptr}};
    for (std::size_t k = 0; k < parts; ++k) {
        all.push_back({"the first read of part " + std::to_string(k + 1),
                       [k](const api::BodyPiece& piece) { return piece.part == k && piece.part_offset == 0; }});
    }
    all.push_back({"a later read of a part's data", [](const api::BodyPiece& piece) { return piece.part_offset > 0; }});
    return all;
}

TEST_F(UploadEnds, EveryUploadEndsWhateverTheServiceDoesWhileItGoesOut) {
    // Once the service has misbehaved, a handful of turns end the request: a
    // loop that turned without progress would count without end.
    constexpr std::uint64_t kTurnsAfter = 64;
    for (const auto& reader : readers()) {
        for (const auto& moment : moments(reader.parts)) {
            for (Misbehaviour how : {Misbehaviour::FinBeforeReply, Misbehaviour::FinAfterPartOfStatusLine,
                                     Misbehaviour::FinAfterWholeEarlyReply, Misbehaviour::Reset}) {
                SCOPED_TRACE(std::string(reader.name) + ", at " + moment.name + ", " + lmr::testing::misbehaviour_name(how));
                e2e::FakeService svc;
                lmr::testing::TempDir dir;
                // Before the head, the front cannot tell the request by its
                // path: the client names the connection instead.
                lmr::testing::MisbehavingFront front(svc.port(), reader.path, moment.is ? reader.nth : -1, how);
                Upload setup(svc, dir, front.base_url());
                int uploads = 0;
                std::optional<std::uint64_t> turns_at_misbehaviour;
                std::uint64_t asked_after = 0;
                api::on_body_piece = [&](const std::string& url, const api::BodyPiece& piece) {
                    // A sender that asks for pieces without end is stopped, so
                    // that the test fails rather than hangs.
                    if (turns_at_misbehaviour && ++asked_after > 100'000) return false;
                    if (!url.ends_with(reader.path) || !moment.is) return true;
                    if (piece.number == 1) ++uploads;
                    if (uploads != reader.nth || !moment.is(piece) || turns_at_misbehaviour) return true;
                    turns_at_misbehaviour = api::transfer_turns();
                    front.misbehave_now();
                    return true;
                };
                if (!moment.is) {
                    api::on_request_ready = [&](const std::string& url, int local_port) {
                        if (!url.ends_with(reader.path) || ++uploads != reader.nth) return;
                        turns_at_misbehaviour = api::transfer_turns();
                        front.misbehave_on_connection_from(local_port);
                    };
                }
                auto result = reader.run(setup);
                api::on_body_piece = nullptr;
                api::on_request_ready = nullptr;

                ASSERT_TRUE(turns_at_misbehaviour) << "the upload never reached that moment";
                EXPECT_TRUE(front.misbehaved());
                EXPECT_LE(api::transfer_turns() - *turns_at_misbehaviour, kTurnsAfter);
                ASSERT_FALSE(result);
                const bool refused = how == Misbehaviour::FinAfterWholeEarlyReply;
                EXPECT_EQ(result.error().message(), refused ? reader.refused : reader.no_reply);
                EXPECT_EQ(result.error().exit_code(), 5);
                if (how == Misbehaviour::FinBeforeReply) {
                    EXPECT_EQ(result.error().cause().chain().back(), "Empty reply from server");
                }
                if (how == Misbehaviour::FinAfterPartOfStatusLine) {
                    EXPECT_EQ(result.error().cause().chain().back(), "the connection closed before the reply's head was complete");
                }
                EXPECT_EQ(setup.out.text(), "");
            }
        }
    }
}

// A service that answers 200 as soon as it has the head, then reads the body
// to its end: the reply is read while libcurl is still sending, so what the
// body borrows must outlive the request that made it. The service gets the
// body whole, and the reply is what the user sees.
TEST(EarlySuccess, AnUploadAnsweredBeforeItIsInStillGoesOutWhole) {
    struct Case {
        const char* what;
        std::function<void(api_command::Args&, const std::string& bytes, lmr::testing::TempDir& dir)> set;
    };
    const std::vector<Case> cases = {
        {"a file (--file)", [](api_command::Args& args, const std::string& bytes, lmr::testing::TempDir& dir) {
             args.file = dir.write("upload.bin", bytes);
         }},
        {"a JSON body (--data)", [](api_command::Args& args, const std::string& bytes, lmr::testing::TempDir& dir) {
             args.data = "@" + dir.write("body.json", "\"" + bytes + "\"").string();
         }},
    };
    // Far more than the sockets hold: most of it is still to go when the
    // reply comes.
    std::string bytes(16 * platform::kMiB, 'x');
    for (std::size_t i = 0; i < bytes.size(); i += 4099) bytes[i] = static_cast<char>('a' + i % 26);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int port = 0;
        const int listener = lmr::testing::open_loopback_listener(1, port);
        std::string received;
        std::size_t announced = 0;
        std::thread service([&] {
            const int conn = ::accept(listener, nullptr, nullptr);
            std::string head;
            char byte = 0;
            while (!head.ends_with("\r\n\r\n") && ::read(conn, &byte, 1) == 1) head.push_back(byte);
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
            (void)!::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
            auto at = head.find("ontent-Length: ");
            if (at == std::string::npos) at = head.find("ontent-length: ");
            announced = std::stoul(head.substr(at + 15));
            std::string piece(1 << 20, '\0');
            while (received.size() < announced) {
                const ssize_t n = ::read(conn, piece.data(), std::min(piece.size(), announced - received.size()));
                if (n <= 0) break;
                received.append(piece.data(), static_cast<std::size_t>(n));
            }
            ::close(conn);
        });
        lmr::testing::TempDir dir;
        MapEnv env{{"LUMORA_API_TOKEN", "tok"},
                   {"LUMORA_API_BASE_URL", "http://127.0.0.1:" + std::to_string(port)},
                   {"LUMORA_HOME", dir.path().string()},
                   {"NO_COLOR", "1"}};
        output::StringSink out{false};
        output::StringSink err;
        output::Console console{out, err, false, env};
        CommandContext context{console};
        api_command::Args args;
        args.path = "v1/file_uploads";
        args.lumora_version = kVersion;
        c.set(args, bytes, dir);
        auto result = api_command::run_api_command(context, args);
        service.join();
        ::close(listener);

        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(out.text(), "ok");
        EXPECT_EQ(received.size(), announced);
        EXPECT_NE(received.find(bytes), std::string::npos) << "the body went out changed";
    }
}

}  // namespace
}  // namespace lmr::commands
