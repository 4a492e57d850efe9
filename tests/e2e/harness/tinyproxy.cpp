#include "tinyproxy.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/process.hpp"

namespace lmr::e2e {

namespace fs = std::filesystem;

namespace {

// A loopback port that was free a moment ago.
int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

}  // namespace

TinyProxy::TinyProxy() {
    std::string tmpl = (fs::temp_directory_path() / "lmr-proxy-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (start_on(free_port())) return;
    }
    std::string last = log();
    fs::remove_all(dir_);
    throw std::runtime_error("tinyproxy did not start: " + last);
}

TinyProxy::~TinyProxy() {
    stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string TinyProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string TinyProxy::log() const {
    std::ifstream in(dir_ / "log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool TinyProxy::start_on(int port) {
    if (port <= 0) return false;
    // No ConnectPort line: any such line limits CONNECT to the ports it names.
    std::ofstream(dir_ / "tinyproxy.conf") << "Port " << port << "\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\n"
                                           << "Allow 127.0.0.1\nLogLevel Info\n";
    auto program = platform::find_on_path("tinyproxy");
    if (!program) throw std::runtime_error("tinyproxy is not installed");
    std::string conf = (dir_ / "tinyproxy.conf").string();
    std::string log_path = (dir_ / "log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // -d: stay in the foreground and log to standard error.
    std::string arg_d = "-d", arg_c = "-c";
    char* argv[] = {program->data(), arg_d.data(), arg_c.data(), conf.data(), nullptr};
    int rc = posix_spawn(&pid_, program->c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start tinyproxy");
    port_ = port;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (log().find("Accepting connections") != std::string::npos) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {  // it gave up (port taken)
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop();
    return false;
}

void TinyProxy::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

}  // namespace lmr::e2e
