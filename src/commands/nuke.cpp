#include "commands/nuke.hpp"

#include <unistd.h>

#include <cerrno>

#include "cli/help_text.hpp"
#include "config/dirs.hpp"
#include "config/workspaces.hpp"
#include "error/report.hpp"
#include "platform/atomic_file.hpp"

namespace lmr::commands {

void add_nuke_args(cli::Command& nuke) {
    nuke.add_arg(cli::Arg::flag("yes").help("Skip confirmation prompt"));
    nuke.set_after_long_help(cli::env_vars_help(
        {
            {"LUMORA_HOME", "Override config directory path"},
            {"LUMORA_KEYRING", "Set to 0 to use file-based auth (~/.config/lumora/auth.json) instead of OS keychain"},
            {"XDG_CONFIG_HOME", "XDG base directory for config (fallback)"},
        },
        23));
}

NukeArgs read_nuke_args(const cli::Matches& m) { return {.yes = m.flag("yes")}; }

Confirm terminal_confirm(output::Console& console) {
    return [&console](const platform::ConfirmPrompt& prompt) {
        return platform::confirm_on_terminal(prompt, [&](std::string_view text) { return console.err.write(text); });
    };
}

Result<void> run_nuke_command(output::Console& console, const config::TokenStore& tokens, const NukeArgs& args,
                              const Confirm& confirm) {
    if (!args.yes) {
        if (!console.stdin_terminal || !console.err.is_terminal()) {
            return fail(CliError::user("Cannot confirm in a non-interactive environment.",
                                       "Use --yes to skip the confirmation prompt."));
        }
        auto answer = wrap_confirmation_read_error(
            confirm({"Remove all Lumora CLI data (keychain tokens, config, workspace cache)?", false}));
        if (!answer) return std::unexpected(answer.error());
        if (!*answer) return {};
    }

    // Every token goes before any file, so a failure leaves the records that
    // a second run needs to find the remaining tokens.
    auto cache = config::load_workspaces(console.env);
    if (!cache) return std::unexpected(cache.error());
    for (const auto& [environment, workspaces] : cache->environments) {
        for (const auto& [key, entry] : workspaces) {
            if (auto deleted = tokens.delete_stored_token(entry.id); !deleted) return deleted;
        }
    }

    auto dir = config::resolve_config_dir(console.env);
    if (!dir) return std::unexpected(dir.error());
    for (const char* name : {"config.json", "workspaces.json", "auth.json"}) {
        auto path = *dir / name;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            return fail(CliError::io("Failed to remove " + path.string(), Cause::from_errno(errno)));
        }
        // A run killed while writing the file leaves its temporary copy.
        if (auto removed = platform::remove_stale_temporaries(*dir, name); !removed) {
            return fail(CliError::io("Failed to remove " + path.string(), std::move(removed.error())));
        }
    }
    print_success(console, "All Lumora CLI data removed");
    return {};
}

}  // namespace lmr::commands
