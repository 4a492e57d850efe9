// Running outside programs as child processes: never through a shell, with
// default signal dispositions restored in the child, and with standard output
// and standard error drained together so neither pipe can fill and stall it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "error/cli_error.hpp"

namespace lmr::platform {

enum class Stdio { Inherit, Pipe, Null };

struct ProcessSpec {
    // argv[0] is the program: a path, or a name looked up on PATH.
    std::vector<std::string> argv;
    // The child's whole environment; the parent's when absent.
    std::optional<std::map<std::string, std::string>> env;
    // Variables set (or replaced) on top of the inherited or given environment.
    std::map<std::string, std::string> env_overrides;
    std::optional<std::string> cwd;
    // The working directory as an open descriptor (kept open until the
    // child has started), in place of `cwd`: the directory itself, whatever
    // its path leads to by then.
    std::optional<int> cwd_fd;
    Stdio in = Stdio::Inherit;
    Stdio out = Stdio::Pipe;
    Stdio err = Stdio::Pipe;
    // Written to the child's standard input when `in` is Pipe, then closed.
    std::string stdin_data;
};

struct ProcessResult {
    // The exit status, or 128 + the signal number when a signal ended it.
    int exit_code = 0;
    std::optional<int> signal;
    std::string out;
    std::string err;
};

// Starts the child and waits for it. Failing to start (no such program,
// no permission) is an error whose cause is the system's; the child's own
// failure is a result with its exit code.
Step<ProcessResult> run_process(const ProcessSpec& spec);

// The full path of `name` on PATH, or nothing.
std::optional<std::string> find_on_path(const std::string& name);

}  // namespace lmr::platform
