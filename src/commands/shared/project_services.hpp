// What the new-project commands share: the flow's view of a command's
// context (its console, the HTTP client, the prompts, whether questions may
// be asked) and the flags every one of them declares.
#pragma once

#include "cli/command.hpp"
#include "commands/shared/command_context.hpp"
#include "projects/new_project.hpp"

namespace lmr::commands {

// Borrows from `context`, which must outlive the result.
projects::NewProjectServices new_project_services(CommandContext& context);

// The optional DIRECTORY (with `directory_help`) and --force, --git/--no-git,
// --install/--no-install, bound to the same-named fields of `Args`;
// `no_install_conflict` names one more flag that --no-install refuses.
template <class Args>
void add_new_project_args(cli::Command& command, cli::Text directory_help, const char* no_install_conflict = nullptr) {
    command.add_arg(cli::Arg::positional("directory").help(std::move(directory_help)).bind(&Args::directory));
    command.add_arg(cli::Arg::flag("force").help("Overwrite conflicting files").bind(&Args::force));
    command.add_arg(cli::Arg::flag("git").help("Initialize a git repository").conflicts_with("no_git").bind(&Args::git));
    command.add_arg(cli::Arg::flag("no_git").help("Skip git initialization").conflicts_with("git").bind(&Args::no_git));
    command.add_arg(cli::Arg::flag("install")
                        .help("Install dependencies after initialization")
                        .conflicts_with("no_install")
                        .bind(&Args::install));
    auto no_install = cli::Arg::flag("no_install").help("Skip dependency installation").conflicts_with("install");
    if (no_install_conflict) no_install = std::move(no_install).conflicts_with(cli::Text(std::string_view(no_install_conflict)));
    command.add_arg(std::move(no_install).bind(&Args::no_install));
}

}  // namespace lmr::commands
