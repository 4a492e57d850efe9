// The `env` subcommand set (set, list, unset, pull, push) that manages a
// worker's environment variables. Declared once, mounted as `workers env`
// and `apps env`; both hand the resulting EnvCommand to the env handler.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/command.hpp"
#include "cli/matches.hpp"

namespace lmr::commands {

namespace env_set {
struct Args {
    std::optional<std::string> worker_id{};
    // The KEY=VALUE pairs as typed, never empty; splitting them is the handler's.
    std::vector<std::string> vars{};

    bool operator==(const Args&) const = default;
};
}  // namespace env_set

namespace env_list {
struct Args {
    std::optional<std::string> worker_id{};
    bool json = false;
    bool plain = false;

    bool operator==(const Args&) const = default;
};
}  // namespace env_list

namespace env_unset {
struct Args {
    std::optional<std::string> worker_id{};
    std::string key{};

    bool operator==(const Args&) const = default;
};
}  // namespace env_unset

namespace env_pull {
struct Args {
    std::optional<std::string> worker_id{};
    std::filesystem::path file{};
    bool no_file = false;
    bool yes = false;

    bool operator==(const Args&) const = default;
};
}  // namespace env_pull

namespace env_push {
struct Args {
    std::optional<std::string> worker_id{};
    std::filesystem::path file{};
    bool yes = false;

    bool operator==(const Args&) const = default;
};
}  // namespace env_push

using EnvCommand = std::variant<env_set::Args, env_list::Args, env_unset::Args, env_pull::Args, env_push::Args>;

// Adds the five subcommands, in the order set, list, unset, pull, push.
void build_env_subcommands(cli::Command& env);
void add_env_set_args(cli::Command& command);
void add_env_list_args(cli::Command& command);
void add_env_unset_args(cli::Command& command);
void add_env_pull_args(cli::Command& command);
void add_env_push_args(cli::Command& command);

// The chosen subcommand's record; a choice the tree cannot give is recorded
// as the matches' fault.
EnvCommand read_env_command(const cli::Matches& matches);
env_set::Args read_env_set_args(const cli::Matches& matches);
env_list::Args read_env_list_args(const cli::Matches& matches);
env_unset::Args read_env_unset_args(const cli::Matches& matches);
env_pull::Args read_env_pull_args(const cli::Matches& matches);
env_push::Args read_env_push_args(const cli::Matches& matches);

// The app wording of the `apps env` mount, applied to each of its
// subcommands when the apps experiment is on: the about texts of set, list
// and unset, the worker ID help and the environment-variables block.
void rewrite_apps_env_subcommand(cli::Command& subcommand);

}  // namespace lmr::commands
