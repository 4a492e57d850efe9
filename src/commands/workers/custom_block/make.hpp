// `workers customblocks make`: places an instance of a custom block that the
// project's worker deployed on a page or block, or on a new private page.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/shared/command_context.hpp"
#include "commands/workers/custom_block/api.hpp"
#include "commands/workers/custom_block/command.hpp"
#include "error/cli_error.hpp"
#include "output/mode.hpp"
#include "records/sync.hpp"

namespace lmr::commands::workers {

struct CustomBlockSelection {
    std::string key;
    std::string definition_id;

    bool operator==(const CustomBlockSelection&) const = default;
};

struct CustomBlockResult {
    std::string block_id;
    std::optional<std::string> block_url;
    CustomBlockParent parent;
};

Result<void> run_custom_block_make(CommandContext& context, const CustomBlockMakeArgs& args);

// The capabilities tagged exactly "custom_block", in list order.
std::vector<const records::Capability*> filter_custom_block_capabilities(const std::vector<records::Capability>& all);

// The capability `key` names, else the only deployed one; deployed means its
// state has a non-empty definitionId.
Result<CustomBlockSelection> select_custom_block_key(const std::vector<records::Capability>& all,
                                                     const std::optional<std::string>& key);

Result<void> print_custom_block_result(output::Console& console, output::OutputMode mode,
                                       const CustomBlockSelection& selection, const CustomBlockResult& result);

}  // namespace lmr::commands::workers
