// The files a user names as input, run in process against the fake service:
// each option reads whatever kind of file it is given (a FIFO fed by a
// writer, a pipe as /dev/stdin or as /dev/fd/N, a regular file), once, and
// a directory still fails to read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands/datasources/datasources.hpp"
#include "commands/tabrix/runner.hpp"
#include "commands/workers/custom_block/sample.hpp"
#include "fake_service.hpp"
#include "records/record.hpp"
#include "records/tabrix.hpp"
#include "support/tabrix_schema.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands {
namespace {

namespace fs = std::filesystem;
using e2e::RecordedRequest;
using e2e::Reply;
using nlohmann::json;

constexpr char kQueried[] = "11111111-2222-3333-4444-555555555555";
constexpr char kSampled[] = "99999999-2222-3333-4444-555555555555";

std::string query_path(const char* id) { return std::string("/v1/data_sources/") + id + "/query"; }

// `message` with "<path>" in it, if it has one, standing for `path`.
std::string naming(std::string message, const std::string& path) {
    if (auto at = message.find("<path>"); at != std::string::npos) message.replace(at, 6, path);
    return message;
}

// Where a test's text is served from: the path handed to the command.
class Served {
public:
    virtual ~Served() = default;
    virtual std::string path() const = 0;
};

class RegularFile : public Served {
public:
    RegularFile(const testing::TempDir& dir, const std::string& text) : path_(dir.write("input.json", text)) {}
    std::string path() const override { return path_.string(); }

private:
    fs::path path_;
};

// A FIFO whose writer gives the text to the first reader that opens it and
// nothing to any later one. Dropping it opens a reader of its own, so a
// writer still waiting for one (the command never opened the FIFO, or
// opened it without waiting and gave up) never holds the test.
class FedFifo : public Served {
public:
    FedFifo(const testing::TempDir& dir, std::string text) : path_(dir / "input.fifo") {
        if (::mkfifo(path_.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo: " << errno;
        writer_ = std::thread([this, text = std::move(text)] {
            // A reader gone before the write makes it fail, not end the test.
            sigset_t pipe_set;
            sigemptyset(&pipe_set);
            sigaddset(&pipe_set, SIGPIPE);
            ::pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
            for (bool first = true;; first = false) {
                int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
                if (fd < 0) return;
                const bool done = done_;
                if (first && !done) (void)!::write(fd, text.data(), text.size());
                ::close(fd);
                if (done) return;
            }
        });
    }
    ~FedFifo() override {
        done_ = true;
        int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writer_.join();
        if (reader >= 0) ::close(reader);
        ::unlink(path_.c_str());
    }
    std::string path() const override { return path_.string(); }

private:
    fs::path path_;
    std::atomic<bool> done_{false};
    std::thread writer_;
};

// A pipe that holds the whole text and is closed for writing: it reads
// once, as the one that `<(…)` hands over does.
class FilledPipe {
public:
    explicit FilledPipe(const std::string& text) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe2: " << errno;
        if (::write(ends[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) ADD_FAILURE() << "short write";
        ::close(ends[1]);
        read_end_ = ends[0];
    }
    ~FilledPipe() {
        if (read_end_ >= 0) ::close(read_end_);
    }
    int read_end() const { return read_end_; }

private:
    int read_end_ = -1;
};

class PipeByFd : public Served, FilledPipe {
public:
    explicit PipeByFd(const std::string& text) : FilledPipe(text) {}
    std::string path() const override { return "/dev/fd/" + std::to_string(read_end()); }
};

// The pipe as this process's standard input while it lives.
class PipedStdin : public Served, FilledPipe {
public:
    explicit PipedStdin(const std::string& text) : FilledPipe(text), saved_(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)) {
        ::dup2(read_end(), STDIN_FILENO);
    }
    ~PipedStdin() override {
        if (saved_ >= 0) {
            ::dup2(saved_, STDIN_FILENO);
            ::close(saved_);
        } else {
            ::close(STDIN_FILENO);
        }
    }
    std::string path() const override { return "/dev/stdin"; }

private:
    int saved_;
};

struct Kind {
    const char* name;
    std::function<std::unique_ptr<Served>(const testing::TempDir&, const std::string&)> serve;
};

const Kind kKinds[] = {
    {"a regular file", [](const testing::TempDir& dir, const std::string& text) { return std::make_unique<RegularFile>(dir, text); }},
    {"a FIFO", [](const testing::TempDir& dir, const std::string& text) { return std::make_unique<FedFifo>(dir, text); }},
    {"/dev/stdin from a pipe", [](const testing::TempDir&, const std::string& text) { return std::make_unique<PipedStdin>(text); }},
    {"/dev/fd/N", [](const testing::TempDir&, const std::string& text) { return std::make_unique<PipeByFd>(text); }},
};

class InputFileOptions : public ::testing::Test {
protected:
    InputFileOptions() {
        env.set("LUMORA_HOME", tmp.mkdir("home").string());
        env.set("LUMORA_BASE_URL", svc.base_url());
        env.set("LUMORA_API_BASE_URL", svc.base_url());
        env.set("LUMORA_API_TOKEN", "tok");
        env.set("LUMORA_WORKSPACE_ID", "ws-1");
        env.set("TMPDIR", tmp.mkdir("tmp").string());
        env.set("NO_COLOR", "1");

        svc.on("GET", std::string("/v1/data_sources/") + kQueried, Reply::json("{}"));
        svc.on("POST", query_path(kQueried), Reply::json(R"({"object":"list","results":[],"has_more":false,"next_cursor":null})"));
        // The sample stops at its query: what it was sent is all that counts.
        svc.on("GET", std::string("/v1/data_sources/") + kSampled, Reply::json("{}"));
        svc.on("POST", query_path(kSampled), Reply::json(R"({"message":"stop here"})", 400));

        std::string schema_json = records::write_compact(records::keyed_name_table()).value();
        svc.on("POST", "/api/v3/tabrixCli", [schema_json](const RecordedRequest& request) {
            const std::string type = json::parse(request.body)["operation"]["type"];
            if (type == "getTableSchema") return Reply::json(schema_json);
            if (type == "planTable") {
                return Reply::json(
                    R"({"currentFingerprint":"cf","planFingerprint":"pf","action":"create","changes":[],"selectOptionChanges":[],"destructive":false})");
            }
            if (type == "applyTable") return Reply::json(R"({"tableId":"t9"})");
            return Reply::json(R"({"accepted":1,"upserted":1,"deleted":0})");
        });
    }

    // The requests to `path` after the first `from` the service received.
    std::vector<RecordedRequest> sent_since(std::size_t from, const std::string& path) const {
        auto all = svc.requests();
        std::vector<RecordedRequest> found;
        for (std::size_t i = from; i < all.size(); ++i) {
            if (all[i].path == path) found.push_back(std::move(all[i]));
        }
        return found;
    }
    // The last operation of `type` sent to the Tabrix endpoint since `from`.
    std::optional<json> operation_since(std::size_t from, const std::string& type) const {
        std::optional<json> found;
        for (const auto& request : sent_since(from, "/api/v3/tabrixCli")) {
            json operation = json::parse(request.body)["operation"];
            if (operation["type"] == type) found = std::move(operation);
        }
        return found;
    }
    std::optional<json> filter_since(std::size_t from, const char* id) const {
        auto sent = sent_since(from, query_path(id));
        if (sent.empty()) return std::nullopt;
        return json::parse(sent.back().body).value("filter", json());
    }
    std::optional<json> table_since(std::size_t from, const std::string& type) const {
        auto operation = operation_since(from, type);
        if (!operation) return std::nullopt;
        return (*operation)["table"]["name"];
    }

    testing::TempDir tmp;
    e2e::FakeService svc;
    MapEnv env;
    output::StringSink out, err;
    output::Console console{out, err, false, env};
    CommandContext context{console};
};

TEST_F(InputFileOptions, EveryKindOfFileIsReadOnceAndADirectoryIsNot) {
    const std::string declaration = R"({"table":{"name":"orders","title":"Orders","schema":{"columns":[]}}})";
    const std::string csv = tmp.write("rows.csv", "id,Full Name\n1,Ada\n").string();
    struct Option {
        const char* name;
        std::string good;
        json sent;  // what the good text makes the command send
        std::string parse_failure;  // the message of "{", "<path>" standing for the path
        std::string read_failure;   // the message for a directory, likewise
        std::function<Result<void>(const std::string& path)> run;
        // What reached the service among the requests after the first `from`.
        std::function<std::optional<json>(std::size_t from)> sent_since;
    };
    const Option options[] = {
        {"datasources query --filter-file", R"({"property":"Name"})", json{{"property", "Name"}},
         "Failed to parse --filter-file JSON", "Failed to read --filter-file <path>",
         [&](const std::string& path) {
             datasources::QueryArgs args;
             args.id = kQueried;
             args.filter_file = path;
             args.lumora_version = "2026-03-11";
             args.plain = true;
             return datasources::run_datasources_query_command(context, args);
         },
         [&](std::size_t from) { return filter_since(from, kQueried); }},
        {"workers customblocks sample --filter-file", "[1]", json::array({1}), "Failed to parse --filter-file JSON",
         "Failed to read --filter-file <path>",
         [&](const std::string& path) {
             workers::CustomBlockSampleArgs args;
             args.id = kSampled;
             args.filter_file = path;
             args.lumora_version = "2026-03-11";
             return workers::run_custom_block_sample(context, args);
         },
         [&](std::size_t from) { return filter_since(from, kSampled); }},
        {"tabrix tables plan --file", declaration, "orders", "Failed to parse table declaration <path>",
         "Failed to read table declaration <path>",
         [&](const std::string& path) { return tabrix::run_tables_plan_command(context, {.file = path, .output = {}}); },
         [&](std::size_t from) { return table_since(from, "planTable"); }},
        {"tabrix tables apply --file", declaration, "orders", "Failed to parse table declaration <path>",
         "Failed to read table declaration <path>",
         [&](const std::string& path) {
             return tabrix::run_tables_apply_command(context, {.file = path, .yes = false, .output = {}});
         },
         [&](std::size_t from) { return table_since(from, "applyTable"); }},
        {"tabrix rows import --mapping", R"({"name":"Full Name"})", json{{"name", "Ada"}},
         "Failed to parse mapping file <path>", "Failed to read mapping file <path>",
         [&](const std::string& path) {
             tabrix::ImportRowsArgs args;
             args.table_id = "t1";
             args.file = csv;
             args.mapping = path;
             return tabrix::run_rows_import_command(context, args);
         },
         [&](std::size_t from) -> std::optional<json> {
             auto operation = operation_since(from, "applyRows");
             if (!operation) return std::nullopt;
             return (*operation)["operations"][0]["values"];
         }},
    };
    for (const auto& option : options) {
        for (const auto& kind : kKinds) {
            SCOPED_TRACE(std::string(option.name) + " from " + kind.name);
            {
                const std::size_t from = svc.requests().size();
                auto served = kind.serve(tmp, option.good);
                auto ran = option.run(served->path());
                EXPECT_EQ(option.sent_since(from), option.sent) << (ran ? "" : ran.error().message());
            }
            {
                auto served = kind.serve(tmp, "{");
                auto ran = option.run(served->path());
                ASSERT_FALSE(ran);
                EXPECT_EQ(ran.error().message(), naming(option.parse_failure, served->path()));
                EXPECT_EQ(ran.error().kind(), CliError::Kind::Json);
            }
        }
        SCOPED_TRACE(option.name);
        const std::string dir = tmp.mkdir("input.d").string();
        auto ran = option.run(dir);
        ASSERT_FALSE(ran);
        EXPECT_EQ(ran.error().message(), naming(option.read_failure, dir));
        EXPECT_EQ(ran.error().kind(), CliError::Kind::Io);
    }
}

}  // namespace
}  // namespace lmr::commands
