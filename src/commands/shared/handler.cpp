#include "commands/shared/handler.hpp"

namespace lmr::commands {

cli::Reader handler(Result<void> (*run)(CommandContext& context)) {
    return [run](const cli::Matches&) -> cli::Action { return run; };
}

CliError not_yet_available_error(std::string_view words) {
    return CliError::message_only("`" + std::string(words) + "` is not yet available in this build.");
}

cli::Reader not_yet_available(std::string words) {
    return [words = std::move(words)](const cli::Matches&) -> cli::Action {
        return [words](CommandContext& context) -> Result<void> {
            return fail(not_yet_available_error(words.empty() ? context.command_words : words));
        };
    };
}

void declare_pending_group(cli::Command& group) {
    cli::Command declared(std::move(group));
    group = std::move(declared).accepts_any_args().help_when_bare().runs(not_yet_available());
}

cli::Command pending_command(cli::Text name) {
    return cli::Command(std::move(name)).accepts_any_args().runs(not_yet_available());
}

}  // namespace lmr::commands
