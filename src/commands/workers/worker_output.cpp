/*
 * Formats values for the `workers` handlers and writes them to standard output. Both printers
 * build their text in memory and write it in one call, turning a write failure into the command's
 * error. Values are cleaned one by one as they are appended, before the separators and newlines go
 * in.
 */
#include "commands/workers/worker_output.hpp"

#include "output/sanitize.hpp"
#include "output/table.hpp"

namespace lmr::commands::workers {

std::string updated_by_text(const records::Worker& worker) {
    if (!worker.updated_by_name || worker.updated_by_name->empty()) return "-";
    return *worker.updated_by_name;
}

Result<void> print_plain_line(output::Console& console, const std::vector<std::string>& fields) {
    bool terminal = console.out.is_terminal();
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Fields "a" and "b" give "a", a tab, "b" and a newline; an empty list gives a bare
        // newline.
        if (i) line += '\t';
        line += output::plain_cell(fields[i], terminal);
    }
    line += '\n';
    return wrap_output_write_error(console.out.write(line));
}

Result<void> print_labelled_lines(output::Console& console,
                                  const std::vector<std::pair<std::string_view, std::string>>& lines, std::size_t width) {
    std::string out;
    for (const auto& [label, value] : lines) {
        output::append_padded(out, label, width);
        out += output::sanitize_for_terminal(value);
        out += '\n';
    }
    return wrap_output_write_error(console.out.write(out));
}

}  // namespace lmr::commands::workers
