// The two steps every reader of a group command takes: find the chosen
// subcommand, and give up on a name the group does not know. Either failure
// cannot follow a parse of the same tree, so both are recorded as the
// matches' fault (reported as an internal error) rather than returned.
#pragma once

#include "cli/matches.hpp"

namespace lmr::commands {

// The chosen subcommand's matches; null, with the missing-subcommand fault
// recorded, when there is none.
const cli::Matches* chosen_subcommand(const cli::Matches& group);

// Records "the subcommand '<name>' wasn't recognized" for the chosen name.
void unrecognized_subcommand(const cli::Matches& group);

}  // namespace lmr::commands
