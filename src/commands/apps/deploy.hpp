// `lmr apps deploy`: packs the app's source (APP.md and package.json
// required), settles a new app's name and description, and runs the shared
// deploy; the result is the deploy summary, or in JSON its members and the
// app's setup link.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "commands/shared/command_context.hpp"
#include "commands/workers/deploy/flow.hpp"
#include "error/cli_error.hpp"
#include "output/mode.hpp"

namespace lmr::commands::apps {

struct DeployArgs {
    std::optional<std::string> name{};
    std::optional<std::string> description{};
    bool no_git = false;
    bool json = false;
    bool plain = false;

    bool operator==(const DeployArgs&) const = default;
};

// The `deploy` leaf of `apps`, with its options and handler.
cli::Command apps_deploy_command();

Result<void> run_apps_deploy(CommandContext& context, const DeployArgs& args);

struct NewAppDetails {
    std::string name;
    std::optional<std::string> description;
};

// The name (--name, else asked with the package's or directory's name as
// its default) and the description (--description, else the package's,
// which a terminal user may keep or replace) of a new app.
Result<NewAppDetails> resolve_new_app_details(CommandContext& context, const std::optional<std::string>& name,
                                              const std::optional<std::string>& description);

// The text under `lumora.<key>` in `dir`'s package.json, trimmed; none when
// the file, the object or a non-empty text is missing.
std::optional<std::string> read_package_lumora_field(const std::filesystem::path& dir, std::string_view key);

// JSON: the summary's members and "setup_url"; otherwise the deploy summary.
Result<void> print_apps_deploy_result(output::Console& console, output::OutputMode mode, const workers::DeployOutcome& outcome);

}  // namespace lmr::commands::apps
