// `lmr datasources query` and `lmr datasources resolve`: the handlers the
// command tree runs, over the lookups and printers of this folder.
#pragma once

#include "commands/datasources/grammar.hpp"
#include "commands/datasources/resolution.hpp"
#include "commands/shared/command_context.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::datasources {

// What every public-API command (datasources, files, pages) resolves its
// token, version and base URL from.
LookupInputs lookup_inputs(CommandContext& context);

Result<void> run_datasources_query_command(CommandContext& context, const QueryArgs& args);
Result<void> run_datasources_resolve_command(CommandContext& context, const ResolveArgs& args);

}  // namespace lmr::commands::datasources
