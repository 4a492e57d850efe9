// One line of the streamed run of a capability, shown as it comes: a log
// line of the worker on standard error, the run's result on standard
// output, or the run's error.
#pragma once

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

}  // namespace lmr::commands::workers
