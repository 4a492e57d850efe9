// The texts of the workflow-run commands: the runs and attempts tables, the
// block and the plain line of one run with its pending input request, the
// outcome of a cancel, and the check that the service answered for the
// attempt that was asked for. Service text in human output is cleaned of
// control characters here; plain fields go through the plain-cell rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/cli_error.hpp"
#include "output/console.hpp"
#include "records/workflows.hpp"

namespace lmr::commands::apps {

// A header line and one line per element; the first three columns padded to
// their widest cell (counted in characters), the last two as they are.
std::string print_workflow_runs(const std::vector<records::WorkflowRun>& runs);
std::string print_run_attempts(const std::vector<records::WorkflowRunAttempt>& attempts);
// The same fields as tab-separated lines, without header.
std::string plain_workflow_runs(const std::vector<records::WorkflowRun>& runs, bool terminal);
std::string plain_run_attempts(const std::vector<records::WorkflowRunAttempt>& attempts, bool terminal);

// The attempt a run shows: the one read, else the latest.
const std::string& shown_attempt_run_id(const records::WorkflowRun& run);

// What a waiting run asks for, taken out of its `workflowInputRequest`.
struct InputRequestSummary {
    std::optional<std::string> name;
    std::optional<std::string> step_key;
    // The service base URL, "/", and the page or block ID without hyphens.
    std::optional<std::string> answer_link;
    std::optional<std::string> expiry;

    bool operator==(const InputRequestSummary&) const = default;
};
InputRequestSummary summarize_input_request(const records::Value& request, std::string_view base_url);

// The labelled lines of `runs get` (the answer link as a hyperlink where the
// console allows one on standard output).
std::string render_workflow_run(const records::WorkflowRun& run, std::string_view base_url,
                                const output::Console& console);
// Eleven tab-separated fields, without line feed.
std::string render_workflow_run_plain(const records::WorkflowRun& run, std::string_view base_url, bool terminal);

// Fails when an attempt was asked for and the service answered for another.
Result<void> check_returned_attempt(const std::optional<std::string>& requested,
                                    const std::optional<std::string>& returned);

// "Cancelled workflow run <id>", or how the run had already finished.
std::string describe_cancel_outcome(const records::CancelWorkflowRunResponse& reply);

}  // namespace lmr::commands::apps
