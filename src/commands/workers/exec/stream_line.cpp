#include "commands/workers/exec/stream_line.hpp"

#include "output/json_print.hpp"
#include "output/sanitize.hpp"
#include "output/style.hpp"
#include "records/stream_lines.hpp"
#include "records/value_access.hpp"

namespace lmr::commands::workers {

namespace {

struct LineShower {
    output::Console& console;
    output::StyledStderr& err;
    std::string_view prefix_style;

    // What the service says reaches a terminal without its control characters.
    std::string outside(std::string_view text) const { return output::for_sink(text, console.err.is_terminal()); }

    bool operator()(const records::ExecStreamLine::Log& log) const {
        std::string text;
        output::append_styled(text, prefix_style, log.event.stream == "stderr" ? "[worker:err]" : "[worker]");
        text.append(" ").append(outside(log.event.data)).append("\n");
        (void)err.write_all(text);
        return false;
    }

    bool operator()(const records::ExecStreamLine::Result& result) const {
        // A value that cannot be written prints nothing.
        (void)output::write_json_text(console.out, records::value_text(result.result.root()), "");
        return false;
    }

    bool operator()(const records::ExecStreamLine::Error& error) const {
        std::string text;
        output::append_styled(text, output::style::kErrorLabel, "error:");
        text.append(" ").append(outside(error.error)).append("\n");
        (void)err.write_all(text);
        return true;
    }
};

}  // namespace

bool handle_exec_stream_line(output::Console& console, std::string_view line, output::StyledStderr& err,
                             std::string_view prefix_style) {
    auto parsed = records::read<records::ExecStreamLine>(line);
    if (!parsed) return false;
    return std::visit(LineShower{console, err, prefix_style}, parsed->value);
}

}  // namespace lmr::commands::workers
