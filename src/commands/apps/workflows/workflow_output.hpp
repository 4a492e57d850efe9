// How `apps workflows list` and `get` show a workflow: the entries taken
// from the worker's capabilities, the human table and detail block, and the
// type text of a manual-input field.
#pragma once

#include <string>
#include <vector>

#include "records/sync.hpp"

namespace lmr::commands::apps {

struct WorkflowEntry {
    std::string key;
    records::WorkflowCapabilitySummary summary;

    bool paused() const { return summary.disabled; }
    // A workflow with a manual input schema can be triggered by hand.
    bool manual() const { return summary.manual_input_schema.has_value(); }
};

// One entry per capability that carries workflow data, in the service's order.
std::vector<WorkflowEntry> workflow_entries(std::vector<records::Capability> capabilities);

// The type of a JSON Schema node: its enum values joined by "|", an array's
// item type followed by "[]", its type text or the texts of a type list
// joined by "|", else "any".
std::string format_schema_type(records::Value::Ref node);

// The human table of `list`: KEY, NAME, MANUAL, PAUSED, TRIGGERS.
std::string print_workflows(const std::vector<WorkflowEntry>& entries);

// The human block of `get`: key, name, description, triggers, and the
// fields of the manual input.
std::string print_workflow(const WorkflowEntry& entry);

}  // namespace lmr::commands::apps
