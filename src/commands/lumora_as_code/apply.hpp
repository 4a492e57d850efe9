// `lmr lumora-as-code apply`: builds a project (or reads an intents file),
// submits its intents with the pointers of the saved state, waits for the
// service's task and saves the merged state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/lumora_as_code/grammar.hpp"
#include "commands/lumora_as_code/state_file.hpp"
#include "commands/lumora_as_code/task.hpp"
#include "commands/shared/command_context.hpp"

namespace lmr::commands::lumora_as_code {

// What the apply needs of time; tests pass scripted ones.
struct ApplyClock {
    PollSleep sleep;
    // Milliseconds since the Unix epoch (0 before it).
    std::function<std::uint64_t()> now_ms;
};
ApplyClock system_apply_clock();

Result<void> apply_as_code_project(CommandContext& context, const ApplyArgs& args, const ApplyClock& clock);
Result<void> run_apply_command(CommandContext& context, const ApplyArgs& args);

// The script's canonical path (links resolved) in display form, else the
// path as given.
std::string describe_last_script(const std::filesystem::path& script);

// "3 block, 1 page" in key order; "no new records" for none.
std::string describe_created_counts(const RecordCounts& counts);

// What --json prints: the counts, every pointer of the new state, the state file.
nlohmann::json build_run_result(const AsCodeState& state, const RecordCounts& counts, const std::filesystem::path& state_path);

}  // namespace lmr::commands::lumora_as_code
