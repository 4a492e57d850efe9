// The command line of `lmr skills`: its three subcommands, their arguments
// and the records the handlers receive.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "cli/command.hpp"
#include "cli/matches.hpp"

namespace lmr::commands::skills {

struct SkillsCreateArgs {
    // A database or data-source ID; the handler settles which.
    std::string db{};
    std::optional<std::filesystem::path> directory{};
    std::optional<std::string> lumora_version{};
    bool json = false;
    bool plain = false;
    bool operator==(const SkillsCreateArgs&) const = default;
};

struct SkillsUploadArgs {
    std::optional<std::filesystem::path> directory{};
    std::optional<std::string> page{};
    bool allow_deleting_content = false;
    std::optional<std::string> lumora_version{};
    bool json = false;
    bool plain = false;
    bool operator==(const SkillsUploadArgs&) const = default;
};

struct SkillsDownloadArgs {
    std::string page{};
    // Where the skill directory is created.
    std::optional<std::filesystem::path> directory{};
    bool force = false;
    std::optional<std::string> lumora_version{};
    bool operator==(const SkillsDownloadArgs&) const = default;
};

using SkillsCommand = std::variant<SkillsDownloadArgs, SkillsUploadArgs, SkillsCreateArgs>;

// The text after the long help of `skills` and each of its subcommands.
const std::string& skills_after_help();

void build_skills_subcommands(cli::Command& skills);
void add_skills_create_args(cli::Command& create);
void add_skills_upload_args(cli::Command& upload);
void add_skills_download_args(cli::Command& download);

SkillsCommand read_skills_command(const cli::Matches& m);
SkillsCreateArgs read_skills_create_args(const cli::Matches& m);
SkillsUploadArgs read_skills_upload_args(const cli::Matches& m);
SkillsDownloadArgs read_skills_download_args(const cli::Matches& m);

}  // namespace lmr::commands::skills
