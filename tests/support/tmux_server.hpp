// A private tmux server for tests that drive a program on a real terminal:
// its own socket and directory, commands run without a shell, and waits
// that poll the screen or a file for up to ten seconds.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.hpp"

namespace lmr::testing {

class TmuxServer {
public:
    TmuxServer(std::string name, std::filesystem::path dir) : socket_(name + "-" + std::to_string(::getpid())), dir_(std::move(dir)) {}
    ~TmuxServer() { run({"kill-server"}); }

    platform::ProcessResult run(std::vector<std::string> args) const {
        platform::ProcessSpec spec;
        spec.argv = {"tmux", "-L", socket_};
        spec.argv.insert(spec.argv.end(), args.begin(), args.end());
        spec.env_overrides = {{"TMUX_TMPDIR", dir_.string()}};
        spec.env_overrides["TMUX"] = "";
        auto ran = platform::run_process(spec);
        return ran ? *ran : platform::ProcessResult{};
    }

    std::string screen() const { return run({"capture-pane", "-p"}).out; }

    static bool wait_for(const std::function<bool()>& ready) {
        for (int i = 0; i < 200; ++i) {
            if (ready()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    bool wait_for_screen(const std::string& text) const {
        return wait_for([&] { return screen().find(text) != std::string::npos; });
    }

private:
    std::string socket_;
    std::filesystem::path dir_;
};

}  // namespace lmr::testing
