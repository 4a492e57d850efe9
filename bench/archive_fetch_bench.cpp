// Fetching a 100 MiB archive (the largest accepted) from a loopback server:
// time and the process's peak memory, which must stay near one chunk above
// the start, whatever the archive's size. The server sends from one 64 KiB
// buffer, so the peak is the fetch's own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "api/http.hpp"
#include "projects/archive_fetch.hpp"
#include "peak_rss.hpp"

namespace {

// One constant sets the length announced, the bytes sent and the size given to the fetch, so the
// three cannot drift apart.
constexpr std::uint64_t kSize = lmr::projects::kDownloadLimitBytes;

// Answers a single connection and returns, which is what lets main join the thread after one
// fetch.
void serve(int listener) {
    int conn = ::accept(listener, nullptr, nullptr);
    if (conn < 0) return;
    char buf[4096];
    std::string head;
    // Searches all that has been read so far, because the blank line ending the request head may
    // be split between two reads.
    while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(conn, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
    }
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/gzip\r\nContent-Length: " + std::to_string(kSize) +
                        "\r\nConnection: close\r\n\r\n";
    (void)::write(conn, reply.data(), reply.size());
    // Static, so it is zero-filled and off the thread's stack. The server shares the process whose
    // peak is measured, so it sends this block again and again instead of holding the archive.
    static char block[65536];
    for (std::uint64_t sent = 0; sent < kSize;) {
        // Caps the last piece at what is left, so the body matches Content-Length even when the
        // size is no multiple of the block; 100 MiB is exactly 1600 blocks.
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, kSize - sent));
        // A write may take fewer than n bytes. Only those taken are counted, and the next round
        // can start at the block's beginning again because all its bytes are alike.
        ssize_t w = ::write(conn, block, n);
        if (w <= 0) break;
        sent += static_cast<std::uint64_t>(w);
    }
    ::close(conn);
}

}  // namespace

int main() {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the kernel picks a free one at bind; getsockname then reads it back
    // for the URL.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener, 1);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    // The socket already listens, so a connection made before the thread reaches accept waits in
    // the backlog.
    std::thread server(serve, listener);

    lmr::MapEnv env;
    lmr::output::StringSink out;
    lmr::output::StringSink err;
    lmr::output::Console console{out, err, false, env};
    auto http = lmr::api::HttpClient::build(env);
    // Opens libcurl first, so its own start-up is not counted.
    (void)http.check(lmr::api::Request("GET", "http://127.0.0.1/"));
    // A peak never falls, so the difference between the two readings is how far the fetch raised
    // it. This one must come after the warm-up request and before the fetch.
    const long before = peak_rss_kib();
    const auto start = std::chrono::steady_clock::now();
    auto file = lmr::projects::fetch_source_archive(console, http, "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/a.tgz",
                                                    kSize, lmr::projects::ArchiveKind::Source);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long after = peak_rss_kib();
    // Joined before the listener is closed, since the thread uses that descriptor, and before any
    // return, since destroying a joinable thread ends the program.
    server.join();
    ::close(listener);
    if (!file) {
        std::fprintf(stderr, "fetch failed: %s\n", file.error().message().c_str());
        return 1;
    }
    // Shifting by 20 turns bytes into MiB: 104857600 becomes 100, which in 0.5 s prints 200 MiB/s.
    std::printf("fetched %llu MiB in %.2f s (%.0f MiB/s)\n", static_cast<unsigned long long>(kSize >> 20), seconds,
                static_cast<double>(kSize >> 20) / seconds);
    std::printf("peak RSS: %ld KiB before, %ld KiB after (+%ld KiB)\n", before, after, after - before);
    return 0;
}
