// lmr started and left running, for what only a live process shows: the test
// signals it part-way through and reads how it ended. Standard input is a
// descriptor the test gives (a FIFO it holds open, /dev/null); standard
// output goes to a file, standard error to a file or a descriptor (a
// pseudo-terminal). Every signal starts at its default and no core is
// written, whatever the test runner was started with.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "sandbox.hpp"

namespace lmr::e2e {

class BackgroundRun {
public:
    // `stderr_fd` < 0 sends standard error to a file of its own.
    BackgroundRun(Sandbox& sandbox, const std::vector<std::string>& args, const RunOptions& options, int stdin_fd,
                  int stderr_fd = -1);
    // A run still going is killed and waited for.
    ~BackgroundRun();
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    pid_t pid() const { return pid_; }
    bool send(int signal) const;
    // Waits for the end: the wait status (as waitpid gives it), or -1 when it
    // does not end within `limit` (the run is then killed when dropped).
    int wait(std::chrono::seconds limit = std::chrono::seconds(60));
    std::string out() const;
    std::string err() const;

private:
    const Sandbox& sandbox_;
    std::filesystem::path out_path_;
    std::filesystem::path err_path_;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// The signals that end the program from outside, with their names.
struct EndSignal {
    const char* name;
    int number;
};
extern const EndSignal kEndSignals[4];
void PrintTo(const EndSignal& signal, std::ostream* os);

// How a wait status ended: "ended by SIGTERM", "exited with 1", or "did not
// end" for -1; a failed expectation then reads well.
std::string how_it_ended(int status);

// Calls `ready` until it is true, at most `tries` times with a short pause
// between: a bound generous enough for a loaded machine.
bool poll_until(const std::function<bool()>& ready, int tries = 3000);

}  // namespace lmr::e2e
