/*
 * Collects rows of text cells and turns them into one string, which print writes with a single
 * call. For human output, cells are first cleaned and measured, then laid out from the stored
 * views; other modes join the cells with tabs and leave out headers and row styles. Both layouts
 * rely on add_row storing rows and their styles in step. The free functions turn JSON values into
 * cell text, measure a column by that same text, and print a status word.
 */
#include "output/table.hpp"

#include <algorithm>
#include <deque>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "output/console.hpp"
#include "output/json_print.hpp"
#include "output/sanitize.hpp"
#include "output/style.hpp"

namespace lmr::output {

Table::Table(std::vector<std::string> headers) : headers_(std::move(headers)) {}

void Table::add_row(std::vector<std::string> cells, std::string_view style) {
    // Gives the row exactly one cell per header, which render_human needs to index row[c] and to
    // find cells by position.
    cells.resize(headers_.size());
    rows_.push_back(std::move(cells));
    // Pushed for unstyled rows too, so that row_styles_[r] belongs to rows_[r].
    row_styles_.emplace_back(style);
}

// A cell that already reaches `width` is neither cut nor filled; the check also keeps the unsigned
// subtraction from wrapping. "é" in a width of 4 is two bytes but one character, so it gets three
// spaces.
void append_padded(std::string& out, std::string_view cell, std::size_t width) {
    out.append(cell);
    std::size_t chars = utf8_char_count(cell);
    if (chars < width) out.append(width - chars, ' ');
}

std::string Table::render_human() const {
    const std::size_t columns = headers_.size();
    // Cells that hold control characters are cleaned once, into `cleaned`,
    // whose strings stay where they are as it grows, so the views of them
    // stay valid; the others are used in place. Each cell is checked once.
    std::deque<std::string> cleaned;
    // All rows in one flat list: with 3 columns, row 2, column 1 is at 2 * 3 + 1 = 7.
    std::vector<std::string_view> cells;
    cells.reserve(rows_.size() * columns);
    std::vector<std::size_t> widths(columns);
    auto width_of = [this](std::string_view text) { return measure_characters_ ? utf8_char_count(text) : text.size(); };
    for (std::size_t c = 0; c < columns; ++c) widths[c] = width_of(headers_[c]);
    for (const auto& row : rows_) {
        for (std::size_t c = 0; c < columns; ++c) {
            std::string_view cell = row[c];
            if (needs_sanitizing(cell)) cell = cleaned.emplace_back(sanitize_for_terminal(cell));
            cells.push_back(cell);
            // Measured after cleaning, since the cleaned text is what gets printed.
            widths[c] = std::max(widths[c], width_of(cell));
        }
    }
    std::size_t line = 0;
    // An estimate for the reserve: two more per column for the separator, which in the last column
    // covers the line feed. Styles are not counted, so the string may still grow.
    for (auto w : widths) line += w + 2;

    std::string out;
    out.reserve(line * (rows_.size() + 1));
    auto append_line = [&](auto cell_at, std::string_view open) {
        out.append(open);
        for (std::size_t c = 0; c < columns; ++c) {
            if (c + 1 == columns) {
                if (pad_last_) {
                    append_padded(out, cell_at(c), widths[c]);
                } else {
                    out.append(cell_at(c));
                }
            } else {
                append_padded(out, cell_at(c), widths[c]);
                out.append("  ");
            }
        }
        // The reset comes before the line feed, so the style ends with its own row.
        if (!open.empty()) out.append(style::kReset);
        out.push_back('\n');
    };
    append_line([&](std::size_t c) -> std::string_view { return headers_[c]; }, {});
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        append_line([&](std::size_t c) { return cells[r * columns + c]; }, row_styles_[r]);
    }
    return out;
}

std::string Table::render_plain(bool terminal) const {
    std::string out;
    std::size_t total = 0;
    for (const auto& row : rows_) {
        for (const auto& cell : row) total += cell.size() + 1;
    }
    out.reserve(total);
    for (const auto& row : rows_) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c > 0) out.push_back('\t');
            out.append(plain_cell(row[c], terminal));
        }
        out.push_back('\n');
    }
    return out;
}

// Json falls to the plain layout here; only Human is told apart.
std::string Table::render(OutputMode mode, bool terminal) const {
    return mode == OutputMode::Human ? render_human() : render_plain(terminal);
}

Result<void> Table::print(Sink& out, OutputMode mode) const {
    return wrap_output_write_error(out.write(render(mode, out.is_terminal())));
}


std::string json_cell_text(const nlohmann::json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.get_ref<const std::string&>();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    // Numbers, arrays and objects as the program's compact JSON, so a cell
    // reads as the same value does under --json; replacement characters
    // stand in for invalid UTF-8 rather than failing a listing.
    if (auto text = compact_json_value_text(value)) return std::move(*text);
    // Reached when the compact printer gives no text; without the replace handler, dump would
    // throw on invalid UTF-8.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_field_text(const nlohmann::json& record, std::string_view field) {
    if (!record.is_object()) return {};
    auto it = record.find(field);
    if (it == record.end()) return {};
    return json_cell_text(*it);
}

// Uses json_field_text, so strings count without quotes: a header width of 4 and the number 123456
// give 6.
std::size_t measure_column_width(std::span<const nlohmann::json> records, std::string_view field,
                                 std::size_t header_width) {
    std::size_t width = header_width;
    for (const auto& record : records) width = std::max(width, json_field_text(record, field).size());
    return width;
}

Result<void> print_tabrix_status(Sink& out, std::string_view status_word, OutputMode mode) {
    switch (mode) {
        case OutputMode::Human:
            return wrap_output_write_error(out.write("Status  " + std::string(status_word) + "\n"));
        case OutputMode::Plain:
            return wrap_output_write_error(out.write(std::string(status_word) + "\n"));
        case OutputMode::Json:
            break;
    }
    // Json is the mode that leaves the switch; the other two have returned.
    nlohmann::json value = nlohmann::json::object();
    value["status"] = status_word;
    return write_json_value(out, value, "Failed to serialize TABRIX status");
}

}  // namespace lmr::output
