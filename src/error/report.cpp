#include "error/report.hpp"

#include <string>

#include "output/console.hpp"
#include "output/sanitize.hpp"
#include "output/style.hpp"
#include "output/styled_stderr.hpp"

namespace lmr {

std::vector<std::string_view> split_hint_lines(std::string_view hint) {
    std::vector<std::string_view> lines;
    while (!hint.empty()) {
        std::size_t nl = hint.find('\n');
        if (nl == std::string_view::npos) {
            lines.push_back(hint);
            break;
        }
        std::string_view line = hint.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        hint.remove_prefix(nl + 1);
    }
    return lines;
}

void report_error(output::Console& console, const CliError& error, bool verbose) {
    // An Exit without a message ends the program with its code alone: the
    // child behind it (a build, the custom-blocks dev shell, the sample
    // converter) has already said why it failed.
    if (error.kind() == CliError::Kind::Exit && error.message().empty()) return;
    auto stream = output::open_styled_stderr(console);
    std::string line;
    output::append_styled(line, output::style::kErrorLabel, "error:");
    line += ' ';
    // Messages, hints and causes carry outside text (service replies, file
    // names, documents): none of it may drive the terminal. A file name is
    // any bytes: the sanitiser shows the ill-formed ones as U+FFFD.
    std::string message;
    error.write_message(message);
    line += output::sanitize_for_terminal(message);
    line += '\n';
    (void)stream.write_all(line);

    if (auto hint = error.report_hint()) {
        for (auto hint_line : split_hint_lines(*hint)) {
            line.clear();
            output::append_hint_line(line, output::sanitize_for_terminal(hint_line));
            (void)stream.write_all(line);
        }
    }
    if (!verbose) return;
    for (const auto& cause : error.cause().chain()) {
        line.assign("  ");
        output::append_styled(line, output::style::kDimmed, "caused by:");
        line.append(" ").append(output::sanitize_for_terminal(cause)).append("\n");
        (void)stream.write_all(line);
    }
}

void print_success(output::Console& console, std::string_view message) {
    output::open_styled_stderr(console).write_success(message);
}

void print_warning(output::Console& console, std::string_view message) {
    output::open_styled_stderr(console).write_warning(message);
}

void print_hint(output::Console& console, std::string_view text) { output::open_styled_stderr(console).write_hint(text); }

Step<void> print_note(output::Console& console, std::string_view line) {
    return output::open_styled_stderr(console).write_note(line);
}

Step<void> print_note_after_gap(output::Console& console, std::string_view line) {
    auto stream = output::open_styled_stderr(console);
    if (auto gap = stream.write_note(""); !gap) return gap;
    return stream.write_note(line);
}

}  // namespace lmr
