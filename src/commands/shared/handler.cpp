#include "commands/shared/handler.hpp"

namespace lmr::commands {

cli::Reader handler(Result<void> (*run)(CommandContext& context)) {
    return [run](const cli::Matches&) -> cli::Action { return run; };
}

cli::Reader not_yet_available(std::string words) {
    return [words = std::move(words)](const cli::Matches&) -> cli::Action {
        return [words](CommandContext& context) -> Result<void> {
            const std::string& chosen = words.empty() ? context.command_words : words;
            return fail(CliError::message_only("`" + chosen + "` is not yet available in this build."));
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
