#include "commands/pages/markdown_input.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <yaml-cpp/yaml.h>

#include "base/shell_words.hpp"
#include "base/utf8.hpp"
#include "base/yaml_plain_scalar.hpp"
#include "commands/files/stdin_snapshot.hpp"
#include "output/console.hpp"
#include "platform/process.hpp"
#include "platform/unique_fd.hpp"

namespace lmr::commands::pages {

namespace {

bool is_blank(std::string_view text) { return trim_whitespace(text).empty(); }

enum class Block { Mapping, Null, Other };

// The title of a parsed block, and what kind of value the block holds.
Block read_block(std::string_view yaml, std::optional<std::string>& title) {
    try {
        YAML::Node root = YAML::Load(std::string(yaml));
        if (root.IsNull()) return Block::Null;
        if (!root.IsMap()) return Block::Other;
        YAML::Node value = root["title"];
        if (value && value.IsScalar()) {
            const std::string& tag = value.Tag();
            // "!" marks a quoted scalar: always a string. An explicit tag is
            // looked through: the text decides. Only a string counts as a
            // title, so `title: 123` or `title: true` gives none.
            bool string = tag == "!" || tag == "tag:yaml.org,2002:str" || yaml_plain_scalar_is_string(value.Scalar());
            if (string) title = value.Scalar();
        }
        return Block::Mapping;
    } catch (const std::exception&) {
        return Block::Other;
    }
}

std::string strip_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return std::string(line);
}

// The edited file read whole by name: editors often replace the file rather
// than write into the one we opened.
Result<std::string> read_back(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(CliError::io("Failed to read edited content from temporary file", Cause::from_errno(errno)));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    std::string text;
    char block[8192];
    for (;;) {
        ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(CliError::io("Failed to read edited content from temporary file", Cause::from_errno(errno)));
        }
        if (n == 0) break;
        text.append(block, static_cast<std::size_t>(n));
    }
    if (!is_valid_utf8(text))
        return fail(CliError::io("Failed to read edited content from temporary file",
                                 Cause("stream did not contain valid UTF-8")));
    return text;
}

}  // namespace

MarkdownInput split_front_matter(std::string_view text) {
    MarkdownInput whole{std::string(text), std::nullopt};
    std::size_t rest_start = 0;
    if (text.size() >= 4 && text.starts_with("---\n")) {
        rest_start = 4;
    } else if (text.size() >= 5 && text.starts_with("---\r\n")) {
        rest_start = 5;
    } else {
        return whole;
    }
    std::size_t pos = rest_start;
    std::optional<std::size_t> closing;
    std::size_t after_closing = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (strip_line_end(text.substr(pos, next - pos)) == "---") {
            closing = pos;
            after_closing = next;
            break;
        }
        pos = next;
    }
    if (!closing) return whole;
    std::optional<std::string> title;
    if (read_block(text.substr(rest_start, *closing - rest_start), title) == Block::Other) return whole;
    std::string_view body = text.substr(after_closing);
    if (body.starts_with("\r\n")) {
        body.remove_prefix(2);
    } else if (body.starts_with("\n")) {
        body.remove_prefix(1);
    }
    return {std::string(body), std::move(title)};
}

EditorRunner editor_runner(ProcessRunner run) {
    return [run = std::move(run)](const std::vector<std::string>& argv) -> Step<std::optional<int>> {
        platform::ProcessSpec spec;
        spec.argv = argv;
        spec.out = platform::Stdio::Inherit;
        spec.err = platform::Stdio::Inherit;
        auto result = run(spec);
        if (!result) return std::unexpected(std::move(result.error()));
        if (result->signal) return std::optional<int>();
        return std::optional<int>(result->exit_code);
    };
}

Result<std::string> edit_markdown_in_editor(const MarkdownSources& sources, const std::string& initial) {
    if (!sources.console.err.is_terminal()) {
        return fail(CliError::api("No Markdown content provided.",
                                  "Provide `--content '<markdown>'` or redirect "
                                  "stdin, for example: `lmr pages edit "
                                  "<page-id> < page.md`."));
    }
    const EnvVars& env = sources.console.env;
    std::string command = env.get("VISUAL").value_or(env.get("EDITOR").value_or("vi"));
    auto words = split_shell_words(command);
    if (!words) {
        return fail(CliError::api("Failed to parse editor command `" + command + "`.",
                                  "Set $VISUAL or $EDITOR to a valid shell-style command, "
                                  "for example `code --wait`."));
    }
    if (words->empty()) {
        return fail(CliError::api("Editor command cannot be empty.",
                                  "Set $VISUAL or $EDITOR to your preferred "
                                  "editor, for example `vim` or `code --wait`."));
    }
    auto file =
        wrap_io(files::create_private_temp_file(sources.temp_dir, ".md"), "Failed to create temporary file for editor");
    if (!file) return std::unexpected(std::move(file.error()));
    if (auto written = platform::write_all(file->fd(), initial); !written)
        return fail(CliError::io("Failed to write initial content to temporary file", std::move(written.error())));
    words->push_back(file->path().string());
    auto status = sources.run_editor(*words);
    if (!status) return fail(CliError::io("Failed to launch editor `" + command + "`", std::move(status.error())));
    if (!*status || **status != 0) {
        std::string how = *status ? "status " + std::to_string(**status) : "a signal";
        return fail(CliError::api("Editor `" + command + "` exited with " + how + ".",
                                  "Set $VISUAL or $EDITOR to your preferred editor."));
    }
    auto edited = read_back(file->path());
    if (!edited) return std::unexpected(std::move(edited.error()));
    if (is_blank(*edited)) return fail(CliError::api_message("Aborted — editor content is empty."));
    if (*edited == initial) return fail(CliError::api_message("Aborted — no changes made in editor."));
    return std::move(*edited);
}

Result<MarkdownInput> collect_markdown_input(const MarkdownSources& sources, const std::optional<std::string>& content,
                                             const std::string& initial) {
    std::optional<std::string> source;
    if (!sources.console.stdin_terminal) {
        auto text = sources.read_stdin();
        if (!text || !is_valid_utf8(*text)) {
            return fail(CliError::io("Failed to read Markdown from stdin",
                                     text ? Cause("stream did not contain valid UTF-8") : std::move(text.error())));
        }
        if (!text->empty()) {
            if (content) {
                return fail(
                    CliError::api("Markdown content can come from only one source, but "
                                  "got both `--content` and stdin.",
                                  "Use either `--content '<markdown>'` or redirect "
                                  "stdin, for example: `lmr pages create < page.md`."));
            }
            source = std::move(*text);
        }
    }
    if (!source && content) source = *content;
    if (!source) {
        auto edited = edit_markdown_in_editor(sources, initial);
        if (!edited) return std::unexpected(std::move(edited.error()));
        return split_front_matter(*edited);
    }
    if (is_blank(*source)) {
        return fail(CliError::api("Markdown content cannot be empty.",
                                  "Provide non-empty Markdown with `--content` or stdin."));
    }
    return split_front_matter(*source);
}

}  // namespace lmr::commands::pages
