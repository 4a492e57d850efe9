/*
 * Runs an outside program to its end and returns what it printed and how it ended. The program is
 * resolved on PATH, pipes are made for the streams set to Pipe, and the child is spawned. The
 * parent then closes its copies of the child's pipe ends, and one poll loop feeds the input and
 * collects both outputs. Waiting for the child comes last, because a child blocked on a full pipe
 * would never exit.
 */
#include "platform/process.hpp"
#include "platform/process_input.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/unique_fd.hpp"

extern char** environ;

namespace lmr::platform {

namespace {

using Fd = UniqueFd;

struct Pipe {
    Fd read, write;
};

Step<Pipe> make_pipe() {
    int fds[2];
    // Close-on-exec keeps the pipe descriptors themselves out of the child; the copies that dup2
    // makes on 0, 1 and 2 do not carry the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(Cause::from_errno(errno));
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

std::vector<std::string> build_env(const ProcessSpec& spec) {
    std::map<std::string, std::string> vars;
    if (spec.env) {
        vars = *spec.env;
    } else {
        for (char** e = environ; *e; ++e) {
            std::string_view kv(*e);
            auto eq = kv.find('=');
            if (eq == std::string_view::npos) continue;
            // emplace keeps the first entry when a name appears twice in environ. The overrides
            // below assign instead, so they win: PATH=/a inherited and PATH=/b overridden gives
            // PATH=/b.
            vars.emplace(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
        }
    }
    for (const auto& [k, v] : spec.env_overrides) vars[k] = v;
    std::vector<std::string> out;
    out.reserve(vars.size());
    for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
    return out;
}

// Writes to a pipe whose reader may be gone. SIGPIPE is held back for the
// write and one it raised is taken, so a closed pipe comes back as EPIPE
// even in a process that has not ignored the signal.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
    sigset_t pipe_set, old, pending;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
    sigpending(&pending);
    // A SIGPIPE pending before the write is not ours, so it must stay pending; only one that this
    // write raised is taken below.
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    ssize_t written = ::write(fd, data, size);
    const int saved = errno;
    if (written < 0 && saved == EPIPE && !was_pending) {
        const timespec zero{0, 0};
        // Taken while still blocked, since restoring the old mask first would deliver it. The zero
        // timeout means this does not wait for a signal.
        while (::sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
    return written;
}

// Writes what is left of `data` and drains both pipes until all are closed.
// The input is written without blocking, so a child that answers before it
// has read all of its input never waits on us while we wait on it.
void pump(Fd& in, std::string_view data, std::optional<Cause>& in_error, Fd& out, std::string& out_text, Fd& err,
          std::string& err_text) {
    std::size_t written = 0;
    if (in.get() >= 0 && data.empty()) in.reset();
    if (in.get() >= 0) {
        int flags = ::fcntl(in.get(), F_GETFL);
        if (flags >= 0) ::fcntl(in.get(), F_SETFL, flags | O_NONBLOCK);
    }
    char buf[65536];
    // Ends at end-of-file on both outputs, not at the child's exit: a process the child left
    // running with the same standard output keeps this loop going.
    while (in.get() >= 0 || out.get() >= 0 || err.get() >= 0) {
        pollfd fds[3];
        int n = 0;
        int in_i = -1, out_i = -1, err_i = -1;
        if (in.get() >= 0) fds[in_i = n++] = {in.get(), POLLOUT, 0};
        if (out.get() >= 0) fds[out_i = n++] = {out.get(), POLLIN, 0};
        if (err.get() >= 0) fds[err_i = n++] = {err.get(), POLLIN, 0};
        if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // POLLERR counts too: when the reader is gone the write is tried anyway, so that EPIPE is
        // recorded as the input error.
        if (in_i >= 0 && fds[in_i].revents) {
            ssize_t w = write_without_sigpipe(in.get(), data.data() + written, data.size() - written);
            if (w > 0) written += static_cast<std::size_t>(w);
            if (w < 0 && errno != EINTR && errno != EAGAIN) {
                in_error = Cause::from_errno(errno);
                in.reset();
            }
            if (written == data.size()) in.reset();
        }
        auto drain = [&](int idx, Fd& fd, std::string& text) {
            if (idx < 0 || !fds[idx].revents) return;
            ssize_t r = ::read(fd.get(), buf, sizeof buf);
            if (r > 0) {
                text.append(buf, static_cast<std::size_t>(r));
            } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
                fd.reset();
            }
        };
        drain(out_i, out, out_text);
        drain(err_i, err, err_text);
    }
}

}  // namespace

bool is_program_not_found(const Cause& cause) { return cause.text() == Cause::from_errno(ENOENT).text(); }

std::optional<std::string> find_on_path(const std::string& name) {
    // A name with a slash is returned unchecked; if nothing is there, posix_spawn reports it.
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        auto colon = dirs.find(':');
        // An empty PATH element means the current directory.
        std::string_view dir = dirs.substr(0, colon);
        std::string candidate(dir.empty() ? std::string_view(".") : dir);
        candidate += '/';
        candidate += name;
        struct stat st;
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string_view::npos) break;
        // A trailing colon leaves an empty rest for one more turn: "/bin:" tries /bin, then the
        // current directory.
        dirs.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

Step<FedProcessResult> run_process_with_input(const ProcessSpec& spec) {
    if (spec.argv.empty()) return std::unexpected(Cause("no program to run"));
    auto program = find_on_path(spec.argv[0]);
    if (!program) return std::unexpected(Cause::from_errno(ENOENT));

    Pipe in_pipe, out_pipe, err_pipe;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Plans the child's side of one stream. Inherit and Null leave `p` without descriptors, so
    // pump skips that stream.
    auto wire = [&](Stdio mode, int target, Pipe& p, bool child_reads) -> Step<void> {
        if (mode == Stdio::Inherit) return {};
        if (mode == Stdio::Null) {
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", child_reads ? O_RDONLY : O_WRONLY, 0);
            return {};
        }
        auto made = make_pipe();
        if (!made) return std::unexpected(made.error());
        p = std::move(*made);
        posix_spawn_file_actions_adddup2(&actions, child_reads ? p.read.get() : p.write.get(), target);
        return {};
    };
    // All three calls run, left to right, before the first result is looked at; on a failure,
    // pipes already made are closed by their Fd.
    for (auto step : {wire(spec.in, 0, in_pipe, true), wire(spec.out, 1, out_pipe, false), wire(spec.err, 2, err_pipe, false)}) {
        if (!step) {
            posix_spawn_file_actions_destroy(&actions);
            return std::unexpected(step.error());
        }
    }
    if (spec.cwd_fd) posix_spawn_file_actions_addfchdir_np(&actions, *spec.cwd_fd);
    else if (spec.cwd) posix_spawn_file_actions_addchdir_np(&actions, spec.cwd->c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // Exec preserves ignored signals and the blocked mask, so without these two settings the child
    // would start with whatever the parent had set.
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    for (const auto& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto env_strings = build_env(spec);
    // Both pointer arrays borrow from spec.argv and env_strings, which must stay unchanged until
    // posix_spawn returns.
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid;
    int rc = posix_spawn(&pid, program->c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return std::unexpected(Cause::from_errno(rc));

    // With the parent's write ends open, the outputs would never reach end-of-file; with its read
    // end open, a child that closed its input would not show up as EPIPE.
    in_pipe.read.reset();
    out_pipe.write.reset();
    err_pipe.write.reset();

    FedProcessResult fed;
    ProcessResult& result = fed.result;
    pump(in_pipe.write, spec.stdin_data, fed.input_error, out_pipe.read, result.out, err_pipe.read, result.err);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(Cause::from_errno(errno));
    }
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
        // The shell's convention: a child ended by SIGKILL (9) gives 137.
        result.exit_code = 128 + WTERMSIG(status);
    }
    return fed;
}

// A failed input write is dropped here, so a child that stops reading early still gives an
// ordinary result.
Step<ProcessResult> run_process(const ProcessSpec& spec) {
    auto fed = run_process_with_input(spec);
    if (!fed) return std::unexpected(std::move(fed.error()));
    return std::move(fed->result);
}

}  // namespace lmr::platform
