// The writer through which status lines, hints, warnings, error reports and
// command reports reach standard error. With colour its bytes pass as they
// are; without colour escape sequences are removed, except the hyperlinks
// that format_hyperlink made (and registered) for this stream when links are
// wanted there.
#pragma once

#include <string>
#include <string_view>

#include "error/cli_error.hpp"
#include "output/escape_strip.hpp"

namespace lmr::output {

class Sink;
struct Console;

class StyledStderr {
public:
    // `strip`: standard error has no colour. `links_through_strip`: it has
    // none, but hyperlinks are allowed on it.
    StyledStderr(Sink& err, bool strip, bool links_through_strip)
        : err_(err), strip_(strip), links_through_strip_(links_through_strip) {}

    // Writes all of `bytes`; the first failed write ends the call.
    Step<void> write_all(std::string_view bytes);

    // The status lines; a failed write is ignored. Each holds its message
    // on one line with every control in it shown by its code point (see
    // with_visible_controls): whatever a caller puts in (a word the user
    // gave, a service text it forgot to clean) can neither drive the
    // terminal nor split the line. Our own styling is added around it.
    void write_success(std::string_view message);
    void write_warning(std::string_view message);
    // One "hint:" line holding `line` whole.
    void write_hint(std::string_view line);
    // One line of the program's own prose (progress, a plan's header, "No …
    // found"), its controls shown as above, then a line feed.
    Step<void> write_note(std::string_view line);

    bool strips() const { return strip_; }
    bool links_through_strip() const { return links_through_strip_; }

private:
    Step<void> write_stream(std::string_view bytes);
    Step<void> write_with_links(std::string_view bytes);

    Sink& err_;
    bool strip_;
    bool links_through_strip_;
    EscapeStripper stripper_;
    std::string scratch_;
};

// A writer for one message or report on the console's standard error.
StyledStderr open_styled_stderr(Console& console);

// The line shapes, appended to `out` with their styles and the line feed;
// the text goes in as it is: a caller that builds a block of such lines
// cleans each piece where it makes it.
void append_success_line(std::string& out, std::string_view message);
void append_warning_line(std::string& out, std::string_view message);
void append_hint_line(std::string& out, std::string_view line);

}  // namespace lmr::output
