// Applying intents on the service: the submission to /v1/infra_as_code and
// the polling of the asynchronous task it starts, up to its result.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/lumora_as_code/state_file.hpp"
#include "error/cli_error.hpp"
#include "public_api/context.hpp"
#include "public_api/executor.hpp"
#include "records/value.hpp"

namespace lmr::commands::lumora_as_code {

// The value of the Lumora-Beta header every as-code request carries.
inline constexpr std::string_view kAsCodeBeta = "lumora-as-code-2026-07-31";
inline constexpr std::size_t kMaxTaskPolls = 600;
// The longest pause between two polls, whatever the service names: a wrong
// or hostile value must not keep the apply waiting for days.
inline constexpr double kMaxPollPauseSeconds = 3600;

// What a finished task returns.
struct AsCodeApplyResult {
    PointerMap resource_pointers;
    RecordCounts created_record_counts;
    bool operator==(const AsCodeApplyResult&) const = default;
};

// A task still running; the seconds the service asks to wait, when it names them.
struct TaskPending {
    std::optional<double> poll_after_seconds;
};

using AsCodeTaskStatus = std::variant<TaskPending, AsCodeApplyResult>;

// How the wait pauses between polls; tests pass one that only records.
using PollSleep = std::function<void(std::chrono::nanoseconds)>;
PollSleep system_poll_sleep();

// A public-API request with the Lumora-Beta header.
public_api::PublicApiRequest build_as_code_request(std::string method, std::string path,
                                                   std::optional<nlohmann::json> body = std::nullopt);

// The path of a task's status: the ID as one path segment.
Result<std::string> task_status_path(std::string_view task_id);

// One status reply read; `workspace_id` fills legacy property pointers.
Result<AsCodeTaskStatus> parse_task_status(std::string_view task_id, std::string_view workspace_id,
                                           records::Value::Ref reply);

// The pause before the next poll: the service's seconds (none when 0 or
// less, at most kMaxPollPauseSeconds), else one second.
std::chrono::nanoseconds poll_pause(const TaskPending& pending);

// Submits the intents with the pointers already known and waits for the task.
Result<AsCodeApplyResult> submit_and_wait(const public_api::PublicApiContext& context,
                                          const std::vector<nlohmann::json>& intents, const PointerMap& existing,
                                          std::string_view workspace_id, const PollSleep& sleep);

}  // namespace lmr::commands::lumora_as_code
