#include "commands/datasources/datasources.hpp"

#include "commands/datasources/query.hpp"
#include "commands/datasources/resolve.hpp"

namespace lmr::commands::datasources {

Result<void> run_datasources_command(const LookupInputs& inputs, const DatasourcesCommand& command,
                                     const StdinReader& read_stdin) {
    if (const auto* query = std::get_if<QueryArgs>(&command)) return run_datasources_query(inputs, *query, read_stdin);
    return run_datasources_resolve(inputs, std::get<ResolveArgs>(command));
}

}  // namespace lmr::commands::datasources
