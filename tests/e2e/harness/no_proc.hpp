// lmr run where /proc is not mounted, as in a chroot or a minimal container:
// in a mount namespace of its own (util-linux `unshare -m`) whose /proc is
// unmounted, or covered by an empty file system where it cannot be. Only a
// machine that lets the test make a mount namespace (root, or the right to
// administer mounts) can; elsewhere a test skips with the reason.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sandbox.hpp"

namespace lmr::e2e {

// Why a program cannot be run without /proc here, or nothing when it can.
std::optional<std::string> without_proc_refused(const Sandbox& sandbox);

// The program and arguments that run `program` with `args` without /proc.
struct WithoutProc {
    std::string program;
    std::vector<std::string> args;
};
WithoutProc without_proc(const std::string& program, const std::vector<std::string>& args);

// Sandbox::run of lmr (or `options.program`) without /proc.
RunResult run_without_proc(const Sandbox& sandbox, const std::vector<std::string>& args, RunOptions options = {});

}  // namespace lmr::e2e
