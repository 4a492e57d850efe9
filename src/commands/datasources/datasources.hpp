// `lmr datasources`: runs the chosen subcommand.
#pragma once

#include "commands/datasources/grammar.hpp"
#include "commands/datasources/query_request.hpp"
#include "commands/datasources/resolution.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::datasources {

// `read_stdin` serves `--filter-file -`.
Result<void> run_datasources_command(const LookupInputs& inputs, const DatasourcesCommand& command,
                                     const StdinReader& read_stdin);

}  // namespace lmr::commands::datasources
