// Value parsers that the command-line grammars attach to arguments taking an
// ID, a link, a sort order, a limit or a free text. Each takes the raw bytes
// of the value as the system delivered them. A refusal is either the parser's
// invalid-UTF-8 error or an invalid value with the message to show after
// "invalid value '<value>' for '<argument>': "; the command-line parser turns
// both into its usage error (exit status 2).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace lmr::ids {

struct ValueError {
    enum class Kind : std::uint8_t { InvalidUtf8, InvalidValue };
    Kind kind;
    // For InvalidValue the reason; for InvalidUtf8 the parser's own text.
    std::string message;
};

template <class T>
using ValueResult = std::expected<T, ValueError>;

inline constexpr std::string_view kInvalidUtf8Message = "invalid UTF-8 was detected in one or more arguments";

struct SortSpec {
    std::string property_name;
    bool is_descending = false;

    bool operator==(const SortSpec&) const = default;
};

// Hyphenated UUIDs only, as typed (untrimmed); the result is the value
// unchanged, except the attempt run ID, which is lower-cased.
ValueResult<std::string> parse_worker_id_arg(std::string_view raw);
ValueResult<std::string> parse_run_id_arg(std::string_view raw);
ValueResult<std::string> parse_workflow_run_id_arg(std::string_view raw);
ValueResult<std::string> parse_attempt_run_id_arg(std::string_view raw);
ValueResult<std::string> parse_workspace_id_arg(std::string_view raw);

// An ID or a link (trimmed); the result is the canonical ID.
ValueResult<std::string> parse_data_source_id_arg(std::string_view raw);
ValueResult<std::string> parse_database_id_or_url_arg(std::string_view raw);
ValueResult<std::string> parse_join_target_id_arg(std::string_view raw);
ValueResult<std::string> parse_skill_page_arg(std::string_view raw);

// A bare UUID (trimmed, hyphenated or compact) other than the nil UUID.
ValueResult<std::string> parse_non_nil_uuid_arg(std::string_view raw);

// Any text that is not empty once trimmed; the result is the trimmed text.
ValueResult<std::string> parse_non_empty_arg(std::string_view raw);

// An unsigned 64-bit decimal number: an optional "+", then digits only,
// refused in the words of the usual integer reader ("invalid digit found in
// string", "number too large to fit in target type", …).
ValueResult<std::uint64_t> parse_u64_arg(std::string_view raw);

// A decimal number of at least 1: an optional "+", then digits only.
ValueResult<std::uint64_t> parse_min_one_limit_arg(std::string_view raw);

// "<property>" (ascending) or "<property> asc|ascending|desc|descending".
ValueResult<SortSpec> parse_sort_spec_arg(std::string_view raw);

}  // namespace lmr::ids
