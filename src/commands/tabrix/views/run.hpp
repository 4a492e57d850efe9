// Running `lmr tabrix views`: list, get, custom properties, joins and
// detach. Every change of a view carries the generation this same command
// read just before; a change that may have reached the service names the
// command that re-reads the view.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/datasources/resolution.hpp"
#include "commands/tabrix/run_support.hpp"
#include "commands/tabrix/views/command.hpp"
#include "records/enums.hpp"

namespace lmr::commands::tabrix {

// The Tabrix services, and what the data-source lookup of a join target
// resolves its own credentials from.
struct ViewsServices {
    const TabrixServices& tabrix;
    const datasources::LookupInputs& lookup;
};

Result<void> run_tabrix_views_command(const ViewsCommand& command, const ViewsServices& services);
// `views joins list|create|update|delete`.
Result<void> run_view_joins_command(const ViewJoinsCommand& command, const ViewsServices& services);

// The generation of the view as the service has it now.
Result<std::uint64_t> fetch_view_generation(const api::ApiClient& client, const std::string& view_id);

// Each ID trimmed, in order; refused when one is empty or repeated.
Result<std::vector<std::string>> validate_projected_property_ids(const std::vector<std::string>& ids);

// What `--target-id` names: a Tabrix table or a Lumora data source (a
// database stands for its only data source). Both lookups run together and
// both are always finished before either outcome is used.
struct JoinTarget {
    records::JoinSourceType type{};
    std::string id;
};
Result<JoinTarget> resolve_join_target(const std::string& target_id, const std::optional<std::string>& lumora_version,
                                       const ViewsServices& services);

// A detach that may have stopped partway (a transport failure or a 5xx
// reply) names the command that finishes it; other errors come back as
// they were.
CliError with_detach_retry_hint(CliError error, std::string_view view_id);

}  // namespace lmr::commands::tabrix
