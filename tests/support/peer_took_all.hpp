// Whether the other end of a loopback connection has read every byte sent
// to it: none left in this socket's send queue, none left unread in the
// peer's receive queue. The peer is a socket of this very process (the
// client under test), found by its address; where it is not, nothing tells.
#pragma once

#include <dirent.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string>

namespace lmr::testing {

inline bool same_address(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != AF_INET || b.ss_family != AF_INET) return false;
    const auto& x = reinterpret_cast<const sockaddr_in&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in&>(b);
    return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
}

inline bool peer_took_all(int conn) {
    int unsent = 0;
    if (::ioctl(conn, SIOCOUTQ, &unsent) != 0 || unsent != 0) return false;
    sockaddr_storage self{}, peer{};
    socklen_t length = sizeof self;
    if (::getsockname(conn, reinterpret_cast<sockaddr*>(&self), &length) != 0) return false;
    length = sizeof peer;
    if (::getpeername(conn, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds) return false;
    bool took_all = false;
    while (dirent* entry = ::readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        if (fd == conn || entry->d_name[0] == '.') continue;
        sockaddr_storage mine{}, theirs{};
        socklen_t n = sizeof mine;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &n) != 0 || !same_address(mine, peer)) continue;
        n = sizeof theirs;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &n) != 0 || !same_address(theirs, self)) continue;
        int unread = 0;
        took_all = ::ioctl(fd, FIONREAD, &unread) == 0 && unread == 0;
        break;
    }
    ::closedir(fds);
    return took_all;
}

}  // namespace lmr::testing
