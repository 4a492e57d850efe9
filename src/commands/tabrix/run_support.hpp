// What every Tabrix run function is handed, and the steps they share: the
// output mode, the confirmation before a destructive change and the hint of a
// change whose outcome is unknown.
#pragma once

#include <string>
#include <string_view>

#include "api/api_client.hpp"
#include <functional>

#include "platform/confirm_prompt.hpp"
#include "commands/tabrix/common.hpp"
#include "error/cli_error.hpp"
#include "output/console.hpp"
#include "output/mode.hpp"

namespace lmr::commands::tabrix {

// Asks a yes/no question on standard error (the handler context's `confirm`).
using Confirm = std::function<Step<bool>(const platform::ConfirmPrompt&)>;

// The services of one Tabrix command: where it prints, whom it asks and the
// client of the service.
struct TabrixServices {
    output::Console& console;
    const api::ApiClient& client;
    const Confirm& confirm;
};

output::OutputMode output_mode(const OutputArgs& output, const output::Console& console);

// The question of a destructive change, answered no by default. `--yes`
// goes on at once; without terminals on standard input and standard error
// the change is refused with `refusal` and `hint`, whatever the output mode.
// False: the user declined, and nothing is to be sent or printed.
struct DestructiveQuestion {
    std::string question;
    std::string refusal;
    std::string hint;
};
Result<bool> confirm_destructive(const TabrixServices& services, bool yes, const DestructiveQuestion& question);

// A transport failure or a 5xx reply: the request may have reached the
// service and changed something.
bool outcome_unknown(const CliError& error);

// A change whose request may have reached the service (a transport failure,
// or a 5xx reply) gets the hint "The outcome is unknown. Run `<recheck>`
// before retrying."; every other error comes back as it was.
CliError with_recheck_hint(CliError error, std::string_view recheck_command);

// Text from the service shown in a human label block: without control
// characters other than tab and line feed.
std::string shown(std::string_view text);

}  // namespace lmr::commands::tabrix
