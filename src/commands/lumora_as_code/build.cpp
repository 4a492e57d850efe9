/*
 * Intents reach an apply through a JSON file, and this code both gets that file built and reads
 * it. The build checks for the project's package.json and installed modules before it starts npm,
 * then turns a failed run into an error that quotes the tail of its output. On success it hands
 * back a path without opening the file. The reader takes such a path, or one named by the user,
 * and checks encoding, syntax and shape in that order before giving out the list.
 */
#include "commands/lumora_as_code/build.hpp"

#include <system_error>

#include "base/utf8.hpp"
#include "commands/lumora_as_code/state_file.hpp"
#include "output/spinner.hpp"
#include "output/visible_controls.hpp"
#include "platform/atomic_file.hpp"
#include "platform/limits.hpp"
#include "records/record.hpp"

namespace lmr::commands::lumora_as_code {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kExcerptLines = 30;

// Only existence counts: a directory or a link to one passes too.
bool path_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace

std::string build_failure_excerpt(const platform::ProcessResult& result) {
    std::string text = to_utf8_lossy(result.err);
    if (trim_whitespace(text).empty()) text = to_utf8_lossy(result.out);
    // The lines are views into the decoded text, which must stay unchanged until the excerpt has
    // been joined.
    std::vector<std::string_view> lines;
    std::string_view rest = text;
    // For "a\r\nb\n" the first pass cuts at 2, drops the carriage return and keeps "a"; the second
    // keeps "b" and leaves nothing, so the final newline adds no empty line. A carriage return
    // with no newline after it is kept.
    while (!rest.empty()) {
        std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    // With 45 lines the first one shown is index 15, which leaves 30; with 30 or fewer it is 0 and
    // all are shown.
    std::size_t first = lines.size() > kExcerptLines ? lines.size() - kExcerptLines : 0;
    std::string excerpt;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i > first) excerpt += '\n';
        excerpt += lines[i];
    }
    return excerpt;
}

Result<fs::path> build_as_code_project(output::Console& console, const ProcessRunner& run, const fs::path& dir) {
    if (!path_exists(dir / "package.json")) {
        return fail(CliError::project(output::shown_path(dir) + " is not a Lumora-as-Code project (no package.json).",
                                      "Create a project with `lmr lumora-as-code new`, or pass a .json intents file."));
    }
    if (!path_exists(dir / "node_modules")) {
        return fail(CliError::project("Project dependencies are not installed.",
                                      "Run `npm install` in " + output::shown_path(dir) + " first."));
    }
    platform::ProcessSpec spec;
    spec.argv = {"npm", "run", "build"};
    spec.cwd = dir.native();
    spec.in = platform::Stdio::Null;
    spec.out = platform::Stdio::Pipe;
    spec.err = platform::Stdio::Pipe;
    // Declared outside the block so the outcome outlives the spinner, which is cleared before any
    // error is made from it.
    Step<platform::ProcessResult> ran;
    {
        output::Spinner spinner = output::start_spinner(console, "Building project (npm run build)...");
        ran = run(spec);
        spinner.finish_and_clear();
    }
    if (!ran) return fail(CliError::io("Failed to run npm run build", std::move(ran.error())));
    // A process ended by a signal counts as failed whatever its exit code says.
    if (ran->exit_code != 0 || ran->signal) {
        return fail(CliError::project("npm run build failed:\n" + build_failure_excerpt(*ran), ""));
    }
    fs::path intents = dir / "dist" / "intents.json";
    if (!path_exists(intents)) {
        return fail(CliError::project(
            "The build did not produce dist/intents.json.",
            "`lmr lumora-as-code apply <dir>` reads dist/intents.json; keep the build script writing there."));
    }
    return intents;
}

Result<std::vector<nlohmann::json>> read_intents_file(const fs::path& path) {
    const std::string shown = output::shown_path(path);
    auto bytes = platform::read_input_file(path, platform::kInputLimit);
    if (!bytes) return fail(CliError::io("Failed to read intents file " + shown, std::move(bytes.error())));
    // Checked before parsing, so bad bytes are reported as a read failure and not as a JSON syntax
    // error.
    if (!is_valid_utf8(*bytes)) {
        return fail(CliError::io("Failed to read intents file " + shown, Cause("stream did not contain valid UTF-8")));
    }
    auto value = records::read_value(*bytes, records::RepeatedKeys::KeepLast);
    if (!value) return fail(CliError::project("Failed to parse " + shown + " as JSON: " + value.error().message, ""));
    // Points into the parsed value: at the value itself for a bare array, at its member for an
    // object, and null when that member is missing. A value of any other type fails the array test
    // below.
    const nlohmann::json* list = &*value;
    if (value->is_object()) {
        auto member = value->find("intents");
        list = member != value->end() ? &*member : nullptr;
    }
    if (!list || !list->is_array()) return fail(CliError::project(shown + " does not contain an intents array.", ""));
    if (list->empty()) {
        return fail(CliError::project("The script produced no intents.",
                                      "Make sure the script calls the `lumora` API (e.g. `lumora.space(...)`)."));
    }
    // The elements are copied out because the parsed value ends with this function.
    return std::vector<nlohmann::json>(list->begin(), list->end());
}

}  // namespace lmr::commands::lumora_as_code
