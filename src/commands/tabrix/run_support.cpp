/*
 * Holds the steps the Tabrix commands share around a request: choosing the output mode, getting
 * the go-ahead for a destructive change, and wording the advice when a change may have gone
 * through. It keeps no state.
 */
#include "commands/tabrix/run_support.hpp"

#include "output/sanitize.hpp"

namespace lmr::commands::tabrix {

output::OutputMode output_mode(const OutputArgs& output, const output::Console& console) {
    return output::output_mode_from_flags(output.json, output.plain, console);
}

Result<bool> confirm_destructive(const TabrixServices& services, bool yes, const DestructiveQuestion& question) {
    if (yes) return true;
    // Standard output is not part of the test, so redirecting it does not block the question.
    if (!services.console.stdin_terminal || !services.console.err.is_terminal()) {
        return fail(CliError::user(question.refusal, question.hint));
    }
    return wrap_confirmation_read_error(services.confirm({question.question, false}));
}

bool outcome_unknown(const CliError& error) {
    // A 503 reply counts as unknown, while a 409 or an Api error without a status does not.
    return error.kind() == CliError::Kind::Http ||
           (error.kind() == CliError::Kind::Api && error.status() && *error.status() >= 500 && *error.status() <= 599);
}

CliError with_recheck_hint(CliError error, std::string_view recheck_command) {
    if (!outcome_unknown(error)) return error;
    return CliError::with_hint_string(std::move(error),
                                      "The outcome is unknown. Run `" + std::string(recheck_command) + "` before retrying.");
}

std::string shown(std::string_view text) {
    return output::sanitize_for_terminal(text);
}

}  // namespace lmr::commands::tabrix
