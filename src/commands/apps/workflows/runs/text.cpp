/*
 * Turns workflow runs and their attempts into the text the runs subcommands print, and checks and
 * words some of their replies. Lists first become rows of five cells, which go either to an
 * aligned table for people or to tab-separated lines for scripts. A single run is rendered as
 * labelled lines or as one plain line, and both draw on the same summary of a pending input
 * request. Human rendering cleans service text before it measures or joins it. The functions keep
 * no state and write nothing themselves; callers pass the result to the console.
 */
#include "commands/apps/workflows/runs/text.hpp"

#include <algorithm>
#include <array>

#include "base/utf8.hpp"
#include "output/sanitize.hpp"
#include "output/style.hpp"
#include "output/table.hpp"
#include "output/visible_controls.hpp"
#include "records/value_access.hpp"

namespace lmr::commands::apps {

namespace {

// The longest label, Attempt run ID, has 14 characters, which leaves two spaces before the value.
// A new label should stay shorter than 16 to keep a gap.
constexpr std::size_t kLabelWidth = 16;

using Row = std::array<std::string, 5>;

// Absent values become a dash, so a column or field keeps its place. A value that is present but
// empty stays empty.
std::string or_dash(const std::optional<std::string>& text) { return text ? *text : "-"; }

// The header and the rows, each cell cleaned first so that the widths are
// those of what is shown.
std::string render_five_columns(const Row& headers, std::vector<Row> rows) {
    // Only the first three columns are measured and padded. Widths start from the headers and grow
    // to the longest cell, counted in characters and not bytes: with run IDs of 10 characters, the
    // header RUN ID (6) gets 4 spaces of padding and then the gap of two.
    std::array<std::size_t, 3> widths{};
    for (std::size_t c = 0; c < widths.size(); ++c) widths[c] = utf8_char_count(headers[c]);
    for (Row& row : rows) {
        // Must come before the measuring below, since cleaning can change a cell's length. The
        // rows were taken by value, so the caller's data is untouched.
        for (std::string& cell : row) cell = output::sanitize_for_terminal(cell);
        for (std::size_t c = 0; c < widths.size(); ++c) widths[c] = std::max(widths[c], utf8_char_count(row[c]));
    }
    auto line = [&](const Row& row) {
        std::string out;
        for (std::size_t c = 0; c < widths.size(); ++c) {
            output::append_padded(out, row[c], widths[c]);
            out += "  ";
        }
        // The last two cells are joined without padding, which avoids trailing spaces at the end
        // of the line.
        out += row[3] + "  " + row[4] + "\n";
        return out;
    };
    std::string text = line(headers);
    for (const Row& row : rows) text += line(row);
    return text;
}

// The cell order must match the headers in print_workflow_runs, and it is also the field order of
// the plain output. A run that has not ended gets a dash in the last cell.
std::vector<Row> run_rows(const std::vector<records::WorkflowRun>& runs) {
    std::vector<Row> rows;
    rows.reserve(runs.size());
    for (const auto& run : runs)
        rows.push_back({run.run_id, run.workflow_key, run.status, run.started_at, or_dash(run.ended_at)});
    return rows;
}

// Same shape as run_rows, so that both lists share the table and plain renderers; here the attempt
// number takes the first column.
std::vector<Row> attempt_rows(const std::vector<records::WorkflowRunAttempt>& attempts) {
    std::vector<Row> rows;
    rows.reserve(attempts.size());
    for (const auto& attempt : attempts) {
        rows.push_back({std::to_string(attempt.attempt_number), attempt.attempt_run_id, attempt.status,
                        attempt.started_at, or_dash(attempt.ended_at)});
    }
    return rows;
}

// Fields joined by tabs, one line per row, by the plain-output rule.
template <std::size_t N>
std::string plain_lines(const std::vector<std::array<std::string, N>>& rows, bool terminal) {
    // N fixes the number of columns at compile time, so a row with a different number of fields
    // does not compile. It is 5 for the lists and 11 for a single run.
    output::Table table{std::vector<std::string>(N)};
    for (const auto& row : rows) table.add_row(std::vector<std::string>(row.begin(), row.end()));
    return table.render(output::OutputMode::Plain, terminal);
}

// Copies the text out, so the result stays valid after the JSON value it was read from is gone.
std::optional<std::string> text_member(records::Value::Ref object, std::string_view key) {
    auto text = records::string_member(object, key);
    if (!text) return std::nullopt;
    return std::string(*text);
}

void append_labelled(std::string& out, std::string_view label, std::string_view value) {
    output::append_padded(out, label, kLabelWidth);
    out += value;
    out += '\n';
}

// With the name approve and the step s1 this gives approve (step s1); with the step alone, step
// s1; with the name alone, approve. When both are absent it says pending, so the line is not left
// blank.
std::string input_request_line(const InputRequestSummary& summary) {
    if (summary.name && summary.step_key) return *summary.name + " (step " + *summary.step_key + ")";
    if (summary.step_key) return "step " + *summary.step_key;
    if (summary.name) return *summary.name;
    return "pending";
}

}  // namespace

std::string print_workflow_runs(const std::vector<records::WorkflowRun>& runs) {
    return render_five_columns({"RUN ID", "WORKFLOW", "STATUS", "STARTED AT", "ENDED AT"}, run_rows(runs));
}

std::string print_run_attempts(const std::vector<records::WorkflowRunAttempt>& attempts) {
    return render_five_columns({"ATTEMPT", "ATTEMPT RUN ID", "STATUS", "STARTED AT", "ENDED AT"},
                               attempt_rows(attempts));
}

std::string plain_workflow_runs(const std::vector<records::WorkflowRun>& runs, bool terminal) {
    return plain_lines(run_rows(runs), terminal);
}

std::string plain_run_attempts(const std::vector<records::WorkflowRunAttempt>& attempts, bool terminal) {
    return plain_lines(attempt_rows(attempts), terminal);
}

// Falls back to the latest attempt when the reply names none. The result refers into run and must
// not outlive it.
const std::string& shown_attempt_run_id(const records::WorkflowRun& run) {
    return run.attempt_run_id ? *run.attempt_run_id : run.latest_attempt_run_id;
}

// Every field of the summary is optional. A value that is not a JSON object gives an empty summary
// instead of an error, so the rest of the run can still be shown.
InputRequestSummary summarize_input_request(const records::Value& value, std::string_view base_url) {
    InputRequestSummary summary;
    auto request = value.root();
    if (!records::is_object(request)) return summary;
    summary.name = text_member(request, "name");
    summary.step_key = text_member(request, "stepKey");
    // A page ID wins over a block ID; with neither, there is no answer link.
    auto target = text_member(request, "requestPageId");
    if (!target) target = text_member(request, "databaseBlockId");
    if (target) {
        // The link uses the ID without its dashes: 12ab-34cd becomes the base URL, a slash and
        // 12ab34cd. The slash is added here, so the base URL should not end in one.
        std::erase(*target, '-');
        summary.answer_link = std::string(base_url) + "/" + *target;
    }
    summary.expiry = text_member(request, "expiresAt");
    return summary;
}

std::string render_workflow_run(const records::WorkflowRun& run, std::string_view base_url,
                                const output::Console& console) {
    auto clean = [](std::string_view text) { return output::sanitize_for_terminal(text); };
    std::string out;
    append_labelled(out, "Run ID", clean(run.run_id));
    append_labelled(out, "Workflow", clean(run.workflow_key));
    append_labelled(out, "Status", clean(run.status));
    append_labelled(out, "Started at", clean(run.started_at));
    append_labelled(out, "Ended at", clean(or_dash(run.ended_at)));
    append_labelled(out, "Attempt", std::to_string(run.attempt_number));
    append_labelled(out, "Attempt run ID", clean(shown_attempt_run_id(run)));
    // These lines appear only for a run that carries an input request, so human output varies in
    // length, unlike the plain line.
    if (run.workflow_input_request) {
        InputRequestSummary summary = summarize_input_request(*run.workflow_input_request, base_url);
        append_labelled(out, "Input request", clean(input_request_line(summary)));
        if (summary.answer_link) {
            // The link is cleaned before it is formatted: cleaning afterwards would also strip any
            // control characters the formatter adds.
            append_labelled(out, "Answer at", output::format_hyperlink(console, clean(*summary.answer_link), false));
        }
        append_labelled(out, "Expires at", clean(or_dash(summary.expiry)));
    }
    return out;
}

std::string render_workflow_run_plain(const records::WorkflowRun& run, std::string_view base_url, bool terminal) {
    // Stays empty without an input request, so the last four fields become dashes and the line has
    // 11 fields either way.
    InputRequestSummary summary;
    if (run.workflow_input_request) summary = summarize_input_request(*run.workflow_input_request, base_url);
    // Scripts read these by position, so a change of order breaks them.
    std::array<std::string, 11> fields = {
        run.run_id,
        run.workflow_key,
        run.status,
        run.started_at,
        or_dash(run.ended_at),
        std::to_string(run.attempt_number),
        shown_attempt_run_id(run),
        or_dash(summary.name),
        or_dash(summary.step_key),
        or_dash(summary.answer_link),
        or_dash(summary.expiry),
    };
    std::string line = plain_lines(std::vector{std::move(fields)}, terminal);
    // Removes the line feed that ends the single row, because the caller adds its own. One row is
    // passed above, so there is a line to trim.
    line.pop_back();
    return line;
}

// Guards against a reply that ignores the requested attempt. Without a request anything passes;
// with a2 requested, only a returned a2 does, and an absent ID counts as a mismatch.
Result<void> check_returned_attempt(const std::optional<std::string>& requested,
                                    const std::optional<std::string>& returned) {
    if (!requested || (returned && *returned == *requested)) return {};
    return fail(CliError::api("The server did not return attempt " + output::in_backticks(*requested) + ".",
                              "This Lumora environment may not support `--attempt` yet. "
                              "Retry without it to read the "
                              "latest attempt."));
}

// Has three outcomes: cancelled by this request, already cancelled before it, or finished some
// other way, such as already finished with status success. The status is looked at only when
// already_finished is set.
std::string describe_cancel_outcome(const records::CancelWorkflowRunResponse& reply) {
    std::string run_id = output::sanitize_for_terminal(reply.run.run_id);
    if (!reply.already_finished) return "Cancelled workflow run " + run_id;
    if (reply.run.status == "cancelled") return "Workflow run " + run_id + " was already cancelled";
    return "Workflow run " + run_id + " already finished with status " +
           output::sanitize_for_terminal(reply.run.status);
}

}  // namespace lmr::commands::apps
