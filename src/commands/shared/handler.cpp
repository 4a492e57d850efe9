/*
 * Wraps a handler without options as a Reader that ignores the matches and returns the function
 * itself as the Action.
 */
#include "commands/shared/handler.hpp"

namespace lmr::commands {

cli::Reader handler(Result<void> (*run)(CommandContext& context)) {
    return [run](const cli::Matches&) -> cli::Action { return run; };
}

}  // namespace lmr::commands
