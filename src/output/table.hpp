// Results as aligned tables (human output) or tab-separated lines (plain
// output), and the column-width rule they share.
//
// A column is as wide as its widest cell or its header, counted in bytes of
// UTF-8 (or in characters when the table asks for it); cells are filled up
// with spaces counted in characters. Columns are separated by two
// spaces and the last one is written as it comes (no trailing filler), unless
// the table asks for the last column padded like the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "error/cli_error.hpp"
#include "output/mode.hpp"

namespace lmr::output {

class Sink;

class Table {
public:
    explicit Table(std::vector<std::string> headers);

    // A row with one cell per header (missing cells are empty, extra ones
    // are dropped). `style`: an opening sequence written before the row's
    // first cell in human lines, reset after its last (empty: none).
    void add_row(std::vector<std::string> cells, std::string_view style = {});
    std::size_t row_count() const { return rows_.size(); }

    // Human lines fill the last column up to its width as well.
    Table& pad_last_column() {
        pad_last_ = true;
        return *this;
    }

    // Columns are measured in characters rather than bytes, so that a
    // column of non-ASCII text is no wider than its widest cell.
    Table& measure_in_characters() {
        measure_characters_ = true;
        return *this;
    }

    // Human: the header line and the aligned rows, service text cleaned of
    // control characters. Plain: the cells joined by tabs, no header, each
    // cell made one by plain_cell (`terminal`: the output is shown on one).
    std::string render(OutputMode mode, bool terminal) const;

    // render() written in one piece; a failed write is CliError::Io
    // "Failed to write output".
    Result<void> print(Sink& out, OutputMode mode) const;

private:
    std::string render_human() const;
    std::string render_plain(bool terminal) const;

    std::vector<std::string> headers_;
    std::vector<std::vector<std::string>> rows_;
    std::vector<std::string> row_styles_;
    bool pad_last_ = false;
    bool measure_characters_ = false;
};

// Writes `cell` filled up to `width` characters.
void append_padded(std::string& out, std::string_view cell, std::size_t width);

// The cell text of `field` in an untyped record of the files list: empty when
// missing or null, "true"/"false", a number in decimal, a string as it is,
// an array or object as compact JSON.
std::string json_field_text(const nlohmann::json& record, std::string_view field);

// The width of a files-list column: the header's width, or the longest cell
// text of `field` in bytes when that is longer.
std::size_t measure_column_width(std::span<const nlohmann::json> records, std::string_view field,
                                 std::size_t header_width);

// The width of the EXIT CODE column of the runs list: at least 9; a code
// counts its decimal length (with the sign), a missing one the 1 of "-".
// `runs` is any range of records with an optional integer `exit_code`.
template <class Runs>
std::size_t measure_number_column_width(const Runs& runs) {
    std::size_t width = std::string_view("EXIT CODE").size();
    for (const auto& run : runs) {
        std::size_t len = run.exit_code ? std::to_string(*run.exit_code).size() : 1;
        if (len > width) width = len;
    }
    return width;
}

// `tabrix status`: "Status  <word>" (human), "<word>" (plain) or
// {"status": "<word>"} (JSON), each with a line feed. `status_word` is the
// store status's wire word ("not_provisioned", "provisioning", "ready",
// "failed"), which is also its display text.
Result<void> print_tabrix_status(Sink& out, std::string_view status_word, OutputMode mode);

}  // namespace lmr::output
