/*
 * Builds the new-project flow's services from a command's context, allowing questions only when
 * both standard input and standard error are terminals, since prompts read one and write the
 * other.
 */
#include "commands/shared/project_services.hpp"

namespace lmr::commands {

projects::NewProjectServices new_project_services(CommandContext& context) {
    return projects::NewProjectServices{
        context.console,
        context.env(),
        context.http(),
        context.select,
        context.confirm,
        context.read_line,
        context.console.stdin_terminal && context.console.err.is_terminal(),
    };
}

}  // namespace lmr::commands
