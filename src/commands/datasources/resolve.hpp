// `lmr datasources resolve`: the data sources a database holds, as a table,
// tab-separated lines or JSON.
#pragma once

#include <string_view>
#include <vector>

#include "commands/datasources/grammar.hpp"
#include "commands/datasources/resolution.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::datasources {

// A hint-less Api 404 gets the hint that explains what `resolve` takes,
// naming `id` as typed; every other error comes back unchanged.
CliError add_database_not_found_hint(CliError error, std::string_view id);

Result<void> print_resolve_output(output::Console& console, std::string_view database_id,
                                  const std::vector<DataSourceEntry>& entries, bool json, bool plain);

Result<void> run_datasources_resolve(const LookupInputs& inputs, const ResolveArgs& args);

}  // namespace lmr::commands::datasources
