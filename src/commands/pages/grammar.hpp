// The command line of `lmr pages trash|get|create|edit`: the arguments, the
// --parent value parser, the long help all five commands share, and the
// option records the pages command runs on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cli/command.hpp"
#include "cli/matches.hpp"

namespace lmr::commands::pages {

struct PageParent {
    enum class Kind { Page, Database, DataSource };
    Kind kind = Kind::Page;
    // Trimmed, never empty.
    std::string id;

    bool operator==(const PageParent&) const = default;
};

struct TrashArgs {
    std::string page_id{};
    bool yes = false;
    std::optional<std::string> lumora_version{};

    bool operator==(const TrashArgs&) const = default;
};

struct GetArgs {
    std::string page_id{};
    bool json = false;
    std::optional<std::string> lumora_version{};

    bool operator==(const GetArgs&) const = default;
};

struct CreateArgs {
    std::optional<PageParent> parent{};
    std::optional<std::string> content{};
    std::optional<std::string> lumora_version{};
    bool json = false;
    bool plain = false;

    bool operator==(const CreateArgs&) const = default;
};

struct UpdateArgs {
    std::string page_id{};
    std::optional<std::string> content{};
    bool allow_deleting_content = false;
    std::optional<std::string> lumora_version{};
    bool json = false;
    bool plain = false;

    bool operator==(const UpdateArgs&) const = default;
};

using PagesCommand = std::variant<TrashArgs, GetArgs, CreateArgs, UpdateArgs>;

// "page:<id>", "database:<id>" or "data-source:<id>"; the kind in any letter
// case, "_" for "-", white space around either part ignored.
std::expected<PageParent, std::string> parse_parent_arg(std::string_view value);

const std::string& pages_after_long_help();

// Adds `trash`, `get`, `create` and `edit` (alias `update`) and the long help.
void build_pages_subcommands(cli::Command& pages);

PagesCommand read_pages_command(const cli::Matches& pages);
TrashArgs read_trash_args(const cli::Matches& trash);
GetArgs read_get_args(const cli::Matches& get);
CreateArgs read_create_args(const cli::Matches& create);
UpdateArgs read_update_args(const cli::Matches& edit);

}  // namespace lmr::commands::pages
