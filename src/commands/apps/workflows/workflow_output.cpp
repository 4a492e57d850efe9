/*
 * Turns the worker's capabilities into workflow entries and renders them as the list table or the
 * detail block. The detail block reads the manual input schema as loose JSON: manual_input_table
 * walks its properties and format_schema_type names each type, and members that are missing or of
 * the wrong kind fall back to defaults instead of failing. An empty string from manual_input_table
 * is the signal that the schema has no fields to show.
 */
#include "commands/apps/workflows/workflow_output.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "output/sanitize.hpp"
#include "output/table.hpp"
#include "records/value_access.hpp"

namespace lmr::commands::apps {

namespace {

// The separator goes only between texts, so an empty list gives an empty string and a single text
// stands alone.
std::string join(const std::vector<std::string>& texts, std::string_view separator) {
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) joined.append(separator);
        joined.append(texts[i]);
    }
    return joined;
}

// A JSON text as it is, any other value as compact JSON.
std::string render_json_value(records::Value::Ref value) {
    // Strings lose their JSON quotes, so the enum ["a", 1] reads a|1 rather than "a"|1.
    if (records::is_string(value)) return std::string(value.string());
    return records::compact_value_text(value).value_or(std::string());
}

std::string yes_no(bool value) { return value ? "yes" : "no"; }

// Every line of `text` without its trailing white space.
std::string trim_line_ends(const std::string& text) {
    std::string trimmed;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack a line feed, and none is added: "a  \nb " becomes "a\nb".
        std::size_t stop = end == std::string::npos ? text.size() : end;
        std::string_view line(text.data() + start, stop - start);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        trimmed.append(line);
        if (end == std::string::npos) break;
        trimmed.push_back('\n');
        start = end + 1;
    }
    return trimmed;
}

// Thirteen columns leave one blank after "Manual input", the longest label at 12 characters; a
// longer label needs a wider column. The value is sanitized here, so callers pass it raw.
void append_label(std::string& out, std::string_view label, std::string_view value) {
    output::append_padded(out, label, 13);
    out.append(output::sanitize_for_terminal(value));
    out.push_back('\n');
}

// The fields of a manual input schema, in byte order of their names.
std::string manual_input_table(records::Value::Ref schema) {
    output::Table table({"FIELD", "TYPE", "REQUIRED", "DESCRIPTION"});
    auto properties = records::find(schema, "properties");
    // A schema without usable properties yields an empty string instead of a bare header, which
    // print_workflow shows as "none".
    if (!properties || !records::is_object(*properties) || properties->size() == 0) return {};
    std::vector<std::string_view> required;
    // If `required` is missing or not an array, the list stays empty and every field shows "no".
    // Entries that are not strings are skipped.
    if (auto listed = records::find(schema, "required"); listed && records::is_array(*listed)) {
        listed->for_each_element([&](records::Value::Ref name) {
            if (records::is_string(name)) required.push_back(name.string());
        });
    }
    properties->for_each_member([&](std::string_view name, records::Value::Ref property) {
        std::string description(records::string_member(property, "description").value_or(""));
        bool is_required = std::ranges::find(required, name) != required.end();
        table.add_row({std::string(name), format_schema_type(property), yes_no(is_required), std::move(description)});
    });
    // The description column may be empty, so blanks left at the line ends are cut.
    return trim_line_ends(table.render(output::OutputMode::Human, true));
}

}  // namespace

// Takes the list by value so that the key and the workflow data can be moved out of each
// capability instead of copied.
std::vector<WorkflowEntry> workflow_entries(std::vector<records::Capability> capabilities) {
    std::vector<WorkflowEntry> entries;
    for (auto& capability : capabilities) {
        if (!capability.workflow_data) continue;
        entries.push_back({std::move(capability.key), std::move(*capability.workflow_data)});
    }
    return entries;
}

// An enum wins over `type`, as its values say more. Arrays recurse through `items`: an array of
// arrays of strings gives "string[][]", and one without `items` gives "any[]".
std::string format_schema_type(records::Value::Ref node) {
    // JSON Schema also allows plain true or false as a schema; such nodes end here.
    if (!records::is_object(node)) return "any";
    if (auto values = records::find(node, "enum"); values && records::is_array(*values)) {
        std::vector<std::string> texts;
        values->for_each_element([&](records::Value::Ref value) { texts.push_back(render_json_value(value)); });
        return join(texts, "|");
    }
    auto type = records::find(node, "type");
    if (type && records::is_string(*type)) {
        std::string name(type->string());
        if (name != "array") return name;
        auto items = records::find(node, "items");
        return (items ? format_schema_type(*items) : std::string("any")) + "[]";
    }
    if (type && records::is_array(*type)) {
        std::vector<std::string> texts;
        type->for_each_element([&](records::Value::Ref element) {
            if (records::is_string(element)) texts.emplace_back(element.string());
        });
        // ["string", "null"] gives "string|null". An "array" inside such a list stays that word,
        // as `items` is read only for a single type text.
        return join(texts, "|");
    }
    return "any";
}

std::string print_workflows(const std::vector<WorkflowEntry>& entries) {
    output::Table table({"KEY", "NAME", "MANUAL", "PAUSED", "TRIGGERS"});
    for (const auto& entry : entries) {
        table.add_row({entry.key, entry.summary.name, yes_no(entry.manual()), yes_no(entry.paused()),
                       join(entry.summary.trigger_types, ", ")});
    }
    return table.render(output::OutputMode::Human, true);
}

std::string print_workflow(const WorkflowEntry& entry) {
    std::string out;
    append_label(out, "Key", entry.key);
    append_label(out, "Name", entry.summary.name);
    // An empty description gets a dash, so the line does not look cut off.
    append_label(out, "Description", entry.summary.description.empty() ? "-" : entry.summary.description);
    append_label(out, "Triggers", join(entry.summary.trigger_types, ", "));
    // Three cases are kept apart: no schema means the workflow cannot be started by hand, a schema
    // without fields means it can but lists no input, and otherwise the table follows.
    if (!entry.summary.manual_input_schema) {
        append_label(out, "Manual input", "not manually triggerable");
        return out;
    }
    std::string fields = manual_input_table(entry.summary.manual_input_schema->root());
    if (fields.empty()) {
        append_label(out, "Manual input", "none");
        return out;
    }
    out.append("\nMANUAL INPUT\n");
    out.append(fields);
    return out;
}

}  // namespace lmr::commands::apps
