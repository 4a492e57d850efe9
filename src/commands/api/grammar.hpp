// The grammar of `lmr api` and `lmr api ls`, and the records their parsed
// arguments are read into.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cli/matches.hpp"

namespace lmr::commands::api_command {

struct ListArgs {
    bool json = false;
    bool plain = false;
    bool help = false;
};

struct Args {
    std::optional<std::string> path;
    std::vector<std::string> inputs;
    std::optional<std::string> data;
    std::optional<std::string> method;
    bool spec = false;
    bool docs = false;
    std::optional<std::filesystem::path> file;
    // --lumora-version; the command falls back to LUMORA_API_VERSION.
    std::optional<std::string> lumora_version;
    bool help = false;
};

// Adds the arguments, the `ls` subcommand, their handlers and the after-help
// to the `api` command the root tree created.
void build_api_command(cli::Command& api);

}  // namespace lmr::commands::api_command
