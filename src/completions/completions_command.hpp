// `lmr completions SHELL`: writes the registration script of one shell.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "completions/shells.hpp"
#include "error/cli_error.hpp"
#include "output/console.hpp"

namespace lmr::completions {

struct CompletionsArgs {
    Shell shell = Shell::Bash;
};

// The SHELL argument of `completions`, bound to CompletionsArgs::shell.
void add_completions_args(cli::Command& command);

// The path by which a registered shell calls the program back: the first
// process argument ("lmr" when there is none), joined onto the current
// directory when it has a directory part, as text.
std::string completer_path(std::string_view program, const std::optional<std::filesystem::path>& cwd);

// The current directory, when it can be read.
std::optional<std::filesystem::path> current_directory();

Result<void> run_completions_command(Shell shell, output::Sink& out, std::string_view program);

}  // namespace lmr::completions
