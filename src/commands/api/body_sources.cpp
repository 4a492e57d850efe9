/*
 * Turns the possible sources of a JSON request body into an optional JSON value, where an empty
 * optional means that no body was given and is not an error. Bytes read from a file or standard
 * input are checked for UTF-8, then trimmed and parsed, and failures carry a message naming their
 * source. The readers run first and choose_request_body then settles on one result. Standard input
 * can be drained only once, so a run must not send it to two readers.
 */
#include "commands/api/body_sources.hpp"

#include "base/utf8.hpp"
#include "output/visible_controls.hpp"
#include "platform/atomic_file.hpp"
#include "platform/stdin.hpp"
#include "records/record.hpp"

namespace lmr::commands::api_command {

namespace {

using Body = std::optional<nlohmann::json>;

// A failed read passes through unchanged, so its own cause is reported rather than an encoding
// error.
Step<std::string> as_utf8(Step<std::string> bytes) {
    if (bytes && !is_valid_utf8(*bytes)) return std::unexpected(Cause("stream did not contain valid UTF-8"));
    return bytes;
}

Step<std::string> read_file_text(const std::string& path) {
    return as_utf8(platform::read_input_file(path, platform::kInputLimit));
}

// The trimmed text as one JSON value; blank text is no value.
Result<Body> parse_unless_blank(std::string_view text, std::string_view failure_message) {
    std::string_view trimmed = trim_whitespace(text);
    // Success without a value, so an empty pipe counts as no body instead of invalid JSON.
    if (trimmed.empty()) return Body{};
    auto value = records::read_value(trimmed);
    if (!value) return fail(CliError::json(std::string(failure_message), Cause(value.error().message)));
    return Body(std::move(*value));
}

CliError one_source_error(const std::vector<std::string>& labels, std::string hint) {
    std::string joined;
    for (const auto& label : labels) {
        if (!joined.empty()) joined += ", ";
        joined += label;
    }
    return CliError::api("Request body can come from only one source, but got: " + joined + ".", std::move(hint));
}

}  // namespace

std::string data_option_label(std::string_view data) {
    // Must come before the '@' test, which would also match and label standard input as a file
    // named "-".
    if (data == "@-") return "--data @-";
    // The messages name the file as the user typed it.
    if (data.starts_with('@')) return "--data @" + output::with_visible_controls(data.substr(1));
    return "--data";
}

bool data_reads_stdin(const std::optional<std::string>& data, const std::function<bool(const std::filesystem::path&)>& is_stdin) {
    // A lone "@" names no path, so is_stdin is not asked about an empty one; read_data_option
    // rejects it later.
    if (!data || !data->starts_with('@') || data->size() == 1) return false;
    return *data == "@-" || is_stdin(data->substr(1));
}

CliError two_stdin_readers_error(std::string_view data, const std::filesystem::path& upload) {
    return one_source_error({data_option_label(data), "--file " + output::shown_path(upload)},
                            "Both read standard input, and only one of them can; let the other name a file.");
}

StdinSource StdinSource::process(bool terminal) { return StdinSource{terminal, platform::read_all_stdin}; }

Result<Body> read_json_input(const std::optional<std::string>& text, const StdinSource& stdin_source) {
    // Given text wins and standard input is left unread. Blank text goes to the JSON reader too,
    // not to the blank-means-none rule used for piped input.
    if (text) {
        auto value = records::read_value(*text);
        if (!value) return fail(CliError::json("Invalid JSON in --data", Cause(value.error().message)));
        return Body(std::move(*value));
    }
    // Returns before reading, since a read from a terminal would wait for the user to type.
    if (stdin_source.terminal) return Body{};
    auto input = wrap_io(as_utf8(stdin_source.read_all()), "Failed to read from stdin");
    if (!input) return std::unexpected(std::move(input.error()));
    return parse_unless_blank(*input, "Invalid JSON from stdin");
}

Result<Body> read_stdin_request_json(const StdinSource& stdin_source) {
    if (stdin_source.terminal) return Body{};
    auto input = wrap_io(as_utf8(stdin_source.read_all()), "Failed to read request JSON from stdin");
    if (!input) return std::unexpected(std::move(input.error()));
    return parse_unless_blank(*input, "Invalid JSON from stdin");
}

Result<Body> read_data_option(const std::optional<std::string>& data, const StdinSource& stdin_source) {
    if (!data) return Body{};
    std::string label;
    std::string text;
    // No terminal check here, unlike the implicit readers: "@-" asks for standard input by name,
    // so typed input is accepted until it ends.
    if (*data == "@-") {
        label = data_option_label(*data);
        auto input = wrap_io(as_utf8(stdin_source.read_all()), "Failed to read request JSON from stdin for --data @-");
        if (!input) return std::unexpected(std::move(input.error()));
        text = std::move(*input);
    } else if (*data == "@") {
        return fail(CliError::api("`--data @` is missing a file path.",
                                  "Use `--data @path/to/body.json` or `--data @-` to read from stdin."));
    } else if (data->starts_with('@')) {
        std::string path = data->substr(1);
        label = data_option_label(*data);
        // The raw path opens the file; only the message gets the form with visible controls.
        auto input = wrap_io(read_file_text(path), "Failed to read request JSON from " + output::with_visible_controls(path));
        if (!input) return std::unexpected(std::move(input.error()));
        text = std::move(*input);
    } else {
        label = data_option_label(*data);
        text = *data;
    }
    // Tested here because parse_unless_blank would report blank text as no body, and a given
    // `--data` must not be dropped silently.
    if (trim_whitespace(text).empty()) {
        return fail(CliError::api(label + " requires a valid JSON value.",
                                  "Pass a JSON string such as `--data '{\"foo\":\"bar\"}'`, a file such as `--data @body.json`, "
                                  "or stdin with `--data @-`."));
    }
    return parse_unless_blank(text, "Invalid JSON from " + label);
}

Result<Body> choose_request_body(Body from_stdin, Body from_data, Body from_items) {
    // Counts the bodies that are present, whatever JSON they hold, so a body of null or false
    // still counts. With `--data` and inline inputs both set, the error lists "--data, inline body
    // inputs".
    std::vector<std::string> labels;
    if (from_stdin) labels.push_back("stdin JSON");
    if (from_data) labels.push_back("--data");
    if (from_items) labels.push_back("inline body inputs");
    if (labels.size() >= 2) {
        return fail(one_source_error(labels, "Use either `--data` or `path=value` / `path:=json` inputs, not both; implicit stdin is "
                                             "ignored when either is provided."));
    }
    // At most one body is set by now, so the order of these tests cannot change the result; with
    // none set, the last return gives the empty value.
    if (from_stdin) return from_stdin;
    if (from_data) return from_data;
    return from_items;
}

}  // namespace lmr::commands::api_command
