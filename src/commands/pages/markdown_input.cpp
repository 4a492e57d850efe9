/*
 * Settles on one source of Markdown, checks it and splits a leading front-matter block off it.
 * collect_markdown_input asks standard input first, then the given content, and falls back on the
 * editor when neither yields text. Whichever source wins, its text ends in split_front_matter,
 * which looks for the two `---` lines and hands what lies between them to read_block. That runs a
 * TitleReader over the YAML events and answers with a Block. Blank text is turned away before the
 * split, so a body that is empty only afterwards is left for the caller to judge.
 */
#include "commands/pages/markdown_input.hpp"

#include <cerrno>

#include "base/shell_words.hpp"
#include "base/utf8.hpp"
#include "base/yaml_plain_scalar.hpp"
#include "commands/files/stdin_snapshot.hpp"
#include "output/console.hpp"
#include "output/visible_controls.hpp"
#include "platform/atomic_file.hpp"
#include "platform/limits.hpp"
#include "platform/process.hpp"
#include "platform/unique_fd.hpp"
#include "platform/yaml_root.hpp"

namespace lmr::commands::pages {

namespace {

bool is_blank(std::string_view text) { return trim_whitespace(text).empty(); }

// Mapping and Null both let split_front_matter cut the block off; Other, which also stands for
// YAML that cannot be read, makes it keep the text whole.
enum class Block { Mapping, Null, Other };

constexpr std::string_view kTitle = "title";

// Whether a scalar is a string: quoted, a block scalar, or tagged as one
// ("!" is the non-specific tag of "! x"). Another tag is looked through: the
// text decides, as it does for a plain scalar, so `title: 123` or
// `title: true` gives no title.
bool is_string(const platform::YamlEvent& scalar) {
    if (scalar.kind != platform::YamlEvent::Kind::Scalar) return false;
    // Without a tag the style decides: `title: "123"` is a string by its quotes, while a plain 123
    // goes on to the text test below. With a tag, only the two string tags settle it here.
    if (scalar.tag.empty() ? !scalar.plain : (scalar.tag == "!" || scalar.tag == platform::kYamlStrTag)) return true;
    return yaml_plain_scalar_is_string(scalar.text);
}

// The root's kind and the one `title` of a block, read as events: the
// title's text is copied only when it is a string.
class TitleReader final : public platform::YamlRootVisitor {
public:
    bool key_anchor(const platform::YamlEvent& scalar) override { return scalar.text == kTitle; }
    void root(const platform::YamlEvent& node) override {
        if (node.kind == platform::YamlEvent::Kind::MappingStart) {
            block = Block::Mapping;
        } else if (node.kind == platform::YamlEvent::Kind::Scalar && platform::is_yaml_null(node)) {
            block = Block::Null;
        }
    }
    bool key(const platform::YamlEvent& key, bool wanted_anchor, std::uint64_t) override {
        // An alias used as a key has no text of its own to compare, so wanted_anchor decides for
        // it; other keys are compared by their text.
        if (key.kind == platform::YamlEvent::Kind::Alias ? !wanted_anchor : key.text != kTitle) return false;
        // Each title key is counted, but true is returned for the first alone. The count then lets
        // read_block reject a mapping with two titles.
        return ++titles == 1;
    }
    // An alias is only noted here, with its ordinal, and read_block resolves it later. A value
    // that is neither an alias nor a string leaves the title unset.
    void value(const platform::YamlEvent& value, std::uint64_t ordinal) override {
        if (value.kind == platform::YamlEvent::Kind::Alias) {
            alias = platform::YamlAlias{ordinal, std::string(value.anchor)};
        } else if (is_string(value)) {
            title = std::string(value.text);
        }
    }

