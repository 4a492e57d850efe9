/*
 * Declares the `dev`, `make` and `sample` leaves of the custom-blocks group and checks the values
 * typed for them. Each declaring function binds its arguments to the fields of one options record
 * and ends by setting the handler that runs on it. The value parsers sit in between: they reduce a
 * target to an ID with a note of how it was given, and keep the port and the row limit within
 * range, so the handlers need not repeat those checks.
 */
#include "commands/workers/custom_block/command.hpp"

#include <limits>

#include "base/utf8.hpp"
#include "cli/help_text.hpp"
#include "ids/ids.hpp"
#include "commands/shared/env_help.hpp"
#include "commands/shared/handler.hpp"
#include "commands/shared/query_options.hpp"
#include "commands/workers/common.hpp"
#include "commands/workers/custom_block/dev.hpp"
#include "commands/workers/custom_block/make.hpp"
#include "commands/workers/custom_block/sample.hpp"
#include "output/visible_controls.hpp"

namespace lmr::commands::workers {

namespace {

// Returns the error side alone, which converts to the result type of whichever parser uses it.
std::unexpected<ids::ValueError> invalid(std::string message) {
    return std::unexpected(ids::ValueError{ids::ValueError::Kind::InvalidValue, std::move(message)});
}

std::string make_after_long_help() {
    // Both base URLs are listed because public-API requests and workers requests are configured
    // separately.
    return cli::env_vars_help({
        {"LUMORA_API_BASE_URL", "Base URL for public API requests (default varies by --env)"},
        {"LUMORA_API_DOCS_BASE_URL", "Base URL for OpenAPI lookups used to resolve the latest version"},
        {"LUMORA_API_TOKEN", "Override the token used for authentication"},
        commands::env_help::kApiVersion,
        {"LUMORA_BASE_URL", "Base URL for workers requests (default varies by --env)"},
        {"LUMORA_ENV", "Environment to target for saved workspace tokens (same as --env)"},
        {"LUMORA_HOME", "Override the CLI state root for cache and config"},
        commands::env_help::kKeyring,
        commands::env_help::kWorkersConfigFile,
        commands::env_help::kWorkspaceId,
        {"XDG_CACHE_HOME", "XDG base directory for cached OpenAPI specs (fallback)"},
        {"XDG_CONFIG_HOME", "XDG base directory for config/auth state (fallback)"},
    });
}

// Body lines begin with their newline instead of ending with one, because a heading comes without
// a trailing break. The double newline after a block then leaves one blank line before the next
// heading.
std::string sample_after_long_help() {
    std::string out = cli::help_heading("Examples:");
    out += "\n  lmr workers customblocks sample <url-or-data-source-id>"
           "\n  lmr workers customblocks sample <database-url> --limit 5 --sort \"Name desc\""
           "\n  lmr workers customblocks sample <data-source-id> --schema-only"
           "\n  lmr workers customblocks sample <data-source-id> --out src/data/tasks.json --overwrite"
           "\n\n";
    out += cli::help_heading("Notes:");
    out += "\n  Writes data/<key>.json by default, where <key> is the slugged data source name."
           "\n  Pass --out /dev/stdout to print the data source instead of writing a file."
           "\n  Appends when the sampled schema matches the file; schema conflicts require --overwrite."
           "\n  Rows already present in the file (same id) are skipped, so re-sampling is idempotent."
           "\n\n";
    out += public_api_env_vars_help();
    return out;
}

}  // namespace

ids::ValueResult<CustomBlockTarget> parse_custom_block_target_arg(std::string_view raw) {
    // Tested first, so that the message below, which quotes `raw`, is not built from malformed
    // bytes.
    if (!is_valid_utf8(raw)) {
        return std::unexpected(ids::ValueError{ids::ValueError::Kind::InvalidUtf8, std::string(ids::kInvalidUtf8Message)});
    }
    auto parsed = ids::parse_id_or_url_arg(raw);
    if (!parsed) return invalid("Invalid ID or URL " + output::in_backticks(raw) + ". Expected a UUID or a Lumora URL.");
    // A bare ID gets no link kind, since nothing in it tells a page from a block.
    if (parsed->is_bare_id) return CustomBlockTarget{std::move(parsed->extracted_id), true, std::nullopt};
    // A block inside a page is named by the fragment, or by `p` on a peek link.
    if (parsed->fragment_id) return CustomBlockTarget{std::move(*parsed->fragment_id), false, TargetLinkKind::Nested};
    // Comes after the fragment, so a link that carries both resolves to the fragment's ID.
    if (parsed->p_param_id) return CustomBlockTarget{std::move(*parsed->p_param_id), false, TargetLinkKind::Nested};
    // With neither inner ID present, the link's own ID is the target. A page link without fragment
    // or `p` thus gives that page's ID, marked as not bare, with kind Path.
    TargetLinkKind kind = parsed->is_data_source_link ? TargetLinkKind::DataSource : TargetLinkKind::Path;
    return CustomBlockTarget{std::move(parsed->extracted_id), false, kind};
}

ids::ValueResult<std::uint16_t> parse_port_arg(std::string_view raw) {
    auto value = ids::parse_u64_arg(raw);
    if (!value) return std::unexpected(std::move(value.error()));
    // 65535 passes and 65536 is refused. The test must precede the cast, which would turn 65536
    // into 0.
    if (*value > std::numeric_limits<std::uint16_t>::max()) return invalid("number too large to fit in target type");
    return static_cast<std::uint16_t>(*value);
}

ids::ValueResult<std::uint64_t> parse_sample_limit_arg(std::string_view raw) {
    auto value = ids::parse_u64_arg(raw);
    // A value that failed to parse skips this test and is returned below with its own error. 1 and
    // 50 are accepted; 0 and 51 are refused.
    if (value && (*value < 1 || *value > 50)) return invalid("limit must be between 1 and 50");
    return value;
}

void add_custom_block_dev_args(cli::Command& command) {
    command.add_arg(
        cli::Arg::positional("path").help("Path to the worker directory [default: .]").path().bind(&CustomBlockDevArgs::path));
    command.add_arg(cli::Arg::option("port")
                        .help("Port for the dev shell and its blocks")
                        .parse_with(parse_port_arg)
                        .bind(&CustomBlockDevArgs::port));
    // Taken as raw bytes because these arguments are handed on verbatim and need not be valid
    // text.
    command.add_arg(cli::Arg::positional("passthrough")
                        .help("Extra arguments forwarded verbatim to custom-blocks-dev-shell")
                        .multiple()
                        .last()
                        .raw_bytes()
                        .bind(&CustomBlockDevArgs::passthrough));
    // The custom-block commands make their own project-file checks (make
    // reads the deployed worker) instead of the group's environment check.
    command.set_runs(handler(run_custom_block_dev));
}

void add_custom_block_make_args(cli::Command& command) {
    // Neither the target nor the key is marked as required, so the handler must cope with either
    // one missing.
    command.add_arg(cli::Arg::option("target")
                        .value_name("ID_OR_URL")
                        .help("Page or block ID, or a Lumora page or block URL, to receive the custom block")
                        .parse_with(parse_custom_block_target_arg)
                        .bind(&CustomBlockMakeArgs::target));
    // No parser is attached, so the key arrives as typed, and matching it to a deployed capability
    // is left to the handler.
    command.add_arg(cli::Arg::option("key").help("Deployed custom block capability key").bind(&CustomBlockMakeArgs::key));
    command.add_arg(lumora_version_option().bind(&CustomBlockMakeArgs::lumora_version));
    // The record has to be named, since nothing in the call lets the compiler deduce which fields
    // to bind.
    add_json_plain<CustomBlockMakeArgs>(command);
    // This command gets its own list instead of the shared workers text, because it covers
    // variables for public-API requests as well as workers requests.
    command.set_after_long_help(make_after_long_help());
    command.set_runs(handler(run_custom_block_make));
}

void add_custom_block_sample_args(cli::Command& command) {
    command.add_arg(cli::Arg::positional("id")
                        .value_name("ID_OR_URL")
                        .help("Data source ID, database ID, or Lumora URL")
                        .required()
                        .parse_with(ids::parse_data_source_id_arg)
                        .bind(&CustomBlockSampleArgs::id));
    // The default is written as text, the way a user would type it. A new default should stay
    // within the 1 to 50 that the parser accepts.
    command.add_arg(cli::Arg::option("limit")
                        .help("Maximum number of sample rows to include (1-50)")
                        .default_value("10")
                        .parse_with(parse_sample_limit_arg)
                        .bind(&CustomBlockSampleArgs::limit));
    // This flag and the next are declared without a conflict between them, unlike --json and
    // --plain, so the handler can receive both.
    command.add_arg(
        cli::Arg::flag("schema_only").help("Sample the schema only, without rows").bind(&CustomBlockSampleArgs::schema_only));
    command.add_arg(
        cli::Arg::flag("row_only").help("Sample rows only, without the schema").bind(&CustomBlockSampleArgs::row_only));
    // The sort, filter and version options come from shared helpers without a destination; the
    // bind call ties each to this record's field.
    command.add_arg(sort_spec_option().bind(&CustomBlockSampleArgs::sort));
    command.add_arg(filter_option().bind(&CustomBlockSampleArgs::filter));
    command.add_arg(filter_file_option().bind(&CustomBlockSampleArgs::filter_file));
    // There is no declared default, because the file name in the help depends on the data source
    // and is not known while arguments are parsed.
    command.add_arg(cli::Arg::option("out")
                        .value_name("FILE")
                        .help("Target file for the local JSON data source (default: data/<key>.json)")
                        .path()
                        .bind(&CustomBlockSampleArgs::out));
    command.add_arg(cli::Arg::flag("overwrite")
                        .help("Overwrite the target file instead of appending or erroring")
                        .bind(&CustomBlockSampleArgs::overwrite));
    command.add_arg(lumora_version_option().bind(&CustomBlockSampleArgs::lumora_version));
    command.set_after_long_help(sample_after_long_help());
    command.set_runs(handler(run_custom_block_sample));
}

// A new subcommand needs both a declaring function and an entry here; without the entry its
// arguments and handler are never reached from this group.
void build_custom_blocks_subcommands(cli::Command& custom_blocks) {
    custom_blocks.add_subcommand(
        leaf("dev", add_custom_block_dev_args, "Run a local dev shell for the custom blocks in a worker"));
    custom_blocks.add_subcommand(leaf("make", add_custom_block_make_args,
                                      "Add an instance of a deployed custom block definition to a Lumora page or block"));
    custom_blocks.add_subcommand(
        leaf("sample", add_custom_block_sample_args, "Sample a data source into a local JSON data source file"));
}

}  // namespace lmr::commands::workers
