// `workers customblocks` (hidden): a local dev shell for a worker's custom
// blocks, placing a deployed block on a page, and sampling a data source
// into a local JSON file.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "ids/value_parsers.hpp"

namespace lmr::commands::workers {

struct CustomBlockDevArgs {
    // Absent: the current directory.
    std::optional<std::filesystem::path> path{};
    std::optional<std::uint16_t> port{};
    // The words after "--", as the system gave them (not necessarily UTF-8).
    std::vector<std::string> passthrough{};

    bool operator==(const CustomBlockDevArgs&) const = default;
};

// Where the ID of a --target link came from.
enum class TargetLinkKind {
    // The last path segment; the link has no fragment ID, `p` ID or data-source mark.
    Path,
    // The fragment, else the `p` query parameter.
    Nested,
    // The last path segment of a data-source link ("/ds/…" or a `v` parameter).
    DataSource,
};

struct CustomBlockTarget {
    // Canonical: lower-case, hyphenated.
    std::string id{};
    // The text was no link.
    bool bare_id = false;
    // None exactly when `bare_id`.
    std::optional<TargetLinkKind> link_kind{};

    bool operator==(const CustomBlockTarget&) const = default;
};

struct CustomBlockMakeArgs {
    std::optional<CustomBlockTarget> target{};
    std::optional<std::string> key{};
    // --lumora-version, else LUMORA_API_VERSION.
    std::optional<std::string> lumora_version{};
    bool json = false;
    bool plain = false;

    bool operator==(const CustomBlockMakeArgs&) const = default;
};

struct CustomBlockSampleArgs {
    // The data source ID taken out of ID_OR_URL.
    std::string id{};
    std::uint64_t limit = 10;
    bool schema_only = false;
    bool row_only = false;
    // One per --sort, in command-line order.
    std::vector<ids::SortSpec> sort{};
    // Filter JSON as typed.
    std::optional<std::string> filter{};
    // "-" is standard input; the command reads it.
    std::optional<std::filesystem::path> filter_file{};
    std::optional<std::filesystem::path> out{};
    bool overwrite = false;
    std::optional<std::string> lumora_version{};

    bool operator==(const CustomBlockSampleArgs&) const = default;
};

// Adds dev, make and sample.
void build_custom_blocks_subcommands(cli::Command& custom_blocks);
void add_custom_block_dev_args(cli::Command& command);
void add_custom_block_make_args(cli::Command& command);
void add_custom_block_sample_args(cli::Command& command);

// The value parsers of --target, --port and --limit.
ids::ValueResult<CustomBlockTarget> parse_custom_block_target_arg(std::string_view raw);
ids::ValueResult<std::uint16_t> parse_port_arg(std::string_view raw);
ids::ValueResult<std::uint64_t> parse_sample_limit_arg(std::string_view raw);

}  // namespace lmr::commands::workers
