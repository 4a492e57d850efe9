// The pieces every dashboard view is built from: the titled frame, the
// key-hint bar, a centred message, separators, field lines and the filter
// input.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tui/app/state.hpp"
#include "tui/toolkit/widgets.hpp"

namespace lmr::tui {

using HintPairs = std::vector<std::pair<std::string, std::string>>;

// What a reply's text may put in a cell `columns` wide: its start as far as
// the cell shows it (fit_prefix), so that copying, casing, padding or
// measuring it costs the cell, not the text. Every text from the service goes
// through here before a frame copies it.
std::string cell_text(std::string_view text, std::size_t columns);


// A time stamp from the service formatted for a cell `columns` wide, read
// no further than the cell shows.
std::string timestamp_cell(std::string_view timestamp, std::size_t columns);

// "Workers", then the key of each capability detail and the run ID of each
// run-log screen, joined by " › ", each cut to the `columns` a title shows.
std::string breadcrumb_title(const TuiApp& app, std::size_t columns);

Block titled_block(std::string_view title, std::optional<Line> footer = std::nullopt);

void draw_centered_message(Buffer& buf, Rect area, std::string_view title, std::vector<Line> lines,
                           std::optional<Line> footer = std::nullopt);

Line help_bar_line(const HintPairs& pairs);
Line separator_line(std::size_t indent, std::size_t width);
Line field_line(std::string_view label, std::string value);
void draw_filter_line(Buffer& buf, std::string_view filter, Rect area);

// A box for the panes and overlays: rounded, bold title, the given border colour.
Block box(std::optional<std::string> title, Style border);

// Subtraction that stops at 0.
inline std::uint16_t sub(std::uint16_t a, std::uint16_t b) { return a > b ? static_cast<std::uint16_t>(a - b) : 0; }

// `text` padded with spaces to `width` characters. Only the first `width`
// characters are counted, but the whole text is copied: cut it first.
std::string pad_right(std::string_view text, std::size_t width);
std::string pad_left(std::string_view text, std::size_t width);

// The ten frames of the loading spinner, one per tick.
std::string_view spinner_frame(std::uint64_t ticks);

}  // namespace lmr::tui
