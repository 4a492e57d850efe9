#include "no_proc.hpp"

namespace lmr::e2e {

namespace {

// Run by `unshare -m` in the new mount namespace: /proc goes (or is hidden),
// then the program replaces the shell. 125 when /proc could not be removed.
constexpr const char* kScript =
    "umount -l /proc 2>/dev/null || mount -t tmpfs -o size=4k none /proc || exit 125\n"
    "[ -e /proc/self ] && exit 125\n"
    "exec \"$0\" \"$@\"\n";

}  // namespace

WithoutProc without_proc(const std::string& program, const std::vector<std::string>& args) {
    WithoutProc wrapped{"unshare", {"-m", "sh", "-c", kScript, program}};
    wrapped.args.insert(wrapped.args.end(), args.begin(), args.end());
    return wrapped;
}

std::optional<std::string> without_proc_refused(const Sandbox& sandbox) {
    const WithoutProc probe = without_proc("true", {});
    RunOptions options;
    options.program = probe.program;
    RunResult r;
    try {
        r = sandbox.run(probe.args, options);
    } catch (const std::exception& e) {
        return std::string("cannot run unshare: ") + e.what();
    }
    if (r.exit_code == 0) return std::nullopt;
    return "cannot unmount /proc in a mount namespace of its own here (exit " + std::to_string(r.exit_code) + "): " + r.err;
}

RunResult run_without_proc(const Sandbox& sandbox, const std::vector<std::string>& args, RunOptions options) {
    const WithoutProc wrapped = without_proc(options.program ? *options.program : lmr_binary(), args);
    options.program = wrapped.program;
    return sandbox.run(wrapped.args, options);
}

}  // namespace lmr::e2e
