// Process entry: process-wide policies, then the program.
#include <csignal>
#include <string>
#include <vector>

#include "main/startup.hpp"

namespace {

// The configuration's services for start-up.
// TODO(config): replace with config::load_experiments and the project file
// reader once they land; until then only LUMORA_CLI_EXPERIMENTS is read.
lmr::main::StartupServices startup_services() {
    lmr::main::StartupServices services;
    services.load_experiments = []() -> lmr::Result<std::set<std::string>> {
        std::set<std::string> enabled;
        auto value = lmr::EnvVars::process().get("LUMORA_CLI_EXPERIMENTS");
        if (!value) return enabled;
        std::string item;
        auto flush = [&] {
            auto first = item.find_first_not_of(" \t\r\n");
            auto last = item.find_last_not_of(" \t\r\n");
            if (first != std::string::npos) enabled.insert(item.substr(first, last - first + 1));
            item.clear();
        };
        for (char c : *value) {
            if (c == ',') {
                flush();
            } else {
                item += c;
            }
        }
        flush();
        for (const auto& name : enabled) {
            if (name != "apps" && name != "skills" && name != "agent-tools" && name != "tabrix") {
                return lmr::fail(lmr::CliError::user("Unknown experiment: " + name,
                                                     "Known experiments: apps, skills, agent-tools, tabrix"));
            }
        }
        return enabled;
    };
    services.project_environment = [](const std::optional<std::filesystem::path>&) -> std::optional<std::string> {
        return std::nullopt;
    };
    return services;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed standard output must give a write error, not death by signal.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv, argv + argc);
    return lmr::main::dispatch_command(args, lmr::output::Console::process(), startup_services());
}
