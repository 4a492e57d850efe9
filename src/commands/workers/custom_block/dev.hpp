// `workers customblocks dev`: the custom-blocks dev shell, a Node package
// started through the runner of the project's package manager, with the
// terminal handed over to it and its exit code passed on as the program's.
#pragma once

#include <string>
#include <vector>

#include "commands/shared/command_context.hpp"
#include "commands/workers/custom_block/command.hpp"
#include "error/cli_error.hpp"
#include "projects/package_manager.hpp"

namespace lmr::commands::workers {

// The package both the dev shell and the sample converter come from.
inline constexpr char kDevShellPackage[] = "@vodevodo/ravuda-vevuru-rav-ezuvo";

// The runner's leading arguments, the package, "--port" and the port when
// given, then the pass-through words unchanged.
std::vector<std::string> dev_shell_arguments(projects::ProjectPackageManager manager, const CustomBlockDevArgs& args);

// The arguments as text (bytes that are not text become U+FFFD, controls
// are shown by code point) joined with single spaces, unquoted: for the
// "Running" line only.
std::string display_command_arguments(const std::vector<std::string>& arguments);

// The start failure of a runner as the command reports it: "Could not find
// <program>." with the package manager's install hint when it is not on
// PATH, else an Io error "Failed to run <program>".
CliError runner_start_error(projects::ProjectPackageManager manager, Cause cause);

// Ends the program with a child's exit code (128 + the signal that ended
// it), with no report: the child owned the terminal and has said why.
CliError child_exit_error(int exit_code);

Result<void> run_custom_block_dev(CommandContext& context, const CustomBlockDevArgs& args);

}  // namespace lmr::commands::workers
