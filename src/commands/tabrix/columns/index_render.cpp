/*
 * Renders index replies either as JSON of the whole record or as tables. JSON leaves each renderer
 * at once, before any label or cell is worked out, so the table code may shorten and combine
 * fields without losing data for scripts. Coverage labels depend on the reply as a whole, which is
 * why it is scanned before the rows are built. The larger context view is gathered in one string
 * and written in a single call.
 */
#include "commands/tabrix/columns/index_render.hpp"

#include <algorithm>
#include <cctype>

#include "commands/tabrix/tables/render.hpp"

namespace lmr::commands::tabrix {
namespace {

using output::OutputMode;
using records::wire_name;

std::string upper(std::string_view text) {
    std::string out(text);
    // std::toupper is undefined for negative values other than EOF, so a plain char that may be
    // signed goes through unsigned char first.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A std::map iterates in key order, so equal counts give equal text: {"a": 2, "b": 1} becomes
// "a=2,b=1". An empty map gives an empty cell.
std::string counts_text(const std::map<std::string, std::uint64_t>& counts) {
    std::string out;
    for (const auto& [key, count] : counts) {
        if (!out.empty()) out.push_back(',');
        out += key + "=" + std::to_string(count);
    }
    return out;
}

}  // namespace

std::string index_coverage_label(const records::ColumnOptimizationIndex& index, bool reply_has_sort_key_index) {
    // The order of the tests decides. The sort key target wins over any access method, and an
    // index that is neither that nor "gin" covers sorting as well only when no other index in the
    // reply does.
    if (index.target == "option_sort_key") return "Sorting";
    if (index.access_method == "gin") return "Membership filters";
    if (reply_has_sort_key_index) return "Equality filters";
    return "Scalar filters and sorting";
}

// The parts are independent, so a title can be followed by a direction, a nulls position, both or
// neither.
std::string format_index_column(const records::TableIndexColumn& column) {
    std::string text = column.title;
    if (column.sort_direction) text += " " + upper(wire_name(*column.sort_direction));
    if (column.nulls_position) text += " NULLS " + upper(wire_name(*column.nulls_position));
    return text;
}

Result<void> render_column_optimization(output::Sink& out, const records::ColumnOptimization& reply, OutputMode mode) {
    if (mode == OutputMode::Json) return print_record_json(out, reply, "Failed to serialize column optimization");
    // Looked up over all indexes first, since the label of one row can depend on an index listed
    // after it.
    bool sort_key = std::ranges::any_of(reply.indexes, [](const auto& i) { return i.target == "option_sort_key"; });
    auto table = tabrix_table({"INDEX ID", "COVERAGE", "STATUS"});
    for (const auto& index : reply.indexes) {
        // An index without an assigned ID still gets its row, with an empty first cell.
        table.add_row({index.id.value_or(""), index_coverage_label(index, sort_key), index.status});
    }
    return table.print(out, mode);
}

Result<void> render_table_optimization_context(output::Sink& out, const records::TableOptimizationContextResponse& reply,
                                               OutputMode mode) {
    if (mode == OutputMode::Json) return print_record_json(out, reply, "Failed to serialize TABRIX optimization context");
    auto columns = tabrix_table({"COLUMN ID", "TITLE", "TYPE", "COMPATIBLE INDEX TYPES"});
    for (const auto& c : reply.columns) {
        std::string types;
        for (auto t : c.compatible_index_types) {
            if (!types.empty()) types.push_back(',');
            types += wire_name(t);
        }
        columns.add_row({c.id, c.title, std::string(wire_name(c.type)), types});
    }
    // Plain output stops at the columns table, so its rows all have one shape; the indexes, usage
    // and totals are for human readers.
    if (mode == OutputMode::Plain) return columns.print(out, mode);

    std::string text = columns.render(mode, out.is_terminal()) + "\n";
    auto indexes = tabrix_table({"ID", "COLUMNS", "TYPE", "STATUS", "PHYSICAL", "ERROR", "UPDATED"});
    for (const auto& index : reply.indexes) {
        std::string cols;
        for (const auto& c : index.columns) {
            if (!cols.empty()) cols += ", ";
            cols += format_index_column(c);
        }
        indexes.add_row({index.id, cols, std::string(wire_name(index.index_type)), index.summary_status,
                         std::string(wire_name(index.physical_state)), index.error_code.value_or(""), index.updated_at});
    }
    text += indexes.render(mode, out.is_terminal());
    // Without usage the heading is left out too, instead of standing over an empty table.
    if (!reply.column_usage.empty()) {
        auto usage = tabrix_table({"COLUMN ID", "FILTERS", "SORTS", "VIEWS"});
        for (const auto& u : reply.column_usage) {
            // Views are shown as a number, not by ID.
            usage.add_row({u.column_id, counts_text(u.filters), counts_text(u.sorts), std::to_string(u.view_ids.size())});
        }
        text += "\nView usage:\n" + usage.render(mode, out.is_terminal());
    }
    // The totals count the reply's own lists, so they appear even when a list is empty, as in "0
    // indexes".
    text += "\n" + std::to_string(reply.indexes.size()) + " indexes, " + std::to_string(reply.columns.size()) + " columns, " +
            std::to_string(reply.views.size()) + " views.\n";
    return wrap_output_write_error(out.write(text));
}

}  // namespace lmr::commands::tabrix