    // Starts as Other, so a root that is a sequence or a non-null scalar needs no case in root().
    Block block = Block::Other;
    int titles = 0;
    std::optional<std::string> title;
    std::optional<platform::YamlAlias> alias;
};

// The title of a block, and what kind of value the block holds: a text of
// more than one document, or a mapping with two titles, is no block.
Block read_block(std::string_view yaml, std::optional<std::string>& title) {
    TitleReader reader;
    auto documents = platform::read_yaml_root(yaml, reader);
    if (!documents || *documents > 1) return Block::Other;
    // No document at all counts as null, so a pair of fences with nothing between them is still
    // removed.
    if (*documents == 0) return Block::Null;
    if (reader.block != Block::Mapping) return reader.block;
    // Checked before the alias is followed: with two titles the block is refused, whatever their
    // values are.
    if (reader.titles > 1) return Block::Other;
    if (reader.alias) {
        // The alias holds only a name, so the same YAML is passed in again to find the node it
        // stands for. One alias goes in, hence front() below. A failure here keeps the whole text,
        // front matter included.
        auto named = platform::resolve_yaml_aliases(yaml, std::span(&*reader.alias, 1));
        if (!named) return Block::Other;
        if (is_string(named->front().event())) title = std::move(named->front().text);
        return Block::Mapping;
    }
    // May be empty, when the mapping has no title or one that is no string; the block is cut off
    // all the same.
    title = std::move(reader.title);
    return Block::Mapping;
}

// Lets a fence match whether it ends in LF, CRLF or the end of the text. Other trailing characters
// stay, so `--- ` with a space is no fence.
std::string_view strip_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

// The edited file read whole by name: editors often replace the file rather
// than write into the one we opened. Only a regular file is read, and the
// open does not block, so a FIFO or a device left in its place cannot hold
// the command; no more of it is held than of standard input.
Result<std::string> read_back(const std::filesystem::path& path) {
    constexpr std::string_view kFailure = "Failed to read edited content from temporary file";
    auto text = platform::read_file_if_exists(path, platform::kInputLimit);
    if (!text) return fail(CliError::io(std::string(kFailure), std::move(text.error())));
    // A missing file is no error to read_file_if_exists, but here the editor has removed or
    // renamed it, so it is reported as ENOENT.
    if (!*text) return fail(CliError::io(std::string(kFailure), Cause::from_errno(ENOENT)));
    if (!is_valid_utf8(**text))
        return fail(CliError::io(std::string(kFailure), Cause("stream did not contain valid UTF-8")));
    return std::move(**text);
}

}  // namespace

// The body is a view of the text until the result is made: the text is
// copied once, whole or in part.
MarkdownInput split_front_matter(std::string_view text) {
    // The way out for each case that is not front matter: the text unchanged and no title.
    const auto whole = [text] { return MarkdownInput{std::string(text), std::nullopt}; };
    std::size_t rest_start = 0;
    // The opening fence has to be the very first line. rest_start becomes the offset of the first
    // YAML byte, 4 after LF or 5 after CRLF.
    if (text.size() >= 4 && text.starts_with("---\n")) {
        rest_start = 4;
    } else if (text.size() >= 5 && text.starts_with("---\r\n")) {
        rest_start = 5;
    } else {
        return whole();
    }
    std::size_t pos = rest_start;
    std::optional<std::size_t> closing;
    std::size_t after_closing = 0;
    // Looks line by line for the closing fence. In "---\ntitle: A\n---\n\nHi" the search starts at
    // 4, steps over nine bytes to 13 and matches there: closing is 13, after_closing 17, and the
    // YAML is the nine bytes from 4.
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // A last line without a line end runs to the end of the text, so a closing fence there
        // still counts and leaves an empty body.
        std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (strip_line_end(text.substr(pos, next - pos)) == "---") {
            closing = pos;
            after_closing = next;
            break;
        }
        pos = next;
    }
    if (!closing) return whole();
    std::optional<std::string> title;
    // Guards Markdown that merely opens with a rule: prose between two `---` lines parses as a
    // plain string, gives Other and stays in the body.
    if (read_block(text.substr(rest_start, *closing - rest_start), title) == Block::Other) return whole();
    std::string_view body = text.substr(after_closing);
    // One blank line after the fence goes with the block; further ones belong to the body.
    if (body.starts_with("\r\n")) {
        body.remove_prefix(2);
    } else if (body.starts_with("\n")) {
        body.remove_prefix(1);
    }
    return {std::string(body), std::move(title)};
}

