/*
 * Prints JSON by two routes: values streamed to a sink through a JsonWriter, and text serialised
 * in memory first and then written at once. On both, a serialisation failure becomes a JSON error
 * with the caller's message, and a failed write becomes an I/O error. Only print_json_value takes
 * the sink's lock itself.
 */
#include "output/json_print.hpp"

#include <mutex>

#include "output/console.hpp"
#include "output/json_writer.hpp"

namespace lmr::output {

Result<void> write_json_text(Sink& out, Step<std::string> text, std::string_view failure_message) {
    if (!text) return fail(CliError::json(std::string(failure_message), std::move(text.error())));
    finish_json_line(*text, out.is_terminal());
    if (auto written = out.write(*text); !written) {
        return fail(CliError::io("Failed to write JSON output", std::move(written.error())));
    }
    return {};
}

void finish_json_line(std::string& text, bool terminal) {
    text.push_back('\n');
    if (terminal) escape_c1_controls(text);
}

Result<void> finish_json_stream(JsonWriter&& writer, std::string_view failure_message) {
    // Read before the writer is moved from in the next statement.
    bool invalid = writer.invalid_utf8();
    auto written = std::move(writer).finish_stream("\n");
    // Tested before the write result, so invalid text is the error reported when both went wrong.
    if (invalid) {
        return fail(CliError::json(std::string(failure_message), Cause("a string to write is not valid UTF-8")));
    }
    if (!written) return fail(CliError::io("Failed to write JSON output", std::move(written.error())));
    return {};
}

Step<std::string> json_value_text(const nlohmann::json& value) {
    JsonWriter w(JsonWriter::Style::Indented);
    w.value(value);
    return std::move(w).finish();
}

Step<std::string> compact_json_value_text(const nlohmann::json& value) {
    JsonWriter w(JsonWriter::Style::Compact);
    w.value(value);
    return std::move(w).finish();
}

Result<void> write_json_value(Sink& out, const nlohmann::json& value, std::string_view failure_message) {
    return stream_json(out, JsonWriter::Style::Indented, failure_message, [&](JsonWriter& w) { w.value(value); });
}

Result<void> print_json_value(Console& console, const nlohmann::json& value, std::string_view failure_message,
                              JsonLayout layout) {
    // The mutex is not recursive, so a caller already holding this lock must use write_json_value
    // instead.
    std::lock_guard guard(console.out.lock());
    auto style = layout == JsonLayout::Pretty ? JsonWriter::Style::Indented : JsonWriter::Style::Compact;
    return stream_json(console.out, style, failure_message, [&](JsonWriter& w) { w.value(value); });
}

}  // namespace lmr::output
