// The lines a run's log is drawn in at one width: each a range of the text,
// never a copy of it. They are found once per text and width, and only as
// far as the view can reach: the scroll stops at a fixed count, so a line
// past it and a screen's height can never be drawn, and a log of millions of
// lines costs what its first screens do. When a reload changes only the end
// of a log (a line appended, the last one growing), only the lines from the
// first one it touched are found again, and none where that lies beyond.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace lmr::tui {

// The log text split into lines at line feeds (a carriage return before a
// line feed dropped, no extra line after a final line feed, empty lines
// kept), each line longer than `width` bytes (when it is not 0) cut into
// pieces of at most `width` bytes, every cut on a character boundary and
// every piece holding at least one whole character.
std::vector<std::string_view> split_log_lines(std::string_view text, std::uint16_t width);

class LogLines {
public:
    // Brings the lines up to `text`, the `version`th text of its screen, at
    // `width`, finding the first `reach` of them at most (more when a later
    // call reaches further). `kept` is how many first bytes it shares with
    // the text of the version before: the lines that end inside them are
    // kept as they were.
    void update(std::string_view text, std::uint64_t version, std::size_t kept, std::uint16_t width, std::size_t reach);

    // How many lines were found: all of the text's, or `reach`.
    std::size_t size() const { return lines_.size(); }
    // Line `i` of the text they were last brought up to.
    std::string_view line(std::string_view text, std::size_t i) const { return text.substr(lines_[i].offset, lines_[i].length); }

private:
    struct Range {
        std::size_t offset = 0;
        std::size_t length = 0;
    };
    // Appends the lines of `text` from `from`, which starts a line or a
    // piece of one, until there are `reach`.
    void split_from(std::string_view text, std::size_t from, std::uint16_t width, std::size_t reach);

    std::vector<Range> lines_;
    // Where the first line not found yet begins: the text's size once every
    // line is found.
    std::size_t next_ = 0;
    std::optional<std::uint64_t> version_;
    std::uint16_t width_ = 0;
};

}  // namespace lmr::tui
