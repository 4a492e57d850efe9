// Tables, schemas and plans on standard output, in the three output modes.
// Human and plain output go through output::Table with the last column
// padded and plain cells kept on one line; JSON prints the reply's record.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/cli_error.hpp"
#include "output/console.hpp"
#include "output/json_print.hpp"
#include "output/mode.hpp"
#include "output/table.hpp"
#include "records/tabrix.hpp"

namespace lmr::commands::tabrix {

// An empty table of the Tabrix layout with these headers.
output::Table tabrix_table(std::vector<std::string> headers);

// `label` filled with spaces to `width` characters, then the value (service
// text, cleaned for the terminal) and a line feed.
void append_label_line(std::string& out, std::string_view label, std::size_t width, std::string_view value);

// One record as pretty JSON and a line feed; `failure` names a record that
// cannot be written.
template <class T>
Result<void> print_record_json(output::Sink& out, const T& record, std::string_view failure) {
    return output::stream_json(out, output::JsonWriter::Style::Indented, failure,
                               [&](output::JsonWriter& w) { records::write(w, record); });
}

Result<void> print_table_list(output::Sink& out, const std::vector<records::TableSummary>& tables, output::OutputMode mode);
Result<void> print_table_schema(output::Sink& out, const records::TableSchemaResponse& schema, output::OutputMode mode);
Result<void> print_table_plan(output::Sink& out, const records::TablePlanResponse& plan, output::OutputMode mode);

// "<name> — <title> (<type>, <read-only|read-write>[, related collection:
// <id>])", or the empty text.
std::string describe_desired_column(const std::optional<records::DesiredColumn>& column);

}  // namespace lmr::commands::tabrix
