// Printing results as JSON on standard output. Values and records stream
// through the writer in blocks of about 64 KiB as they are produced, the line
// feed last; a value that cannot be written (a string that is not valid
// UTF-8) stops the output there, and one shorter than a block prints nothing.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "error/cli_error.hpp"
#include "output/json_writer.hpp"

namespace lmr::output {

class Sink;
struct Console;

// Ends a streamed output with its line feed: a string that is not valid
// UTF-8 is CliError::Json (`failure_message`), a failed write CliError::Io
// "Failed to write JSON output".
Result<void> finish_json_stream(JsonWriter&& writer, std::string_view failure_message);

// Streams what `fill(writer)` writes to `out` (held locked by the caller),
// then a line feed.
template <class Fill>
Result<void> stream_json(Sink& out, JsonWriter::Style style, std::string_view failure_message, Fill&& fill) {
    JsonWriter writer(style, out);
    fill(writer);
    return finish_json_stream(std::move(writer), failure_message);
}

// One write of `text` + "\n" to `out`, which the caller holds locked when it
// prints several pieces; on a terminal with its C1 controls escaped. A failed
// serialisation is CliError::Json (`failure_message`, cause) with nothing
// written; a failed write is CliError::Io "Failed to write JSON output".
Result<void> write_json_text(Sink& out, Step<std::string> text, std::string_view failure_message);
// Makes serialised `text` the line write_json_text writes: the line feed
// added, and on a terminal its C1 controls escaped.
void finish_json_line(std::string& text, bool terminal);

// An untyped value in the pretty form: two-space indentation, the members of
// every object in ascending byte order of their keys, non-ASCII characters as
// they are, no final line feed. Fails on strings that are not valid UTF-8.
Step<std::string> json_value_text(const nlohmann::json& value);

// An untyped value in the compact form: no white space, object members in
// ascending byte order of their keys.
Step<std::string> compact_json_value_text(const nlohmann::json& value);

// `value` on `out` (held locked by the caller), then a line feed.
Result<void> write_json_value(Sink& out, const nlohmann::json& value, std::string_view failure_message);

enum class JsonLayout { Pretty, Compact };

// The same on the console's standard output, locked for the write, in the
// pretty form or the compact one.
Result<void> print_json_value(Console& console, const nlohmann::json& value, std::string_view failure_message,
                              JsonLayout layout = JsonLayout::Pretty);

}  // namespace lmr::output
