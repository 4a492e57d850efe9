// The Markdown of `pages create` and `pages edit`: from standard input, from
// --content, or from the user's editor on a private temporary file; then a
// leading YAML front-matter block is split off, keeping only its title.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/cli_error.hpp"
#include "platform/process.hpp"

namespace lmr::output {
struct Console;
}

namespace lmr::commands::pages {

struct MarkdownInput {
    std::string body;
    std::optional<std::string> title;

    bool operator==(const MarkdownInput&) const = default;
};

// Never fails: a block that cannot be read stays in the body.
MarkdownInput split_front_matter(std::string_view text);

// How a program runs with the terminal handed over: its exit code, or none
// when a signal ended it; an error when it cannot be started.
using EditorRunner = std::function<Step<std::optional<int>>(const std::vector<std::string>& argv)>;
using ProcessRunner = std::function<Step<platform::ProcessResult>(const platform::ProcessSpec&)>;
// The editor started with `run`, standard streams inherited.
EditorRunner editor_runner(ProcessRunner run);

struct MarkdownSources {
    output::Console& console;
    // Standard input read whole; only asked when it is no terminal.
    std::function<Step<std::string>()> read_stdin;
    EditorRunner run_editor;
    std::filesystem::path temp_dir;
};

Result<std::string> edit_markdown_in_editor(const MarkdownSources& sources, const std::string& initial);

Result<MarkdownInput> collect_markdown_input(const MarkdownSources& sources, const std::optional<std::string>& content,
                                             const std::string& initial);

}  // namespace lmr::commands::pages
