#include "terminal.hpp"

#include <algorithm>

#include "platform/process.hpp"

namespace lmr::e2e {

std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

RunResult run_in_terminal(const Sandbox& sandbox, const std::vector<std::string>& args, RunOptions options,
                          const std::string& program) {
    std::string command = shell_quote(program.empty() ? lmr_binary() : program);
    for (const auto& arg : args) command += " " + shell_quote(arg);
    // A program left waiting for keys must not hold the test up for ever.
    options.program = "timeout";
    // Found here, so that a test may hand the program a PATH without it.
    const std::string script = platform::find_on_path("script").value_or("script");
    RunResult r = sandbox.run({"60", script, "--quiet", "--return", "--command", command, "/dev/null"}, options);
    std::erase(r.out, '\r');
    return r;
}

}  // namespace lmr::e2e
