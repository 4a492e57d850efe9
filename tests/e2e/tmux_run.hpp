// lmr on a real terminal inside a private tmux server: the test reads the
// screen, presses keys, and reads back the exit code that the pane's shell
// writes when lmr ends.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "sandbox.hpp"
#include "support/tmux_server.hpp"
#include "terminal.hpp"

namespace lmr::e2e {

class TmuxLmr {
public:
    // Each its own server: a server being shut down must not take the next
    // one's session with it.
    explicit TmuxLmr(Sandbox& sandbox)
        : sandbox_(sandbox), name_("lmr-e2e-" + std::to_string(next_id()++)), server_(name_, sandbox.root()) {}

    static bool available() { return platform::find_on_path("tmux").has_value(); }

    // Starts `lmr args` in a fresh 100x20 pane with only the sandbox's
    // environment (plus `env` and the pane's TERM), standard input from
    // `stdin_file` when given.
    void start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
               const std::optional<std::filesystem::path>& stdin_file = std::nullopt) const {
        std::map<std::string, std::string> all = sandbox_.env();
        for (const auto& [k, v] : env) all[k] = v;
        std::string command = "cd " + shell_quote(sandbox_.work().string()) + " && env -i TERM=\"$TERM\"";
        for (const auto& [k, v] : all) command += " " + shell_quote(k + "=" + v);
        command += " " + shell_quote(lmr_binary());
        for (const auto& arg : args) command += " " + shell_quote(arg);
        if (stdin_file) command += " < " + shell_quote(stdin_file->string());
        std::string rc = shell_quote(rc_file().string());
        command += "; echo $? > " + rc + ".tmp; mv " + rc + ".tmp " + rc + "; sleep 60";
        server_.run({"new-session", "-d", "-x", "100", "-y", "20", "sh", "-c", command});
    }

    std::string screen() const { return server_.screen(); }
    bool wait_for_screen(const std::string& text) const { return server_.wait_for_screen(text); }
    void keys(std::vector<std::string> keys) const {
        keys.insert(keys.begin(), "send-keys");
        server_.run(std::move(keys));
    }
    // The exit code of lmr, or nothing when it has not ended within the wait.
    std::optional<int> wait_for_exit() const {
        if (!testing::TmuxServer::wait_for([&] { return std::filesystem::exists(rc_file()); })) return std::nullopt;
        return std::stoi(sandbox_.read_file(rc_file()));
    }

private:
    static int& next_id() {
        static int id = 0;
        return id;
    }
    std::filesystem::path rc_file() const { return sandbox_.root() / (name_ + ".rc"); }

    Sandbox& sandbox_;
    std::string name_;
    testing::TmuxServer server_;
};

}  // namespace lmr::e2e
