/*
 * Turns the lines of a running server build into log output on standard error and one final
 * verdict. read_build_stream feeds each line to the handler, which gathers text in a batch and
 * keeps the latest result in the state the caller owns. An error line ends the reading with a
 * failure; otherwise check_build_result must be called after the stream to learn whether the build
 * succeeded.
 */
#include "commands/workers/deploy/build_stream.hpp"

#include "api/reply_lines.hpp"
#include "base/utf8.hpp"
#include "output/sanitize.hpp"
#include "output/style.hpp"

namespace lmr::commands::workers {

namespace {

constexpr char kRunsHint[] =
    "Run `lmr workers runs list` to see recent runs, or `lmr workers runs logs <run-id>` to view logs.";

// An empty line counts as blank too, since the loop then finds nothing to object to.
bool is_ascii_blank(std::string_view line) {
    for (char c : line) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') return false;
    }
    return true;
}

// Each line of the data, one "\r" before its "\n" dropped, trimmed; the
// lines left empty are not shown.
void show_log(std::string& text, bool from_stderr, std::string_view data) {
    std::string_view prefix = from_stderr ? "[build:err]" : "[build:out]";
    while (!data.empty()) {
        std::size_t end = data.find('\n');
        std::string_view line = data.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Without a line feed the rest was the last line, and emptying the data ends the loop.
        // "a\r\n\nb" thus shows "a" and "b", and a closing line feed adds no extra line.
        data = end == std::string_view::npos ? std::string_view() : data.substr(end + 1);
        std::string_view trimmed = trim_whitespace(line);
        if (trimmed.empty()) continue;
        output::append_styled(text, output::style::kDimmed, prefix);
        text.push_back(' ');
        // The service's text must not drive the terminal.
        output::append_sanitized(text, trimmed);
        text.push_back('\n');
    }
}

CliError build_failed(std::string_view kind_word, std::string message_tail) {
    return CliError::api(std::string(kind_word) + " build failed" + std::move(message_tail), kRunsHint);
}

}  // namespace

Result<void> handle_build_stream_line(std::string_view line, output::LineBatch& batch, BuildStreamState& state) {
    if (is_ascii_blank(line)) return {};
    // Nearly every line is a log line in its usual form: read in place.
    records::JsonReader reader(line, records::Source::Text);
    if (auto log = records::read_log_line_view(reader)) {
        show_log(batch.err(), log->from_stderr, log->data);
        return {};
    }
    auto parsed = records::read<records::BuildStreamLine>(line);
    if (!parsed) return {};
    if (auto* log = std::get_if<records::BuildStreamLine::Log>(&parsed->value)) {
        show_log(batch.err(), log->event.stream == "stderr", log->event.data);
        return {};
    }
    if (auto* result = std::get_if<records::BuildStreamLine::Result>(&parsed->value)) {
        // Even a result that reports failure does not stop the reading: log lines behind it are
        // still shown, and a later result replaces this one.
        state.result = std::move(result->result);
        return {};
    }
    const std::string& error = std::get<records::BuildStreamLine::Error>(parsed->value).error;
    std::string& text = batch.err();
    output::append_styled(text, output::style::kErrorLabel, "[build:error]");
    text.push_back(' ');
    output::append_sanitized(text, error);
    text.push_back('\n');
    return fail(build_failed(state.kind_word, ": " + error));
}

Result<void> handle_build_stream_line(std::string_view line, output::StyledStderr& err, BuildStreamState& state) {
    output::LineBatch batch(err);
    auto handled = handle_build_stream_line(line, batch, state);
    // Flushed before returning, so that an error line is on the terminal even when the handler
    // failed.
    batch.flush();
    return handled;
}

Result<void> read_build_stream(api::Response& reply, output::StyledStderr& err, BuildStreamState& state) {
    output::LineBatch batch(err);
    auto on_line = [&](std::string_view line) { return handle_build_stream_line(line, batch, state); };
    return api::read_stream_lines(reply, on_line, "Failed to read build stream", api::kStreamLineLimit, [&] { batch.flush(); });
}

Result<std::optional<std::string>> check_build_result(const BuildStreamState& state) {
    // A stream that ended without any result line fails just like one whose result is not ok, with
    // "Worker build failed." for the kind word "Worker".
    if (state.result && state.result->ok) return state.result->run_id;
    return fail(build_failed(state.kind_word, "."));
}

}  // namespace lmr::commands::workers
