/*
 * Builds the small strings, lines and blocks that the views put together, and draws a centred
 * message and a filter line straight into the buffer. Text that may be long is cut by columns with
 * fit_prefix before it is formatted or joined, while the padding functions copy all they are
 * given. draw_centered_message frames itself with titled_block, and field_line aligns its label
 * through pad_right. Nothing here keeps state between frames.
 */
#include "tui/ui/pieces.hpp"

#include "output/time_text.hpp"
#include "tui/toolkit/glyphs.hpp"

namespace lmr::tui {

std::string cell_text(std::string_view text, std::size_t columns) { return std::string(fit_prefix(text, columns)); }

std::string timestamp_cell(std::string_view timestamp, std::size_t columns) {
    std::string_view cut = fit_prefix(timestamp, columns);
    if (cut.size() == timestamp.size()) return output::format_iso_timestamp(timestamp);
    // The "Z"s the format drops from the end lie past the cut: a digit after
    // the cut keeps its own last "Z" from being dropped, and is taken off
    // again unless the format ended the text at a "." before it.
    std::string text = output::format_iso_timestamp(std::string(cut) + "0");
    if (cut.find('.') == std::string_view::npos) text.pop_back();
    return text;
}

std::string breadcrumb_title(const TuiApp& app, std::size_t columns) {
    std::string title;
    for (const auto& screen : app.screens) {
        if (!title.empty()) title += " \u203A ";
        if (std::holds_alternative<WorkersScreen>(screen)) {
            title += "Workers";
        } else if (const auto* cap = std::get_if<CapabilityDetailScreen>(&screen)) {
            // Each part is cut to the full width by itself, so the joined title can still be wider
            // than `columns`.
            title += fit_prefix(cap->capability_key, columns);
        } else {
            // std::get throws for any other kind of screen, so a new kind needs its own branch
            // before this one.
            title += fit_prefix(std::get<RunLogsScreen>(screen).run->run_id, columns);
        }
    }
    return title;
}

Block titled_block(std::string_view title, std::optional<Line> footer) {
    Block block;
    block.title = Line(" " + std::string(title) + " ", bold());
    block.footer = std::move(footer);
    return block;
}

Block box(std::optional<std::string> title, Style border) {
    Block block;
    if (title) block.title = Line(std::move(*title), bold());
    block.border_style = border;
    return block;
}

void draw_centered_message(Buffer& buf, Rect area, std::string_view title, std::vector<Line> lines, std::optional<Line> footer) {
    Block block = titled_block(title, std::move(footer));
    block.render(buf, area);
    Rect inner = Block::inner(area);
    // Clamped before the narrowing: 65536 lines would otherwise wrap to 0.
    const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(lines.size(), 65535));
    Rect message{static_cast<std::uint16_t>(inner.x + 2), inner.y, sub(inner.width, 4), std::min(n, inner.height)};
    // With 3 lines in 10 rows the message starts (10 - 3) / 2 = 3 rows down. With more lines than
    // rows it stays at the top and is cut to the inner height.
    if (n <= inner.height) message.y = static_cast<std::uint16_t>(inner.y + (inner.height - n) / 2);
    for (auto& line : lines) line.alignment = Alignment::Center;
    Paragraph{std::move(lines), true, 0}.render(buf, message);
}

Line help_bar_line(const HintPairs& pairs) {
    Line line;
    line.push(" ");
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i > 0) line.push(" \u00B7 ", dim());
        line.push(pairs[i].first, Style{}.bold().dim());
        line.push(" " + pairs[i].second, dim());
    }
    line.push(" ");
    return line;
}

Line separator_line(std::size_t indent, std::size_t width) {
    std::string text(indent, ' ');
    // The bar character takes three bytes in UTF-8, so it is appended as a string rather than
    // repeated as a char.
    for (std::size_t i = 0; i < width; ++i) text += "\u2500";
    return Line(std::move(text), dim());
}

Line field_line(std::string_view label, std::string value) {
    Line line;
    // Two spaces and 15 characters put the value at column 17. A longer label is not cut and
    // pushes its value to the right.
    line.push("  " + pad_right(label, 15), fg(Color::Cyan));
    line.push(std::move(value));
    return line;
}

void draw_filter_line(Buffer& buf, std::string_view filter, Rect area) {
    buf.clear(area);
    Line line;
    line.push("/ ", bold_fg(Color::Cyan));
    line.push(std::string(filter));
    line.push("\u2588", fg(Color::Cyan));
    Paragraph{{line}}.render(buf, area);
}

namespace {

// The characters of `text` counted as far as `most`: padding needs no more.
std::size_t chars_up_to(std::string_view text, std::size_t most) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size() && n < most; ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so the two bytes C3 A9
        // count as one character. This counts code points, not columns.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++n;
    }
    return n;
}

}  // namespace

std::string pad_right(std::string_view text, std::size_t width) {
    std::string out(text);
    std::size_t n = chars_up_to(text, width);
    if (n < width) out.append(width - n, ' ');
    return out;
}

std::string pad_left(std::string_view text, std::size_t width) {
    std::size_t n = chars_up_to(text, width);
    std::string out = n < width ? std::string(width - n, ' ') : std::string();
    out += text;
    return out;
}

std::string_view spinner_frame(std::uint64_t ticks) {
    static constexpr std::string_view kFrames[] = {"\u280B", "\u2819", "\u2839", "\u2838", "\u283C",
                                                   "\u2834", "\u2826", "\u2827", "\u2807", "\u280F"};
    // The divisor must match the number of frames. Tick 10 shows the first frame again.
    return kFrames[ticks % 10];
}

}  // namespace lmr::tui
