// The service names every object by a UUID, and users type it in several
// shapes: hyphenated, as 32 hex digits, or inside a link copied from the web
// application. These are the checks and conversions all commands share.
// IDs are handled as bytes: nothing here splits a character.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "error/cli_error.hpp"

namespace lmr::ids {

// 36 characters, "-" at 8, 13, 18 and 23, hex digits of either case elsewhere.
bool is_hyphenated_uuid(std::string_view text);

// The UUID in an ID, a title slug ("Title-<32 hex>") or a link whose last
// path segment is one of those, in canonical lower-case hyphenated form.
std::optional<std::string> extract_uuid(std::string_view text);

// A bare UUID only (trimmed; hyphenated or 32 hex digits), canonical form.
std::optional<std::string> parse_uuid(std::string_view text);

struct ParsedIdOrUrl {
    std::string extracted_id;
    std::optional<std::string> p_param_id;
    std::optional<std::string> v_param_id;
    std::optional<std::string> fragment_id;
    bool is_bare_id = true;
    bool is_data_source_link = false;
};

// extract_uuid plus what a link carries besides: the IDs in its `p` and `v`
// query parameters and its fragment, and whether it points at a data source
// (path under "/ds/" or a `v` parameter). Nothing when extract_uuid finds none.
std::optional<ParsedIdOrUrl> parse_id_or_url_arg(std::string_view text);

// The value unchanged when it is a hyphenated UUID as typed (untrimmed),
// else "Invalid <label> `<value>`. Expected a UUID. Hint: <hint>".
std::expected<std::string, std::string> check_uuid_arg(std::string_view value, std::string_view label,
                                                       std::string_view hint);

// CliError::User "Invalid <label> `<value>`. Expected a UUID." with `hint`
// unless the value is a hyphenated UUID.
Result<void> invalid_id_error(std::string_view value, std::string_view label, std::string_view hint);
Result<void> validate_run_id(std::string_view value);
Result<void> validate_worker_id(std::string_view value);

// The labels and hints of the ID checks, shared with the value parsers.
inline constexpr std::string_view kWorkerIdHint =
    "Pass the worker ID, not the worker name. Run `lmr workers list` to look up the correct ID.";
inline constexpr std::string_view kRunIdHint = "Run `lmr workers runs list <worker-id>` to look up the correct run ID.";

}  // namespace lmr::ids
