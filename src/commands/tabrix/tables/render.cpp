/*
 * Prints table listings, schemas and plans as JSON, as tab-separated plain lines or as label
 * blocks with tables for people. JSON is handled first in each printer, straight from the record.
 * The schema and plan printers otherwise collect their whole text in one string and write it once
 * at the end, so a write error has a single place to surface. The listing hands one table to the
 * output code, which prints it in the mode asked for.
 */
#include "commands/tabrix/tables/render.hpp"

#include "output/json_print.hpp"
#include "output/sanitize.hpp"

namespace lmr::commands::tabrix {
namespace {

using output::OutputMode;
using records::wire_name;

// The separator goes before every item but the first, so {"a", "b"} with "," gives "a,b", and an
// empty list gives an empty string.
std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out.append(separator);
        out.append(items[i]);
    }
    return out;
}

// A column without a collection gives empty text rather than being skipped, which keeps the number
// of fields and cells the same in each row.
std::string related_collection(const records::ColumnConfig& config) {
    return config.id.value_or("");
}

Result<void> write(output::Sink& out, std::string_view text) {
    return wrap_output_write_error(out.write(text));
}

// An absent side of a change becomes an empty cell; a present one reads like "high — High".
std::string option_text(const std::optional<records::CreateSelectOption>& option) {
    if (!option) return {};
    return option->name + " \u2014 " + option->title;
}

}  // namespace

// The tables in these printers are all made here, so they share the padded last column.
output::Table tabrix_table(std::vector<std::string> headers) {
    output::Table table(std::move(headers));
    table.pad_last_column();
    return table;
}

// The width includes the gap after the label: "Physical name" has 13 characters and is padded to
// 15, "Current fingerprint" has 19 and is padded to 21. A longer label needs a larger width
// throughout its block. Only the value is sanitised, so labels should be fixed text.
void append_label_line(std::string& out, std::string_view label, std::size_t width, std::string_view value) {
    output::append_padded(out, label, width);
    out.append(output::sanitize_for_terminal(value));
    out.push_back('\n');
}

Result<void> print_table_list(output::Sink& out, const std::vector<records::TableSummary>& tables, OutputMode mode) {
    if (mode == OutputMode::Json) return print_record_json(out, tables, "Failed to serialize TABRIX tables");
    auto table = tabrix_table({"ID", "NAME", "TITLE", "PHYSICAL NAME", "STATUS", "ROWS", "UPDATED"});
    for (const auto& t : tables) {
        // A missing row estimate leaves the cell empty, which keeps "unknown" apart from an
        // estimate of 0.
        table.add_row({t.id, t.name, t.title, t.physical_name, std::string(wire_name(t.status)),
                       t.row_count_estimate ? std::to_string(*t.row_count_estimate) : std::string(), t.updated_at});
    }
    return table.print(out, mode);
}

Result<void> print_table_schema(output::Sink& out, const records::TableSchemaResponse& schema, OutputMode mode) {
    if (mode == OutputMode::Json) return print_record_json(out, schema, "Failed to serialize TABRIX schema");
    const auto& t = schema.table;
    // Plain output has one record per line, and its first field names the kind: table, column,
    // option or unique_constraint. Scripts depend on the order of the fields, so new ones belong
    // at the end.
    if (mode == OutputMode::Plain) {
        const bool terminal = out.is_terminal();
        auto flatten_line_breaks = [terminal](std::string_view text) { return output::plain_cell(text, terminal); };
        std::string text = "table\t" + t.id + "\t" + flatten_line_breaks(t.name) + "\t" + flatten_line_breaks(t.title) + "\t" +
                           flatten_line_breaks(t.physical_name) + "\t" + std::string(wire_name(t.status)) + "\n";
        for (const auto& c : schema.columns) {
            // Nine fields in all. Without a related collection the line ends in a tab, so the
            // ninth field is still there, but empty.
            text += "column\t" + c.id + "\t" + flatten_line_breaks(c.name) + "\t" + flatten_line_breaks(c.title) + "\t" +
                    flatten_line_breaks(c.physical_name) + "\t" + std::string(wire_name(c.type)) + "\t" +
                    std::string(wire_name(c.status)) + "\t" + std::string(wire_name(c.mutability)) + "\t" +
                    related_collection(c.config) + "\n";
            for (const auto& o : c.select_options) {
                // Option lines follow their column and repeat its ID, so each can be matched to
                // the column without tracking the lines before it.
                text += "option\t" + c.id + "\t" + o.id + "\t" + flatten_line_breaks(o.name) + "\t" +
                        flatten_line_breaks(o.title) + "\t" + flatten_line_breaks(o.color) + "\n";
            }
        }
        for (const auto& u : schema.unique_constraints) {
            // The column IDs share one field and are split by commas, because a tab would start a
            // new field.
            text +=
                "unique_constraint\t" + u.id + "\t" + std::string(wire_name(u.status)) + "\t" + join(u.column_ids, ",") + "\n";
        }
        return write(out, text);
    }
    std::string text;
    append_label_line(text, "ID", 15, t.id);
    append_label_line(text, "Name", 15, t.name);
    append_label_line(text, "Title", 15, t.title);
    append_label_line(text, "Physical name", 15, t.physical_name);
    append_label_line(text, "Status", 15, wire_name(t.status));
    text.push_back('\n');
    // Here mutability comes before status and uses its display label; the plain lines put status
    // first and use the wire name.
    auto columns = tabrix_table({"COLUMN ID", "NAME", "TITLE", "PHYSICAL", "TYPE", "MUTABILITY", "STATUS", "RELATED COLLECTION"});
    for (const auto& c : schema.columns) {
        columns.add_row({c.id, c.name, c.title, c.physical_name, std::string(wire_name(c.type)),
                         std::string(records::label(c.mutability)), std::string(wire_name(c.status)),
                         related_collection(c.config)});
    }
    // Rendered to a string rather than printed, so that it joins the label block in the single
    // write below.
    text += columns.render(mode, out.is_terminal());
    // A table without constraints gets no empty second table.
    if (!schema.unique_constraints.empty()) {
        text.push_back('\n');
        auto constraints = tabrix_table({"CONSTRAINT ID", "STATUS", "COLUMN IDS"});
        for (const auto& u : schema.unique_constraints) {
            constraints.add_row({u.id, std::string(wire_name(u.status)), join(u.column_ids, ",")});
        }
        text += constraints.render(mode, out.is_terminal());
    }
    return write(out, text);
}

