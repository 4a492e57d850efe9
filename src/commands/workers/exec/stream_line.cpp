/*
 * Turns lines of a worker run's event stream into text gathered in a batch, with logs and errors
 * on its error side and results on its output side. handle_exec_stream_line tries a quick in-place
 * read for log lines, then a full parse whose variant LineShower visits; both paths end in the
 * same log(). ExecStreamShower::line feeds it repaired, trimmed lines that share one batch, while
 * the overload taking a StyledStderr makes a batch for a single line and flushes it. The bool
 * handed back marks an error event, so a line that cannot be parsed gives false.
 */
#include "commands/workers/exec/stream_line.hpp"

#include "base/utf8.hpp"
#include "output/json_print.hpp"
#include "output/sanitize.hpp"
#include "output/style.hpp"
#include "records/stream_lines.hpp"
#include "records/value_access.hpp"

namespace lmr::commands::workers {

namespace {

struct LineShower {
    output::Console& console;
    output::LineBatch& batch;
    std::string_view prefix_style;

    // What the service says reaches a terminal without its control characters.
    void append_outside(std::string& text, std::string_view said) const {
        output::append_for_sink(text, said, console.err.is_terminal());
    }

    void log(bool from_stderr, std::string_view data) const {
        std::string& text = batch.err();
        output::append_styled(text, prefix_style, from_stderr ? "[worker:err]" : "[worker]");
        text.push_back(' ');
        append_outside(text, data);
        text.push_back('\n');
    }

    // Only the exact stream name "stderr" gets the "[worker:err]" prefix; any other name is shown
    // as "[worker]".
    bool operator()(const records::ExecStreamLine::Log& line) const {
        log(line.event.stream == "stderr", line.event.data);
        return false;
    }

    bool operator()(const records::ExecStreamLine::Result& result) const {
        // A value that cannot be written prints nothing.
        auto text = records::value_text(result.result.root());
        if (!text) return false;
        output::finish_json_line(*text, console.out.is_terminal());
        batch.out().append(*text);
        return false;
    }

    bool operator()(const records::ExecStreamLine::Error& error) const {
        std::string& text = batch.err();
        output::append_styled(text, output::style::kErrorLabel, "error:");
        text.push_back(' ');
        append_outside(text, error.error);
        text.push_back('\n');
        return true;
    }
};

}  // namespace

bool handle_exec_stream_line(output::Console& console, std::string_view line, output::LineBatch& batch,
                             std::string_view prefix_style) {
    LineShower show{console, batch, prefix_style};
    // Nearly every line is a log line in its usual form: read in place.
    records::JsonReader reader(line, records::Source::Text);
    if (auto log = records::read_log_line_view(reader)) {
        show.log(log->from_stderr, log->data);
        return false;
    }
    // Starts again from `line` and not from `reader`, which the attempt above may have advanced.
    auto parsed = records::read<records::ExecStreamLine>(line);
    if (!parsed) return false;
    return std::visit(show, parsed->value);
}

bool handle_exec_stream_line(output::Console& console, std::string_view line, output::StyledStderr& err,
                             std::string_view prefix_style) {
    output::LineBatch batch(err, &console.out);
    bool failed = handle_exec_stream_line(console, line, batch, prefix_style);
    batch.flush();
    return failed;
}

void ExecStreamShower::line(std::string_view raw) {
    std::string_view line = raw;
    if (!is_valid_utf8(raw)) {
        // The repaired text is kept in a member because `line` is only a view: a temporary string
        // would be gone before the trimming and showing below.
        repaired_ = to_utf8_lossy(raw);
        line = repaired_;
    }
    std::string_view trimmed = trim_whitespace(line);
    if (trimmed.empty()) return;
    // Set but not cleared here, so one error keeps failed() true however many good lines follow.
    if (handle_exec_stream_line(console_, trimmed, batch_, prefix_style_)) failed_ = true;
}

}  // namespace lmr::commands::workers
