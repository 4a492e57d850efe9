// The options of the commands that query a data source (`datasources query`,
// `workers customblocks sample`): --sort, --filter and --filter-file, and the
// --lumora-version option of every public-API command.
#pragma once

#include "cli/command.hpp"

namespace lmr::commands {

// -s/--sort SPEC, repeatable, in command-line order.
cli::Arg sort_spec_option();

// --filter JSON and --filter-file PATH, each refusing the other.
cli::Arg filter_option();
cli::Arg filter_file_option();
void add_filter_options(cli::Command& command);

// --lumora-version VERSION, else LUMORA_API_VERSION.
cli::Arg lumora_version_option();

}  // namespace lmr::commands
