/*
 * Both helpers only read the group's matches and report failure through `record_fault`, so a
 * caller must itself stop on a null or unknown subcommand.
 */
#include "commands/shared/subcommand_choice.hpp"

#include <string>

namespace lmr::commands {

const cli::Matches* chosen_subcommand(const cli::Matches& group) {
    const cli::Matches* sub = group.subcommand();
    if (!sub) group.record_fault("a subcommand is required but one was not provided");
    return sub;
}

void unrecognized_subcommand(const cli::Matches& group) {
    group.record_fault("the subcommand '" + std::string(group.subcommand_name()) + "' wasn't recognized");
}

}  // namespace lmr::commands
