// `lmr tabrix views joins`: list, update, create and delete, with their
// option records.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/command.hpp"
#include "commands/tabrix/common.hpp"

namespace lmr::commands::tabrix {

struct CreateViewJoinArgs {
    std::string view_id;
    // The UUID found in a table ID, database ID or link, or data source ID.
    std::string target_id;
    std::string left_key;
    std::string right_key;
    // At least one; repeats kept.
    std::vector<std::string> selected_property_ids;
    // --lumora-version, else LUMORA_API_VERSION when set and not empty.
    std::optional<std::string> lumora_version;
    OutputArgs output;
    friend bool operator==(const CreateViewJoinArgs&, const CreateViewJoinArgs&) = default;
};

struct UpdateViewJoinArgs {
    CreateViewJoinArgs join;
    std::string join_id;
    friend bool operator==(const UpdateViewJoinArgs&, const UpdateViewJoinArgs&) = default;
};

struct DeleteViewJoinArgs {
    std::string view_id;
    std::string join_id;
    bool yes = false;
    OutputArgs output;
    friend bool operator==(const DeleteViewJoinArgs&, const DeleteViewJoinArgs&) = default;
};

using ViewJoinsCommand = std::variant<ViewArgs, UpdateViewJoinArgs, CreateViewJoinArgs, DeleteViewJoinArgs>;

// Declares list, update, create and delete on the `joins` node.
void build_tabrix_view_joins_subcommands(cli::Command& joins);
// The arguments and long help shared by `joins create` and `joins update`.
void add_create_view_join_args(cli::Command& command);

}  // namespace lmr::commands::tabrix
