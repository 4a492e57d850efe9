// `lmr files create` of 1 GiB (default; MiB can be given) from a pipe
// against a local service that reads and drops every part: wall time,
// throughput, and the peak memory of the lmr process, which must stay near
// one part whatever the size.
//
//   lmr_bench_upload [MiB] [lmr binary]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

extern char** environ;

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const std::string lmr = argc > 2 ? argv[2] : LMR_BINARY;

    httplib::Server server;
    std::atomic<std::uint64_t> received{0};
    std::atomic<int> parts{0};
    server.Post("/v1/file_uploads", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"id":"up-1","status":"pending"})", "application/json");
    });
    server.Post("/v1/file_uploads/up-1/send", [&](const httplib::Request& req, httplib::Response& res) {
        for (const auto& [name, part] : req.files) {
            if (name == "file") received += part.content.size();
        }
        ++parts;
        res.set_content("{}", "application/json");
    });
    server.Post("/v1/file_uploads/up-1/complete", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"id":"up-1","status":"uploaded"})", "application/json");
    });
    server.set_payload_max_length(64 << 20);
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });

    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

    std::string base = "LUMORA_API_BASE_URL=http://127.0.0.1:" + std::to_string(port);
    std::vector<std::string> env_text = {base, "LUMORA_API_TOKEN=tok-bench", "LUMORA_API_VERSION=2026-03-11",
                                         "HOME=/nonexistent", "LUMORA_KEYRING=0", "PATH=/usr/bin:/bin"};
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::string a0 = lmr, a1 = "files", a2 = "create", a3 = "--plain";
    char* args[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};

    auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, lmr.c_str(), &actions, nullptr, args, env.data()) != 0) return 1;
    ::close(pipe_fds[0]);

    // Poorly compressible bytes, so nothing on the way can shortcut them.
    std::vector<char> block(1 << 20);
    std::mt19937_64 random(7);
    for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
        std::uint64_t v = random();
        std::memcpy(block.data() + i, &v, 8);
    }
    for (std::uint64_t i = 0; i < mib; ++i) {
        for (std::size_t done = 0; done < block.size();) {
            ssize_t n = ::write(pipe_fds[1], block.data() + done, block.size() - done);
            if (n <= 0) return 1;
            done += static_cast<std::size_t>(n);
        }
    }
    ::close(pipe_fds[1]);
    auto piped = std::chrono::steady_clock::now();

    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    auto end = std::chrono::steady_clock::now();
    server.stop();
    serving.join();

    double total = std::chrono::duration<double>(end - start).count();
    double spool = std::chrono::duration<double>(piped - start).count();
    std::printf("input            %llu MiB from a pipe\n", static_cast<unsigned long long>(mib));
    std::printf("exit status      %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::printf("parts sent       %d (%llu bytes in their file parts)\n", parts.load(),
                static_cast<unsigned long long>(received.load()));
    std::printf("stdin read in    %.2f s (%.0f MiB/s)\n", spool, static_cast<double>(mib) / spool);
    std::printf("total            %.2f s (%.0f MiB/s end to end)\n", total, static_cast<double>(mib) / total);
    std::printf("lmr peak memory  %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
