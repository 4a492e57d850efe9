// `lmr login`: signs in to a workspace of the current environment. The
// service opens a login session, the user confirms it in the browser, and
// the program redeems it for the workspace's token, which it stores with the
// workspace (workspaces.json) and makes the environment's default
// (config.json).
//
// On a terminal the user picks a signed-in workspace or starts the browser
// flow; elsewhere (or with --no-browser) the two-step flow prints the URL and
// ends, and `lmr login poll` finishes it later.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "api/login.hpp"
#include "cli/command.hpp"
#include "commands/shared/command_context.hpp"
#include "config/credentials.hpp"
#include "config/token_store.hpp"
#include "error/cli_error.hpp"
#include "output/console.hpp"
#include "platform/select_prompt.hpp"

namespace lmr::commands {

struct LoginArgs {
    bool no_browser = false;
};

struct LoginCommand {
    LoginArgs args;
    // `lmr login poll`.
    bool poll = false;
};

// The grammar of `login` and `login poll`, with their handlers.
void add_login_args(cli::Command& login);

// What the flows reach outside the program, handed in so tests can stand in.
struct LoginServices {
    // Opens a page in the user's browser.
    std::function<Step<void>(std::string_view url)> open_browser;
    // Lets the user choose one item; the chosen index.
    std::function<Step<std::size_t>(const platform::SelectPrompt& prompt)> select;
    api::RedeemPacing pacing;
    // Whole seconds since the Unix epoch.
    std::function<std::uint64_t()> now;
};
LoginServices system_login_services(output::Console& console);

struct LoginContext {
    output::Console& console;
    const config::TokenStore& tokens;
    config::Environment environment = config::Environment::Prod;
    config::ProjectFileOverride project_file;
    LoginServices services;

    // The flows' view of a command's context.
    static LoginContext of(CommandContext& context);
};

Result<void> run_login_command(const LoginContext& context, const LoginCommand& command);

// The browser flow: for any command that needs a token while it runs on a
// terminal. Records what `lmr login` records.
Result<void> run_browser_login(const LoginContext& context);
Result<void> run_browser_login(output::Console& console, config::Environment environment,
                               const config::ProjectFileOverride& project_file);

Result<void> choose_login_workspace(const LoginContext& context);
Result<void> start_two_step_login(const LoginContext& context);
Result<void> run_login_poll(const LoginContext& context);

}  // namespace lmr::commands
