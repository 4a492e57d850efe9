// A system whose random source misbehaves the ways a sandbox's seccomp
// filter can make it: getrandom(2) answering 0 for every request (a filter
// that "allows" the call by returning 0: neither an error nor a byte),
// getrandom answering EINTR every time, or that and every read of
// /dev/urandom answering EINTR too.
//
// The filter goes into a child after fork (and is inherited by what it
// executes; it cannot be taken back); the parent stays as its supervisor. A
// BPF filter cannot tell which file a descriptor is, so for the reads it
// hands each call to the supervisor through seccomp user notification, and
// the supervisor answers EINTR for /dev/urandom and lets every other read go
// on. Without a supervised mode the parent has nothing to answer.
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace lmr::testing {

enum class RandomMisbehaviour { getrandom_answers_zero, getrandom_interrupted, getrandom_and_urandom_interrupted };

struct RandomMisbehaviourName {
    RandomMisbehaviour mode;
    const char* name;
};

inline constexpr RandomMisbehaviourName kRandomMisbehaviours[] = {
    {RandomMisbehaviour::getrandom_answers_zero, "getrandom-answers-zero"},
    {RandomMisbehaviour::getrandom_interrupted, "getrandom-eintr"},
    {RandomMisbehaviour::getrandom_and_urandom_interrupted, "getrandom-and-urandom-eintr"},
};

inline std::optional<RandomMisbehaviour> random_misbehaviour_named(std::string_view name) {
    for (const auto& known : kRandomMisbehaviours)
        if (name == known.name) return known.mode;
    return std::nullopt;
}

inline const char* random_misbehaviour_name(RandomMisbehaviour mode) {
    for (const auto& known : kRandomMisbehaviours)
        if (mode == known.mode) return known.name;
    return "?";
}

// The mode's name as a test's name may have it, and as a test prints it.
inline std::string random_misbehaviour_test_name(RandomMisbehaviour mode) {
    std::string name = random_misbehaviour_name(mode);
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}
inline void PrintTo(RandomMisbehaviour mode, std::ostream* os) { *os << random_misbehaviour_name(mode); }

#if defined(__x86_64__)
inline constexpr unsigned kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr unsigned kAuditArch = AUDIT_ARCH_AARCH64;
#else
inline constexpr unsigned kAuditArch = 0;
#endif

// Made before fork: a socket pair over which the child hands the parent the
// filter's listener.
class MisbehavingRandomSource {
public:
    MisbehavingRandomSource() {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets_) != 0) sockets_[0] = sockets_[1] = -1;
    }
    MisbehavingRandomSource(const MisbehavingRandomSource&) = delete;
    MisbehavingRandomSource& operator=(const MisbehavingRandomSource&) = delete;
    ~MisbehavingRandomSource() {
        for (int fd : sockets_)
            if (fd >= 0) ::close(fd);
    }

    // In the child: installs the filter for `mode`. Why it cannot be
    // installed here, or nothing once it is.
    std::optional<std::string> misbehave(RandomMisbehaviour mode) {
        close_end(0);
        auto refused = install(mode);
        close_end(1);
        return refused;
    }

    // In the parent: answers the reads of the child `pid` until it has
    // ended (at once when its mode has nothing to answer, or its filter was
    // refused); a process it leaves behind then reads nothing (ENOSYS). The
    // child is left to be waited for.
    void supervise(pid_t pid) {
        close_end(1);
        const int listener = receive_listener();
        close_end(0);
        if (listener < 0) return;
        const int child = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        struct stat urandom {};
        const bool have_urandom = ::stat("/dev/urandom", &urandom) == 0 && S_ISCHR(urandom.st_mode);
        for (;;) {
            pollfd watched[] = {{listener, POLLIN, 0}, {child, POLLIN, 0}};
            if (::poll(watched, child >= 0 ? 2 : 1, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (watched[0].revents & POLLIN) {
                answer_one(listener, have_urandom ? &urandom : nullptr);
                continue;
            }
            if ((watched[0].revents & (POLLHUP | POLLERR)) || (watched[1].revents & POLLIN)) break;
        }
        if (child >= 0) ::close(child);
        ::close(listener);
    }

private:
    void close_end(int end) {
        if (sockets_[end] >= 0) ::close(sockets_[end]);
        sockets_[end] = -1;
    }

    std::optional<std::string> install(RandomMisbehaviour mode) {
        if (kAuditArch == 0) return "no seccomp filter for this architecture in the tests";
        if (sockets_[1] < 0) return std::string("no socket pair for the filter's supervisor: ") + std::strerror(errno);
        const bool supervised = mode == RandomMisbehaviour::getrandom_and_urandom_interrupted;
        // An "error" of 0: the call returns 0.
        const unsigned getrandom_error = mode == RandomMisbehaviour::getrandom_answers_zero ? 0 : EINTR;
        std::vector<sock_filter> filter = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | getrandom_error),
        };
        // Every call a read of the device could be made with.
        if (supervised) {
            for (unsigned nr : {SYS_read, SYS_readv, SYS_pread64}) {
                filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 1));
                filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
            }
        }
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
            return std::string("no_new_privs refused: ") + std::strerror(errno);
        const unsigned long flags = supervised ? SECCOMP_FILTER_FLAG_NEW_LISTENER : 0;
        const long installed = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &program);
        if (installed < 0) {
            return std::string(supervised ? "seccomp filters with a listener refused: " : "seccomp filters refused: ") +
                   std::strerror(errno);
        }
        if (supervised) {
            const int listener = static_cast<int>(installed);
            const bool sent = send_listener(listener);
            ::close(listener);
            // Every read now waits for a supervisor that will never come.
            if (!sent) return std::string("the filter's listener cannot be handed over: ") + std::strerror(errno);
        }
        return std::nullopt;
    }

    // One byte and room for one descriptor beside it, as both ends of the
    // socket pair pass them.
    struct OneDescriptor {
        char byte = 'l';
        iovec data{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        OneDescriptor() {
            message.msg_iov = &data;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
        }
        OneDescriptor(const OneDescriptor&) = delete;
        OneDescriptor& operator=(const OneDescriptor&) = delete;
    };

    bool send_listener(int listener) {
        OneDescriptor sent;
        cmsghdr* header = CMSG_FIRSTHDR(&sent.message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &listener, sizeof(int));
        return ::sendmsg(sockets_[1], &sent.message, MSG_NOSIGNAL) == 1;
    }

    // The listener, or -1 when the child closed its end without one.
    int receive_listener() {
        if (sockets_[0] < 0) return -1;
        OneDescriptor received;
        ssize_t got;
        do {
            got = ::recvmsg(sockets_[0], &received.message, MSG_CMSG_CLOEXEC);
        } while (got < 0 && errno == EINTR);
        if (got != 1) return -1;
        cmsghdr* header = CMSG_FIRSTHDR(&received.message);
        if (header == nullptr || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) return -1;
        int listener = -1;
        std::memcpy(&listener, CMSG_DATA(header), sizeof(int));
        return listener;
    }

    // EINTR for a read of /dev/urandom, the call itself for any other.
    static void answer_one(int listener, const struct stat* urandom) {
        seccomp_notif request{};
        if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) return;  // the caller is gone
        struct stat target {};
        const std::string path =
            "/proc/" + std::to_string(request.pid) + "/fd/" + std::to_string(static_cast<int>(request.data.args[0]));
        const bool is_urandom = urandom != nullptr && ::stat(path.c_str(), &target) == 0 &&
                                S_ISCHR(target.st_mode) && target.st_rdev == urandom->st_rdev;
        // The process may have ended and its ID been reused between the
        // request and the look at its descriptor: what was seen is only
        // its if the request still stands.
        if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &request.id) != 0) return;
        seccomp_notif_resp response{};
        response.id = request.id;
        if (is_urandom) {
            response.error = -EINTR;
        } else {
            response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        }
        ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
    }

    int sockets_[2] = {-1, -1};
};

}  // namespace lmr::testing
