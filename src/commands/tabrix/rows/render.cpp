/*
 * Writes a query reply to the sink in the chosen output mode. JSON hands the record over whole,
 * while the plain and human forms read only its columns and rows; a single row is therefore
 * wrapped as a reply with one row and takes the same path. Cells in the human table are matched to
 * columns by ID, and a failed write is returned to the caller.
 */
#include "commands/tabrix/rows/render.hpp"

#include "commands/tabrix/tables/render.hpp"
#include "output/sanitize.hpp"
#include "output/table.hpp"
#include "records/record.hpp"
#include "records/value_access.hpp"

namespace lmr::commands::tabrix {
namespace {

using output::OutputMode;

Result<void> print_plain(output::Sink& out, const records::QueryResponse& reply) {
    const bool terminal = out.is_terminal();
    // On a terminal, service text is also cleaned of control characters.
    auto field = [terminal](std::string_view text) { return output::plain_cell(text, terminal); };
    // The whole output is gathered before the one write, so a row that cannot be serialised leaves
    // nothing printed, not even the rows before it.
    std::string text;
    for (const auto& c : reply.columns) {
        text += "column\t" + output::for_sink(c.id, terminal) + "\t" + field(c.name) + "\t" + field(c.title) + "\t" +
                field(c.physical_name) + "\t" + std::string(records::wire_name(c.type)) + "\n";
    }
    for (const auto& row : reply.rows) {
        auto cells = records::write_compact(row.cells);
        if (!cells) return fail(CliError::json("Failed to serialize TABRIX row", std::move(cells.error())));
        text += "row\t" + field(row.id) + "\t" + output::for_sink(*cells, terminal) + "\n";
    }
    return wrap_output_write_error(out.write(text));
}

Result<void> print_human(output::Sink& out, const records::QueryResponse& reply) {
    auto columns = tabrix_table({"COLUMN ID", "NAME", "TITLE", "PHYSICAL", "TYPE"});
    for (const auto& c : reply.columns) {
        columns.add_row({c.id, c.name, c.title, c.physical_name, std::string(records::wire_name(c.type))});
    }
    // One return serves both ways out: the error of a failed print, or success when there are no
    // rows and the columns table is all there is to show.
    if (auto printed = columns.print(out, OutputMode::Human); !printed || reply.rows.empty()) return printed;

    std::vector<std::string> headers{"ID"};
    // Titles become headers as they are, only cleaned for the terminal.
    for (const auto& c : reply.columns) headers.push_back(output::sanitize_for_terminal(c.title));
    auto rows = tabrix_table(std::move(headers));
    for (const auto& row : reply.rows) {
        // Slot 0 is the row ID and column i goes to slot i + 1, in line with the headers: three
        // columns make four slots.
        std::vector<std::string> cells(reply.columns.size() + 1);
        cells[0] = row.id;
        // One pass over the row's cells; a column without one stays empty.
        row.cells.for_each([&](std::string_view id, records::Value::Ref cell) {
            // The loop does not stop at the first match, so columns sharing an ID all get the
            // cell; a cell whose ID is in no column is left out.
            for (std::size_t i = 0; i < reply.columns.size(); ++i) {
                if (reply.columns[i].id == id) cells[i + 1] = format_row_cell(cell);
            }
        });
        rows.add_row(std::move(cells));
    }
    if (auto gap = wrap_output_write_error(out.write("\n")); !gap) return gap;
    return rows.print(out, OutputMode::Human);
}

}  // namespace

std::string flatten_cell_text(std::string_view text) { return output::plain_cell(text, false); }

std::string format_row_cell(records::Value::Ref value) { return flatten_cell_text(records::value_cell_text(value)); }

Result<void> print_query_rows(output::Sink& out, const records::QueryResponse& reply, OutputMode mode) {
    switch (mode) {
        case OutputMode::Json:
            return print_record_json(out, reply, "Failed to serialize TABRIX rows");
        case OutputMode::Plain:
            return print_plain(out, reply);
        case OutputMode::Human:
            break;
    }
    return print_human(out, reply);
}

Result<void> print_single_row(output::Sink& out, const records::TabrixRowOutput& found, OutputMode mode) {
    // JSON has to be dealt with first: further down it would be printed in the shape of a query
    // reply rather than of one row.
    if (mode == OutputMode::Json) return print_record_json(out, found, "Failed to serialize TABRIX row");
    records::QueryResponse one;
    one.columns = found.columns;
    one.rows.push_back(found.row);
    return print_query_rows(out, one, mode);
}

}  // namespace lmr::commands::tabrix
