/*
 * Declares the arguments of `lmr nuke` and carries it out: confirm, delete the stored token of
 * each recorded workspace, then remove three files and their leftover temporary copies from the
 * configuration directory. The workspace records are loaded first because their IDs are the keys
 * to the tokens. The first failure ends the run, leaving whatever comes later in that order in
 * place.
 */
#include "commands/nuke.hpp"

#include <unistd.h>

#include <cerrno>

#include "cli/help_text.hpp"
#include "commands/shared/env_help.hpp"
#include "commands/shared/handler.hpp"
#include "config/dirs.hpp"
#include "config/workspaces.hpp"
#include "error/report.hpp"
#include "output/visible_controls.hpp"
#include "platform/atomic_file.hpp"

namespace lmr::commands {

void add_nuke_args(cli::Command& nuke) {
    nuke.add_arg(cli::Arg::flag("yes").help("Skip confirmation prompt").bind(&NukeArgs::yes));
    nuke.set_after_long_help(cli::env_vars_help(
        {
            {"LUMORA_HOME", "Override config directory path"},
            env_help::kKeyring,
            {"XDG_CONFIG_HOME", "XDG base directory for config (fallback)"},
        },
        23));
    nuke.set_runs(handler(run_nuke_command));
}

Result<void> run_nuke_command(CommandContext& context, const NukeArgs& args) {
    output::Console& console = context.console;
    const config::TokenStore& tokens = context.tokens();
    const auto& confirm = context.confirm;
    if (!args.yes) {
        // Standard input and standard error must both be terminals. If either is redirected, the
        // run ends here with nothing deleted.
        if (!console.stdin_terminal || !console.err.is_terminal()) {
            return fail(CliError::user("Cannot confirm in a non-interactive environment.",
                                       "Use --yes to skip the confirmation prompt."));
        }
        auto answer = wrap_confirmation_read_error(
            confirm({"Remove all Lumora CLI data (keychain tokens, config, workspace cache)?", false}));
        if (!answer) return std::unexpected(answer.error());
        // A declined prompt counts as success: nothing is removed and no message is printed.
        if (!*answer) return {};
    }

    // Every token goes before any file, so a failure leaves the records that
    // a second run needs to find the remaining tokens.
    auto cache = config::load_workspaces(console.env);
    if (!cache) return std::unexpected(cache.error());
    for (const auto& [environment, workspaces] : cache->environments) {
        for (const auto& [key, entry] : workspaces) {
            // Tokens are deleted by the entry's own ID, not by the key it has in the map.
            if (auto deleted = tokens.delete_stored_token(entry.id); !deleted) return deleted;
        }
    }

    auto dir = config::resolve_config_dir(console.env);
    if (!dir) return std::unexpected(dir.error());
    for (const char* name : {"config.json", "workspaces.json", "auth.json"}) {
        auto path = *dir / name;
        // A file that is already gone is no error, so a run can be repeated after one that stopped
        // half-way.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            return fail(CliError::io("Failed to remove " + output::shown_path(path), Cause::from_errno(errno)));
        }
        // A run killed while writing the file leaves its temporary copy.
        if (auto removed = platform::remove_stale_temporaries(*dir, name); !removed) {
            return fail(CliError::io("Failed to remove " + output::shown_path(path), std::move(removed.error())));
        }
    }
    print_success(console, "All Lumora CLI data removed");
    return {};
}

}  // namespace lmr::commands
