/*
 * Submits intents to the service and polls the task this starts until it succeeds, fails or uses
 * up its polls. submit_and_wait drives the rest: it posts the body, takes the task ID from the
 * reply, then repeats a GET on the path from task_status_path and hands each reply to
 * parse_task_status. That gives either a TaskPending, from which poll_pause works out the wait, or
 * the finished AsCodeApplyResult, which ends the loop. A result may carry its pointers in the
 * current or the older form, and a mapping or count of the wrong shape rejects the whole result.
 */
#include "commands/lumora_as_code/task.hpp"

#include <cmath>
#include <thread>

#include "commands/lumora_as_code/legacy_pointers.hpp"
#include "error/report.hpp"
#include "output/console.hpp"
#include "output/json_print.hpp"
#include "output/sanitize.hpp"
#include "public_api/path_segment.hpp"
#include "public_api/replies.hpp"
#include "records/value_access.hpp"
#include "records/value_tree.hpp"

namespace lmr::commands::lumora_as_code {

namespace {

constexpr char kTasksPath[] = "/v1/async_tasks/";

std::string task_text(std::string_view task_id) { return "Lumora-as-Code task " + std::string(task_id); }

CliError malformed_result(std::string_view task_id) {
    return CliError::api_message(task_text(task_id) + " succeeded with a malformed result");
}

// Joins the non-empty texts among code and message, so "invalid" and "No such parent" give
// "invalid: No such parent", while a lone message stands without the colon. An error with neither
// is shown whole as compact text, and a reply without an error gives "null".
std::string failure_detail(records::Value::Ref reply) {
    auto error = records::find(reply, "error");
    if (!error) return "null";
    std::string detail;
    for (std::string_view key : {"code", "message"}) {
        auto member = records::string_member(*error, key);
        if (!member || member->empty()) continue;
        if (!detail.empty()) detail += ": ";
        detail += *member;
    }
    if (!detail.empty()) return detail;
    return records::compact_value_text(*error).value_or("null");
}

// A signed integer counts too when it is not negative. A number with a fraction part, even 3.0, is
// stored as floating point and refused.
bool is_count(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return true;
    return value.is_number_integer() && value.get<std::int64_t>() >= 0;
}

// The pointers of a result in the older form.
std::optional<PointerMap> convert_legacy_result(const nlohmann::json& result, std::string_view workspace_id) {
    auto records = result.find("resourceIdToPointerMappings");
    auto properties = result.find("resourceIdToPropertyIdMappings");
    const bool has_records = records != result.end();
    const bool has_properties = properties != result.end();
    // One of the two older mappings is enough, and it may be empty. With neither, the result is in
    // no known form, which the caller must be able to tell from a result without pointers.
    if (!has_records && !has_properties) return std::nullopt;
    if ((has_records && !records->is_object()) || (has_properties && !properties->is_object())) return std::nullopt;
    PointerMap pointers;
    if (has_records) {
        for (const auto& [key, legacy] : records->items()) {
            // A resourceId in both mappings has no single meaning. Without this check the later
            // emplace would silently keep the record's pointer and drop the property's.
            if (has_properties && properties->contains(key)) return std::nullopt;
            auto pointer = convert_legacy_pointer(legacy);
            if (!pointer) return std::nullopt;
            pointers.emplace(key, std::move(*pointer));
        }
    }
    if (has_properties) {
        for (const auto& [key, property] : properties->items()) {
            if (!property.is_string()) return std::nullopt;
            // The older form gives a property by its ID alone, so the workspace has to come from
            // the caller.
            pointers.emplace(key, property_pointer(property.get<std::string>(), std::string(workspace_id)));
        }
    }
    return pointers;
}

// Gives nothing for any shape it does not accept, and parse_task_status turns that into the
// malformed-result error. No partly read result gets out.
std::optional<AsCodeApplyResult> read_result(records::Value::Ref reply, std::string_view workspace_id) {
    auto found = records::find(reply, "result");
    if (!found || !records::is_object(*found)) return std::nullopt;
    // The pointers become part of the state kept in the tree form: the result
    // object alone is taken over as a tree.
    const nlohmann::json tree = records::to_json(*found);
    const nlohmann::json* result = &tree;
    auto object = result->find("object");
    if (object == result->end() || !object->is_string() || *object != "infra_as_code_result") return std::nullopt;
    AsCodeApplyResult out;
    // The presence of this member alone selects the current form. If it is there but is not an
    // object, the result is refused and the older mappings are not tried. The pointers themselves
    // are taken over unchecked.
    if (auto pointers = result->find("resourceIdToResourcePointers"); pointers != result->end()) {
        if (!pointers->is_object()) return std::nullopt;
        for (const auto& [key, pointer] : pointers->items()) out.resource_pointers.emplace(key, pointer);
    } else {
        auto converted = convert_legacy_result(*result, workspace_id);
        if (!converted) return std::nullopt;
        out.resource_pointers = std::move(*converted);
    }
    auto counts = result->find("createdRecordCounts");
    // The counts are required even when nothing was created; an empty object passes.
    if (counts == result->end() || !counts->is_object()) return std::nullopt;
    for (const auto& [kind, count] : counts->items()) {
        if (!is_count(count)) return std::nullopt;
        out.created_record_counts.emplace(kind, count.is_number_unsigned() ? count.get<std::uint64_t>()
                                                                           : static_cast<std::uint64_t>(count.get<std::int64_t>()));
    }
    return out;
}

}  // namespace

PollSleep system_poll_sleep() {
    return [](std::chrono::nanoseconds pause) { std::this_thread::sleep_for(pause); };
}

public_api::PublicApiRequest build_as_code_request(std::string method, std::string path, std::optional<nlohmann::json> body) {
    public_api::PublicApiRequest request;
    request.method = std::move(method);
    request.path = std::move(path);
    request.headers = {{"Lumora-Beta", std::string(kAsCodeBeta)}};
    request.body = std::move(body);
    // Matters for an empty task ID, whose path is "/v1/async_tasks/" with the slash at its end.
    request.keep_trailing_slash = true;
    return request;
}

Result<std::string> task_status_path(std::string_view task_id) {
    // The service's empty ID names the collection path itself.
    if (task_id.empty()) return std::string(kTasksPath);
    auto segment = public_api::encode_path_segment(task_id, "task ID");
    // Only "." and ".." are refused: a reply's fault, not the user's.
    if (!segment) return fail(CliError::api_message(segment.error().message()));
    return kTasksPath + *segment;
}

Result<AsCodeTaskStatus> parse_task_status(std::string_view task_id, std::string_view workspace_id,
                                           records::Value::Ref reply) {
    auto status = records::string_member(reply, "status");
    if (!status) return fail(CliError::api_message(task_text(task_id) + " returned a response without a status"));
    const std::string text(*status);
    if (text == "queued" || text == "running" || text == "retrying") {
        // The three waiting states are treated alike. Without a hint from the service the field
        // stays empty, and poll_pause then takes its default.
        TaskPending pending;
        if (auto seconds = records::find(reply, "poll_after_seconds")) pending.poll_after_seconds = records::number_value(*seconds);
        return pending;
    }
    if (text == "failed") return fail(CliError::api_message(task_text(task_id) + " failed: " + failure_detail(reply)));
    if (text == "succeeded") {
        auto result = read_result(reply, workspace_id);
        if (!result) return fail(malformed_result(task_id));
        return std::move(*result);
    }
    // A status not known here ends the wait with an error; it is not taken for a task still
    // running.
    return fail(CliError::api_message(task_text(task_id) + " returned unknown status: " + text));
}

std::chrono::nanoseconds poll_pause(const TaskPending& pending) {
    double seconds = 1.0;
    // The finite check has to come before the clamp: NaN compares false with everything, so it
    // would pass through max and min unchanged and into a conversion to integer nanoseconds that
    // is undefined for it. Thus 2.5 stays 2.5 s, -4 becomes 0 and 90000 becomes 3600, while NaN
    // and infinity leave the default of 1 s.
    if (pending.poll_after_seconds && std::isfinite(*pending.poll_after_seconds)) {
        seconds = std::min(std::max(*pending.poll_after_seconds, 0.0), kMaxPollPauseSeconds);
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

Result<AsCodeApplyResult> submit_and_wait(const public_api::PublicApiContext& context,
                                          const std::vector<nlohmann::json>& intents, const PointerMap& existing,
                                          std::string_view workspace_id, const PollSleep& sleep) {
    nlohmann::json body = nlohmann::json::object();
    // Set before the loop so that a first apply, with no known pointers, sends an empty object and
    // not a body without the member.
    body["existingResources"] = nlohmann::json::object();
    for (const auto& [key, pointer] : existing) body["existingResources"][key] = pointer;
    body["intents"] = intents;
    auto sent = public_api::execute_public_api_request(context, build_as_code_request("POST", "/v1/infra_as_code", std::move(body)));
    if (!sent) return std::unexpected(std::move(sent.error()));
    auto reply = public_api::read_public_api_value(context.console, std::move(*sent),
                                                   "Failed to parse the Lumora-as-Code submit response", context.verbose);
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto id = records::string_member(reply->root(), "id");
    if (!id) return fail(CliError::api_message("Malformed response from the Lumora-as-Code submit: missing task id"));
    // The submission has been accepted by now, so the result of printing the note is dropped and
    // cannot end the wait. Only the note shows the ID sanitized; the path and the error texts are
    // built from the ID as received.
    const std::string task_id(*id);
    (void)print_note(context.console, "Submitted task " + output::sanitize_for_terminal(task_id) + ". Waiting for completion...");

    auto path = task_status_path(task_id);
    if (!path) return std::unexpected(std::move(path.error()));
    // The first poll goes out at once, and the limit is tested before each request: polls 0 to 599
    // are sent, and the pass with 600 returns the error.
    for (std::size_t polls = 0;; ++polls) {
        if (polls == kMaxTaskPolls) {
            return fail(CliError::api(task_text(task_id) + " did not finish after " + std::to_string(kMaxTaskPolls) + " polls",
                                      "Re-run the command later, or check the task with `lmr api v1/async_tasks/" + task_id +
                                          "`."));
        }
        // A request that fails ends the wait and is not repeated here; nothing in this function
        // cancels the task on the service.
        auto polled = public_api::execute_public_api_request(context, build_as_code_request("GET", *path));
        if (!polled) return std::unexpected(std::move(polled.error()));
        auto status_reply = public_api::read_public_api_value(
            context.console, std::move(*polled), "Failed to parse the Lumora-as-Code task status response", context.verbose);
        if (!status_reply) return std::unexpected(std::move(status_reply.error()));
        auto status = parse_task_status(task_id, workspace_id, status_reply->root());
        if (!status) return std::unexpected(std::move(status.error()));
        if (auto* done = std::get_if<AsCodeApplyResult>(&*status)) return std::move(*done);
        // A failed task has already left as an error above, so TaskPending is the only alternative
        // remaining and this get cannot throw.
        auto pause = poll_pause(std::get<TaskPending>(*status));
        if (pause > std::chrono::nanoseconds::zero()) sleep(pause);
    }
}

}  // namespace lmr::commands::lumora_as_code
