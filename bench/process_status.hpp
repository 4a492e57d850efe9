// What /proc tells of a process a bench watches: its CPU time, its page
// faults, its memory, its writes to disk, the descriptors it holds and the
// files they hold, and the connections to a local port.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace lmr::bench {

// The fields of /proc/PID/stat up to `last`, by the numbers proc(5) gives
// them (the state is 3), read as numbers; 0 for any it could not read.
inline std::vector<unsigned long long> stat_fields(pid_t pid, int last) {
    std::vector<unsigned long long> values(static_cast<std::size_t>(last) + 1, 0);
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return values;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int i = 3; i <= last && fields >> field; ++i) values[static_cast<std::size_t>(i)] = std::strtoull(field.c_str(), nullptr, 10);
    return values;
}

// utime + stime of a process, in seconds.
inline double cpu_seconds(pid_t pid) {
    const auto fields = stat_fields(pid, 15);
    return static_cast<double>(fields[14] + fields[15]) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The minor page faults of a process so far (minflt): pages it touched that
// needed no read from disk, such as memory it was handed fresh.
inline unsigned long long minor_faults(pid_t pid) { return stat_fields(pid, 10)[10]; }

// How many times the process's threads gave up the CPU to wait (a poll that
// slept, a lock): a loop's wake-ups, all threads together.
inline std::uint64_t voluntary_switches(pid_t pid) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.starts_with("voluntary_ctxt_switches:")) total += std::strtoull(line.c_str() + 24, nullptr, 10);
        }
    }
    return total;
}

// The connections open to 127.0.0.1:`port` from this machine's side of
// them, as the kernel lists them (those closing, TIME_WAIT, not counted).
inline int connections_to(int port) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);
    int count = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const auto colon = remote.find(':');
        if (colon == std::string::npos || std::stoi(remote.substr(colon + 1), nullptr, 16) != port) continue;
        if (state != "06" && state != "07" && state != "0A") ++count;
    }
    return count;
}

// A process's resident memory now (VmRSS), or at its peak (VmHWM), in KiB.
inline long status_kib(pid_t pid, std::string_view field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(field)) return std::strtol(line.c_str() + field.size(), nullptr, 10);
    }
    return 0;
}
inline long rss_kib(pid_t pid) { return status_kib(pid, "VmRSS:"); }
inline long peak_rss_kib(pid_t pid) { return status_kib(pid, "VmHWM:"); }

// A count of /proc/<pid>/io, in bytes: "write_bytes:" (what it sent, or
// caused to be sent, to the disk) or "cancelled_write_bytes:" (of those, what
// never reached it: files truncated or removed first); 0 once it has ended.
inline std::uint64_t io_bytes(pid_t pid, std::string_view field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(field)) return std::strtoull(line.c_str() + field.size(), nullptr, 10);
    }
    return 0;
}

// The bytes held now in the files below `dir` that a process has open,
// those with no name left (removed, or never named) included.
inline std::uint64_t bytes_open_under(pid_t pid, const std::string& dir) {
    std::uint64_t bytes = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        if (!std::filesystem::read_symlink(fd.path(), ec).string().starts_with(dir + "/")) continue;
        struct stat file {};
        if (::stat(fd.path().c_str(), &file) == 0) bytes += static_cast<std::uint64_t>(file.st_size);
    }
    return bytes;
}

// The descriptors a process holds open now, and how many of them are
// sockets; none for a process that has ended.
struct Descriptors {
    int total = 0;
    int sockets = 0;
};
inline Descriptors open_descriptors(pid_t pid) {
    Descriptors open;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        ++open.total;
        if (std::filesystem::read_symlink(fd.path(), ec).string().starts_with("socket:")) ++open.sockets;
    }
    return open;
}

}  // namespace lmr::bench