// Narrows a process result to what the editor step needs: a start failure stays an error, a signal
// becomes an empty optional, and otherwise the exit code is passed on, zero or not.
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
    // $VISUAL comes before $EDITOR, and vi is used when neither is set.
    std::string command = env.get("VISUAL").value_or(env.get("EDITOR").value_or("vi"));
    auto words = split_shell_words(command);
    if (!words) {
        return fail(CliError::api("Failed to parse editor command " + output::in_backticks(command) + ".",
                                  "Set $VISUAL or $EDITOR to a valid shell-style command, "
                                  "for example `code --wait`."));
    }
    // Has to come before the path is appended, or the temporary file itself would become the
    // program to run.
    if (words->empty()) {
        return fail(CliError::api("Editor command cannot be empty.",
                                  "Set $VISUAL or $EDITOR to your preferred "
                                  "editor, for example `vim` or `code --wait`."));
    }
    auto file =
        wrap_io(files::create_private_temp_file(sources.temp_dir, ".md"), "Failed to create temporary file for editor");
    if (!file) return std::unexpected(std::move(file.error()));
    // Written before the editor starts, so that it opens on the initial text.
    if (auto written = platform::write_all(file->fd(), initial); !written)
        return fail(CliError::io("Failed to write initial content to temporary file", std::move(written.error())));
    // Added as one more argument after the split, so a path with spaces needs no quoting: `code
    // --wait` becomes three words.
    words->push_back(file->path().string());
    auto status = sources.run_editor(*words);
    if (!status) return fail(CliError::io("Failed to launch editor " + output::in_backticks(command), std::move(status.error())));
    // Leaving with a non-zero status, as `:cq` does in Vim, drops the edit before the file is read
    // back.
    if (!*status || **status != 0) {
        std::string how = *status ? "status " + std::to_string(**status) : "a signal";
        return fail(CliError::api("Editor " + output::in_backticks(command) + " exited with " + how + ".",
                                  "Set $VISUAL or $EDITOR to your preferred editor."));
    }
    auto edited = read_back(file->path());
    if (!edited) return std::unexpected(std::move(edited.error()));
    // Tested before the comparison, so an untouched file that began empty is reported as empty
    // rather than unchanged. The comparison is exact: one added line end counts as a change.
    if (is_blank(*edited)) return fail(CliError::api_message("Aborted — editor content is empty."));
    if (*edited == initial) return fail(CliError::api_message("Aborted — no changes made in editor."));
    return std::move(*edited);
}

Result<MarkdownInput> collect_markdown_input(const MarkdownSources& sources, const std::optional<std::string>& content,
                                             const std::string& initial) {
    std::optional<std::string> source;
    // Read even when content was given, since that is how two competing sources are noticed.
    if (!sources.console.stdin_terminal) {
        auto text = sources.read_stdin();
        if (!text || !is_valid_utf8(*text)) {
            return fail(CliError::io("Failed to read Markdown from stdin",
                                     text ? Cause("stream did not contain valid UTF-8") : std::move(text.error())));
        }
        // Empty input counts as no source, so --content still works with standard input redirected
        // from /dev/null. A lone line end is not empty and does conflict with --content.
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
    // Looks at the text before the split: front matter with nothing below it passes here.
    if (is_blank(*source)) {
        return fail(CliError::api("Markdown content cannot be empty.",
                                  "Provide non-empty Markdown with `--content` or stdin."));
    }
    return split_front_matter(*source);
}

}  // namespace lmr::commands::pages
