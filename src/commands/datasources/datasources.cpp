/*
 * Adapts the command context to the narrower inputs that the query and resolve commands take, so
 * those commands do not depend on the context itself.
 */
#include "commands/datasources/datasources.hpp"

#include "commands/datasources/query.hpp"
#include "commands/datasources/resolve.hpp"

namespace lmr::commands::datasources {

LookupInputs lookup_inputs(CommandContext& context) {
    return {context.console, context.tokens(), context.environment, context.project_file, context.verbose,
            context.unsafe_verbose};
}

Result<void> run_datasources_query_command(CommandContext& context, const QueryArgs& args) {
    // Only query gets the stdin reader, because its filter file may be `-`.
    return run_datasources_query(lookup_inputs(context), args, context.console.read_stdin);
}

Result<void> run_datasources_resolve_command(CommandContext& context, const ResolveArgs& args) {
    return run_datasources_resolve(lookup_inputs(context), args);
}

}  // namespace lmr::commands::datasources
