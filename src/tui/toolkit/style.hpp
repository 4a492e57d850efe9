// Colours and text attributes of one terminal cell, and the styled text the
// widgets draw.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lmr::tui {

// The terminal's named colours; `Reset` is the terminal's default.
enum class Color : std::uint8_t { Reset, Black, Red, Green, Yellow, Blue, Magenta, Cyan, Gray, DarkGray, White };

enum Modifier : std::uint8_t {
    kNoModifier = 0,
    kBold = 1,
    kDim = 2,
    kReversed = 4,
};

// What a cell looks like.
struct CellStyle {
    Color fg = Color::Reset;
    Color bg = Color::Reset;
    std::uint8_t modifiers = kNoModifier;
    bool operator==(const CellStyle&) const = default;
};

// A change to a cell's look: the colours it sets and the modifiers it adds.
struct Style {
    std::optional<Color> fg;
    std::optional<Color> bg;
    std::uint8_t add = kNoModifier;

    Style& with_fg(Color c) { fg = c; return *this; }
    Style& with_bg(Color c) { bg = c; return *this; }
    Style& bold() { add |= kBold; return *this; }
    Style& dim() { add |= kDim; return *this; }

    // `other` laid over this one.
    Style patched(const Style& other) const;
    void apply_to(CellStyle& cell) const;
};

inline Style fg(Color c) { return Style{}.with_fg(c); }
inline Style bold() { return Style{}.bold(); }
inline Style dim() { return Style{}.dim(); }
inline Style bold_fg(Color c) { return Style{}.with_fg(c).bold(); }

enum class Alignment : std::uint8_t { Left, Center, Right };

struct Span {
    std::string content;
    Style style;
};

// One line of styled text. The line's own style lies under its spans'.
struct Line {
    std::vector<Span> spans;
    Style style;
    Alignment alignment = Alignment::Left;

    Line() = default;
    Line(std::string text, Style s = {}) { spans.push_back(Span{std::move(text), s}); }
    explicit Line(std::vector<Span> s) : spans(std::move(s)) {}

    Line& push(std::string text, Style s = {}) {
        spans.push_back(Span{std::move(text), s});
        return *this;
    }
    Line& centered() { alignment = Alignment::Center; return *this; }
    Line& styled(Style s) { style = s; return *this; }
    // Terminal cells the line takes.
    std::size_t width() const;
    // The same when it is at most `columns`, else some count above
    // `columns`; reads no more of the line than `columns` cells show.
    std::size_t width_within(std::size_t columns) const;
    std::string text() const;
};

}  // namespace lmr::tui
