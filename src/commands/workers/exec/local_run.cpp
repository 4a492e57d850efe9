/*
 * Runs a capability on this machine by handing a generated script to the project's tsx. The checks
 * come first, then the variables and the JSON texts are prepared, and just then is the child
 * started. Its output is collected and shown after it has ended.
 */
#include "commands/workers/exec/local_run.hpp"

#include <system_error>

#include "base/utf8.hpp"
#include "ids/url.hpp"
#include "output/json_print.hpp"
#include "output/styled_stderr.hpp"
#include "output/visible_controls.hpp"
#include "platform/atomic_file.hpp"
#include "projects/dotenv.hpp"

namespace lmr::commands::workers {

namespace fs = std::filesystem;

namespace {

// For a missing file status reports not_found, not none, so it is the error code that rules it
// out. The overload taking `ec` does not throw on such failures. A directory passes too, since the
// kind of file is not checked.
bool has_metadata(const fs::path& path) {
    std::error_code ec;
    return fs::status(path, ec).type() != fs::file_type::none && !ec;
}

// The JSON text of a string without its enclosing quotes.
std::string json_string_body(std::string_view text) {
    auto quoted = output::compact_json_value_text(nlohmann::json(std::string(text)));
    // The text is valid UTF-8 here, so writing it cannot fail.
    if (!quoted || quoted->size() < 2) return {};
    // Drops the first and last character: "ab" with its quotes has size 4, and substr(1, 2) leaves
    // ab.
    return quoted->substr(1, quoted->size() - 2);
}

}  // namespace

Result<LocalRunEnv> load_local_run_env(const std::optional<fs::path>& dotenv, bool no_dotenv, const fs::path& project_dir) {
    if (no_dotenv) return LocalRunEnv{};
    std::string text;
    if (dotenv) {
        auto read = platform::read_input_file(*dotenv, platform::kInputLimit);
        if (!read) return fail(CliError::io("Failed to read " + output::shown_path(*dotenv), std::move(read.error())));
        text = std::move(*read);
    } else {
        fs::path path = project_dir / ".env";
        auto read = platform::read_file_if_exists(path, platform::kInputLimit);
        if (!read) return fail(CliError::io("Failed to read " + output::shown_path(path), std::move(read.error())));
        // A missing default file is a successful read that holds no text. One that exists but
        // cannot be read has already failed above.
        if (!*read) return LocalRunEnv{};
        text = std::move(**read);
    }
    LocalRunEnv pairs;
    for (auto& entry : projects::parse_dotenv(text)) {
        if (auto* pair = std::get_if<projects::DotenvKeyValue>(&entry)) pairs.emplace_back(std::move(pair->key), std::move(pair->value));
    }
    return pairs;
}

// With key_json "greet" and input_json {"n":1}, both pasted as they stand, the call reads
// run("greet", {"n":1}, { concreteOutput: true }). Raw text passed for either would become script
// code, so callers must serialize first.
std::string build_local_run_script(std::string_view module_path, std::string_view key_json, std::string_view input_json) {
    std::string script = "import(\"";
    script.append(json_string_body(module_path));
    // The inner default export is used when there is one; when it is null or undefined, the
    // module's own default is.
    script.append("\").then(mod => (mod.default?.default ?? mod.default).run(");
    script.append(key_json).append(", ").append(input_json);
    script.append(", { concreteOutput: true })).then(r => console.log(JSON.stringify(r, null, 2)))");
    return script;
}

// tsx and the entry module are looked up before anything is read or started, so a wrong directory
// gives a message with a hint instead of a failure inside the child.
Result<void> run_capability_locally(CommandContext& context, const LocalRun& run) {
    std::error_code ec;
    fs::path project = fs::current_path(ec);
    if (ec) return fail(CliError::io("Failed to determine current directory", Cause(ec.message())));
    fs::path runner = project / "node_modules" / ".bin" / "tsx";
    if (!has_metadata(runner)) {
        return fail(CliError::api("Could not find tsx.", "Make sure tsx is installed in your project (npm install tsx)."));
    }
    fs::path entry = project / "src" / "index.ts";
    if (!has_metadata(entry)) {
        return fail(CliError::api("Could not find " + output::shown_path(entry), "Make sure you are in a worker project directory."));
    }
    auto env = load_local_run_env(run.dotenv, run.no_dotenv, project);
    if (!env) return std::unexpected(std::move(env.error()));
    auto input = output::compact_json_value_text(run.input);
    if (!input) return fail(CliError::json("Failed to serialize input", std::move(input.error())));
    // Going through JSON adds the quotes and escapes, so a key such as a"b arrives in the script
    // as "a\"b" and stays one string.
    auto key = output::compact_json_value_text(nlohmann::json(run.key));
    if (!key) return fail(CliError::json("Failed to serialize capability key", std::move(key.error())));

    platform::ProcessSpec spec;
    // Node reads the import's text as a URL: named by its file URL, the entry
    // keeps a "#" or a "%41" of its path as part of the path.
    spec.argv = {runner.string(), "-e", build_local_run_script(ids::file_url(entry.native()), *key, *input)};
    spec.cwd = project.string();
    // A later pair of the file replaces an earlier one of the same name.
    for (auto& [name, value] : *env) spec.env_overrides[name] = value;
    spec.in = platform::Stdio::Null;
    spec.out = platform::Stdio::Pipe;
    spec.err = platform::Stdio::Pipe;
    auto child = wrap_tsx_exec_error(context.run_process(spec));
    if (!child) return std::unexpected(std::move(child.error()));

    // Shown before the exit code is checked, because the error returned for a failed child carries
    // none of its own message.
    if (!child->err.empty()) (void)output::open_styled_stderr(context.console).write_all(to_utf8_lossy(child->err));
    if (child->exit_code != 0) return fail(CliError::api_message("Local execution failed."));
    std::string printed = to_utf8_lossy(child->out);
    // `shown` is a view into `printed`, which must stay alive until the write. Output of nothing
    // but whitespace prints nothing, not even the line feed.
    std::string_view shown = trim_whitespace(printed);
    if (!shown.empty()) (void)context.console.out.write(std::string(shown) + "\n");
    return {};
}

}  // namespace lmr::commands::workers
