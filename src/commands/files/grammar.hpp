// The command line of `lmr files create|get|list`: the arguments, the two
// long-help trailers and the option records the handlers run on.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "cli/command.hpp"
#include "cli/matches.hpp"

namespace lmr::commands::files {

struct CreateArgs {
    std::optional<std::string> filename{};
    std::optional<std::string> content_type{};
    std::optional<std::string> external_url{};
    bool json = false;
    bool plain = false;
    std::optional<std::string> lumora_version{};

    bool operator==(const CreateArgs&) const = default;
};

struct GetArgs {
    std::string upload_id{};
    bool json = false;
    bool plain = false;
    std::optional<std::string> lumora_version{};

    bool operator==(const GetArgs&) const = default;
};

struct ListArgs {
    bool json = false;
    bool plain = false;
    std::optional<std::string> lumora_version{};

    bool operator==(const ListArgs&) const = default;
};

using FilesCommand = std::variant<CreateArgs, GetArgs, ListArgs>;

// After the options of `files`, `files create` and `files get` under --help.
const std::string& files_after_long_help();
// After the options of `files list` under --help.
const std::string& files_list_after_long_help();

// Adds `create`, `get` and `list` (alias `ls`) and the group's long help.
void build_files_subcommands(cli::Command& files);

FilesCommand read_files_command(const cli::Matches& files);
CreateArgs read_create_args(const cli::Matches& create);
GetArgs read_get_args(const cli::Matches& get);
ListArgs read_list_args(const cli::Matches& list);

}  // namespace lmr::commands::files
