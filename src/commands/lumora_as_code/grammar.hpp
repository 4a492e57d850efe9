// The command line of `lmr lumora-as-code`: its subcommands, their arguments
// and the records the handlers receive.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "cli/command.hpp"

namespace lmr::commands::lumora_as_code {

struct ApplyArgs {
    // As typed: a project directory or a .json intents file.
    std::filesystem::path script{};
    // "default" unless --name is given.
    std::string name = "default";
    std::optional<std::filesystem::path> state{};
    // --lumora-version, else LUMORA_API_VERSION (an empty value counts as unset).
    std::optional<std::string> lumora_version{};
    bool json = false;
};

// `list` and `state list` share one declaration and one record.
struct StateListArgs {
    bool all_workspaces = false;
    bool json = false;
    bool plain = false;
};

struct StateShowArgs {
    std::string name{};
    bool json = false;
    bool plain = false;
};

struct StateRmArgs {
    std::string name{};
    bool yes = false;
};

// The text after the long help of `lumora-as-code` and of `apply`.
const std::string& lumora_as_code_after_help();

void build_lumora_as_code_subcommands(cli::Command& group);

}  // namespace lmr::commands::lumora_as_code
