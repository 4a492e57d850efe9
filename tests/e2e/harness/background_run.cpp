/*
 * Forks a child that runs a command with its output going to files, and lets the test signal it,
 * wait for it and put its end into words. The constructor prepares and starts the child, `send`
 * and `wait` act on its pid, and `reaped_` tells the destructor whether there is still a process
 * to kill. The wait status is what `how_it_ended` turns into text, using the same signal table the
 * tests loop over.
 */
#include "background_run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <thread>

#include "platform/process.hpp"

namespace lmr::e2e {

namespace {

std::atomic<int> g_runs{0};

}  // namespace

BackgroundRun::BackgroundRun(Sandbox& sandbox, const std::vector<std::string>& args, const RunOptions& options,
                             int stdin_fd, int stderr_fd)
    : sandbox_(sandbox) {
    // Numbered across the whole test process, so two runs in one sandbox never share output files.
    const std::string tag = std::to_string(g_runs++);
    out_path_ = sandbox.root() / ("background-" + tag + ".out");
    err_path_ = sandbox.root() / ("background-" + tag + ".err");

    // Everything the child needs is made before the fork: after it only
    // system calls run.
    std::vector<std::string> argv_text{options.program ? *options.program : lmr_binary()};
    // A program without a slash is looked up on PATH, as a shell would.
    if (auto found = platform::find_on_path(argv_text[0])) argv_text[0] = *found;
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::map<std::string, std::string> env = sandbox.env();
    // Later steps win: a run's own value replaces the sandbox's, and `unset` removes a name
    // whichever of the two set it.
    for (const auto& [k, v] : options.env) env[k] = v;
    for (const auto& k : options.unset) env.erase(k);
    std::vector<std::string> env_text;
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    // These point into the strings above, so `argv_text` and `env_text` must not change from here
    // on.
    std::vector<char*> argv, envp;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string cwd = (options.cwd ? *options.cwd : sandbox.work()).string();
    const std::string out_file = out_path_.string();
    const std::string err_file = err_path_.string();

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = stderr_fd >= 0 ? stderr_fd : ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // `_exit` skips the exit handlers and buffered output copied from the test runner. A
        // failed setup shows as exit code 126, a failed exec as 127.
        if (out < 0 || err < 0 || ::dup2(stdin_fd, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        // Ignored signals and the blocked mask survive an exec, so both are reset here.
        for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
}

BackgroundRun::~BackgroundRun() {
    // Once reaped, the pid may belong to another process and must not be killed.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

bool BackgroundRun::send(int signal) const { return ::kill(pid_, signal) == 0; }

int BackgroundRun::wait(std::chrono::seconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        // Returns 0 while the child runs, so the loop can keep to its deadline.
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            return status;
        }
        if (std::chrono::steady_clock::now() > give_up) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string BackgroundRun::out() const { return sandbox_.read_file(out_path_); }
std::string BackgroundRun::err() const { return sandbox_.read_file(err_path_); }

const EndSignal kEndSignals[4] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT}};

void PrintTo(const EndSignal& signal, std::ostream* os) { *os << signal.name; }

std::string how_it_ended(int status) {
    // Checked first, since -1 is no real wait status for the macros to read.
    if (status == -1) return "did not end";
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    if (!WIFSIGNALED(status)) return "stopped";
    for (const auto& end : kEndSignals) {
        if (end.number == WTERMSIG(status)) return std::string("ended by ") + end.name;
    }
    // SIGKILL, for one, is not in the table and gives "ended by signal 9".
    return "ended by signal " + std::to_string(WTERMSIG(status));
}

// The default 3000 tries pause for about 30 seconds in total.
bool poll_until(const std::function<bool()>& ready, int tries) {
    for (int i = 0; i < tries; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look, for a change during the final pause.
    return ready();
}

}  // namespace lmr::e2e
