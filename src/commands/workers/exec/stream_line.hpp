// One line of the streamed run of a capability, shown as it comes: a log
// line of the worker on standard error, the run's result on standard
// output, or the run's error.
#pragma once

#include <string>
#include <string_view>

#include "output/console.hpp"
#include "output/line_batch.hpp"
#include "output/styled_stderr.hpp"

namespace lmr::commands::workers {

// `line` is one trimmed, non-empty line. A log line goes to standard error
// after its prefix in `prefix_style` ("[worker:err]" for the worker's
// standard error, "[worker]" otherwise); a result goes to standard output as
// indented JSON; an error goes to standard error after a bold red "error:".
// A line that is not a stream line, or a result that cannot be written,
// shows nothing. True for an error line. What is shown is gathered in
// `batch`, whose standard output is the console's.
bool handle_exec_stream_line(output::Console& console, std::string_view line, output::LineBatch& batch,
                             std::string_view prefix_style);

// The same for one line alone, written at once.
bool handle_exec_stream_line(output::Console& console, std::string_view line, output::StyledStderr& err,
                             std::string_view prefix_style);

// The lines of one streamed run as they come: each raw line (without its line
// feed) to line(), made UTF-8 only when it is not already, trimmed and shown
// unless blank; piece_done() once the lines a piece of the body completed
// have been handed over writes what they gathered.
class ExecStreamShower {
public:
    ExecStreamShower(output::Console& console, output::StyledStderr& err, std::string_view prefix_style)
        : console_(console), batch_(err, &console.out), prefix_style_(prefix_style) {}
    void line(std::string_view raw);
    void piece_done() { batch_.flush(); }
    // Whether any line was an error.
    bool failed() const { return failed_; }

private:
    output::Console& console_;
    output::LineBatch batch_;
    std::string_view prefix_style_;
    std::string repaired_;
    bool failed_ = false;
};

}  // namespace lmr::commands::workers
