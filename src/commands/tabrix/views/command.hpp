// `lmr tabrix views`: list, get, properties, joins and detach-data-source,
// with their option records.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "cli/command.hpp"
#include "commands/tabrix/common.hpp"
#include "commands/tabrix/views/joins/command.hpp"
#include "records/enums.hpp"

namespace lmr::commands::tabrix {

struct ViewListArgs {
    std::string table_id;
    OutputArgs output;
    friend bool operator==(const ViewListArgs&, const ViewListArgs&) = default;
};

struct CreateViewPropertyArgs {
    std::string view_id;
    // Trimmed, never empty.
    std::string name;
    records::ColumnType column_type{};
    // A lower-case hyphenated non-nil UUID.
    std::optional<std::string> related_collection_id;
    OutputArgs output;
    friend bool operator==(const CreateViewPropertyArgs&, const CreateViewPropertyArgs&) = default;
};

struct DeleteViewPropertyArgs {
    std::string view_id;
    std::string property_id;
    bool yes = false;
    OutputArgs output;
    friend bool operator==(const DeleteViewPropertyArgs&, const DeleteViewPropertyArgs&) = default;
};

struct DetachViewDataSourceArgs {
    std::string view_id;
    bool yes = false;
    OutputArgs output;
    friend bool operator==(const DetachViewDataSourceArgs&, const DetachViewDataSourceArgs&) = default;
};

using ViewPropertiesCommand = std::variant<CreateViewPropertyArgs, DeleteViewPropertyArgs>;

using ViewsCommand = std::variant<ViewListArgs, ViewArgs, ViewPropertiesCommand, ViewJoinsCommand, DetachViewDataSourceArgs>;

// Declares the subcommands on the `views` node, the `joins` subtree included.
void build_tabrix_views_subcommands(cli::Command& views);

// The long help after a view property or join is deleted.
const std::string& view_deletion_after_help();

}  // namespace lmr::commands::tabrix
