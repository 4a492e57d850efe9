// The options of `workers deploy` and `workers download`: moving a worker's
// code between the project directory and the service.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "cli/command.hpp"

namespace lmr::commands::workers {

struct DeployArgs {
    std::optional<std::string> name{};
    bool local_build = false;
    bool no_git = false;
    bool yes = false;
    bool json = false;
    bool plain = false;
    // Never set by `workers deploy`: the deploy operation is shared with
    // `apps deploy`, which can give a description.
    std::optional<std::string> description{};

    bool operator==(const DeployArgs&) const = default;
};

struct DownloadArgs {
    std::optional<std::string> worker_id{};
    // Empty or new; its state is the command's to check.
    std::filesystem::path dir{};
    bool json = false;
    bool plain = false;

    bool operator==(const DownloadArgs&) const = default;
};

void add_workers_deploy_args(cli::Command& command);
void add_workers_download_args(cli::Command& command);
}  // namespace lmr::commands::workers
