// The `env` subcommand set (set, list, unset, pull, push) that manages a
// worker's environment variables. Declared once, mounted as `workers env`
// and `apps env`, each with its own handlers over the same records.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.hpp"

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

// The handler each subcommand runs, given by the group that mounts the set
// (`workers env`, `apps env`).
struct EnvHandlers {
    cli::Reader set;
    cli::Reader list;
    cli::Reader unset;
    cli::Reader pull;
    cli::Reader push;
};

// Adds the five subcommands, in the order set, list, unset, pull, push, each
// with its options bound to its record and its handler mounted.
void build_env_subcommands(cli::Command& env, const EnvHandlers& handlers);
void add_env_set_args(cli::Command& command);
void add_env_list_args(cli::Command& command);
void add_env_unset_args(cli::Command& command);
void add_env_pull_args(cli::Command& command);
void add_env_push_args(cli::Command& command);

// The app wording of the `apps env` mount, applied to each of its
// subcommands when the apps experiment is on: the about texts of set, list
// and unset, the worker ID help and the environment-variables block.
void rewrite_apps_env_subcommand(cli::Command& subcommand);

}  // namespace lmr::commands
