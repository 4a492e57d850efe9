// `lmr pages`: trash a page after a confirmation, print a page as front
// matter and Markdown, create a page or replace its content from Markdown.
#pragma once

#include "commands/datasources/resolution.hpp"
#include "commands/shared/command_context.hpp"
#include "commands/pages/grammar.hpp"
#include "commands/pages/markdown_input.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::pages {

// What the pages command reaches outside the service: the yes/no question,
// standard input, the editor and where its file goes.
struct PagesServices {
    std::function<Step<bool>(const platform::ConfirmPrompt&)> confirm;
    std::function<Step<std::string>()> read_stdin;
    EditorRunner run_editor;
    std::filesystem::path temp_dir;
};

// The prompt, standard input and child processes of the handler context.
PagesServices context_pages_services(CommandContext& context);

Result<void> run_pages_command(const datasources::LookupInputs& inputs, const PagesCommand& command,
                               const PagesServices& services);

}  // namespace lmr::commands::pages