// Gives "name — title (type, mutability)", with the related collection added inside the
// parentheses when there is one. The parenthesis opened in the first piece is closed at the end,
// so further details go in between.
std::string describe_desired_column(const std::optional<records::DesiredColumn>& column) {
    if (!column) return {};
    std::string text = column->name + " \u2014 " + column->title + " (" + std::string(wire_name(column->type)) + ", " +
                       std::string(records::label(column->mutability));
    if (column->config.id) text += ", related collection: " + *column->config.id;
    text.push_back(')');
    return text;
}

Result<void> print_table_plan(output::Sink& out, const records::TablePlanResponse& plan, OutputMode mode) {
    if (mode == OutputMode::Json) return print_record_json(out, plan, "Failed to serialize TABRIX table plan");
    const char* destructive = plan.destructive ? "true" : "false";
    if (mode == OutputMode::Plain) {
        // Plain output is a single line of action, destructive flag and plan fingerprint; the
        // separate changes appear only in the other modes.
        return write(out, plan.action + "\t" + destructive + "\t" + plan.plan_fingerprint + "\n");
    }
    std::string text;
    append_label_line(text, "Action", 21, plan.action);
    append_label_line(text, "Destructive", 21, destructive);
    append_label_line(text, "Current fingerprint", 21, plan.current_fingerprint);
    append_label_line(text, "Plan fingerprint", 21, plan.plan_fingerprint);
    if (const auto& title = plan.table_title_change) {
        auto table = tabrix_table({"CHANGE", "CURRENT", "DESIRED"});
        table.add_row({title->action, title->current, title->desired});
        text += "\nTable title\n" + table.render(mode, out.is_terminal());
    }
    if (!plan.changes.empty()) {
        auto table = tabrix_table({"CHANGE", "CURRENT", "DESIRED"});
        for (const auto& c : plan.changes) {
            // When a change lacks its current or desired column, that cell stays empty.
            table.add_row({c.action, describe_desired_column(c.current), describe_desired_column(c.desired)});
        }
        text += "\nColumns\n" + table.render(mode, out.is_terminal());
    }
    if (!plan.select_option_changes.empty()) {
        auto table = tabrix_table({"CHANGE", "COLUMN", "CURRENT", "DESIRED"});
        for (const auto& c : plan.select_option_changes) {
            table.add_row({c.action, c.column_name, option_text(c.current), option_text(c.desired)});
        }
        text += "\nSelect options\n" + table.render(mode, out.is_terminal());
    }
    if (!plan.unique_constraint_changes.empty()) {
        auto table = tabrix_table({"CHANGE", "COLUMNS"});
        // The plan joins the constraint's `columns`, whereas the schema printer joins
        // `column_ids`.
        for (const auto& c : plan.unique_constraint_changes) table.add_row({c.action, join(c.columns, ",")});
        text += "\nUnique constraints\n" + table.render(mode, out.is_terminal());
    }
    // The condition has to name each section printed above. If a new section is left out of it, a
    // plan with only that kind of change would show its table and still say "none".
    if (!plan.table_title_change && plan.changes.empty() && plan.select_option_changes.empty() &&
        plan.unique_constraint_changes.empty()) {
        append_label_line(text, "Changes", 21, "none");
    }
    return write(out, text);
}

}  // namespace lmr::commands::tabrix
