// `workers sync`: pause, resume, trigger, saved state and status of a
// worker's syncable capabilities, and the hidden dry-run and force-run kept
// for older scripts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/command.hpp"

namespace lmr::commands::workers {

// The options of pause and resume.
struct SyncKeyArgs {
    std::string key{};
    std::optional<std::string> worker_id{};
    bool json = false;
    bool plain = false;

    bool operator==(const SyncKeyArgs&) const = default;
};

struct SyncTriggerArgs {
    std::string key{};
    std::optional<std::string> worker_id{};
    bool preview = false;
    // JSON text, read by the command; only with `preview`.
    std::optional<std::string> context{};
    // Only with `preview`.
    bool local = false;
    // Only with `local`.
    std::optional<std::filesystem::path> dotenv{};
    bool no_dotenv = false;
    bool json = false;
    bool plain = false;

    bool operator==(const SyncTriggerArgs&) const = default;
};

struct SyncStateGetArgs {
    std::optional<std::string> worker_id{};
    std::string key{};
    bool json = false;

    bool operator==(const SyncStateGetArgs&) const = default;
};

struct SyncStateResetArgs {
    std::optional<std::string> worker_id{};
    std::string key{};

    bool operator==(const SyncStateResetArgs&) const = default;
};

struct SyncStatusArgs {
    std::optional<std::string> worker_id{};
    // Absent: every syncable capability of the worker.
    std::optional<std::string> capability_key{};
    bool json = false;
    bool plain = false;
    bool no_watch = false;
    // Seconds between redraws of the live report.
    std::uint64_t interval = 2;

    bool operator==(const SyncStatusArgs&) const = default;
};

struct SyncDryRunArgs {
    std::string key{};
    std::optional<std::string> worker_id{};
    std::optional<std::string> context{};

    bool operator==(const SyncDryRunArgs&) const = default;
};

struct SyncForceRunArgs {
    std::optional<std::string> worker_id{};
    std::string key{};

    bool operator==(const SyncForceRunArgs&) const = default;
};

// Adds pause, resume, trigger, state (get, reset), status and the hidden
// dry-run and force-run.
void build_workers_sync_subcommands(cli::Command& sync);
void add_workers_sync_pause_args(cli::Command& command);
void add_workers_sync_resume_args(cli::Command& command);
void add_workers_sync_status_args(cli::Command& command);
void add_workers_sync_trigger_args(cli::Command& command);
void add_workers_sync_state_get_args(cli::Command& command);
void add_workers_sync_state_reset_args(cli::Command& command);
void add_workers_sync_dry_run_args(cli::Command& command);
void add_workers_sync_force_run_args(cli::Command& command);

}  // namespace lmr::commands::workers
