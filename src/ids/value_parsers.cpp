/*
 * Turns the raw bytes of command-line values into IDs, numbers, trimmed text or sort orders, or
 * into a ValueError that says why not. Every parser tests for valid UTF-8 first, directly or
 * through the helper it calls, and only then looks at the content. The ID parsers differ mainly in
 * which lookup they hand the value to: a strict check of the UUID as typed, or a search for an ID
 * inside a link. Nothing is kept between calls, and results are owned strings or plain values, so
 * the raw view need not outlive the call.
 */
#include "ids/value_parsers.hpp"

#include "base/utf8.hpp"
#include "ids/ids.hpp"
#include "output/visible_controls.hpp"

namespace lmr::ids {

namespace {

// Carries no result type of its own: std::unexpected converts to ValueResult of whatever type the
// calling parser returns, so number, text and sort parsers can all share it.
std::unexpected<ValueError> invalid(std::string message) {
    return std::unexpected(ValueError{ValueError::Kind::InvalidValue, std::move(message)});
}

// The common first step: the value must be text.
std::optional<std::unexpected<ValueError>> check_utf8(std::string_view raw) {
    // The sense is reversed: an empty optional means the bytes are good, and a filled one is the
    // error to return. Callers therefore write `if (auto bad = ...) return *bad;`.
    if (is_valid_utf8(raw)) return std::nullopt;
    return std::unexpected(ValueError{ValueError::Kind::InvalidUtf8, std::string(kInvalidUtf8Message)});
}

// Hands label and hint to check_uuid_arg and passes its refusal text on unchanged as an
// InvalidValue, so the wording for these IDs is settled there and not here.
ValueResult<std::string> hyphenated(std::string_view raw, std::string_view label, std::string_view hint) {
    if (auto bad = check_utf8(raw)) return *bad;
    auto checked = check_uuid_arg(raw, label, hint);
    if (!checked) return invalid(std::move(checked.error()));
    return std::move(*checked);
}

ValueResult<std::string> extracted(std::string_view raw, std::string_view message_before, std::string_view message_after) {
    if (auto bad = check_utf8(raw)) return *bad;
    auto id = extract_uuid(raw);
    // The message quotes the whole value as typed, between the two halves the caller supplies.
    // Those halves bring their own spacing and punctuation.
    if (!id) return invalid(std::string(message_before) + output::in_backticks(raw) + std::string(message_after));
    return std::move(*id);
}

// The last white-space character of `text`: its offset and length in bytes.
std::optional<std::pair<std::size_t, std::size_t>> last_whitespace(std::string_view text) {
    std::optional<std::pair<std::size_t, std::size_t>> found;
    // Steps by the decoded length so that i stays on the first byte of a character. A space of
    // several bytes is thus found whole and never matched in its middle.
    for (std::size_t i = 0; i < text.size();) {
        auto ch = decode_utf8(text, i);
        // Each later match replaces the earlier one, so the last one remains. For "Due Date desc"
        // the match at byte 3 gives way to the one at byte 8, length 1.
        if (ch.code_point && is_unicode_whitespace(*ch.code_point)) found = std::pair{i, ch.length};
        i += ch.length;
    }
    return found;
}

// Folds only A to Z, byte by byte and without the locale, so "DESC" equals "desc" while bytes
// outside ASCII must match exactly.
bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

ValueResult<std::string> parse_worker_id_arg(std::string_view raw) { return hyphenated(raw, "worker ID", kWorkerIdHint); }

ValueResult<std::string> parse_run_id_arg(std::string_view raw) { return hyphenated(raw, "run ID", kRunIdHint); }

ValueResult<std::string> parse_workflow_run_id_arg(std::string_view raw) {
    return hyphenated(raw, "workflow run ID", "Run `lmr apps workflows runs list` to look up the correct run ID.");
}

ValueResult<std::string> parse_attempt_run_id_arg(std::string_view raw) {
    auto id = hyphenated(raw, "attempt run ID",
                         "Copy the attempt run ID from `lmr apps workflows runs get` or `runs logs` output.");
    // Folding A to F is enough, because a value that passed the UUID check has no other letters. A
    // refusal skips this and is returned as it is.
    if (id) {
        for (auto& c : *id) {
            if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return id;
}

ValueResult<std::string> parse_workspace_id_arg(std::string_view raw) {
    return hyphenated(raw, "workspace ID", "Copy the workspace ID from your Lumora workspace settings.");
}

ValueResult<std::string> parse_data_source_id_arg(std::string_view raw) {
    if (auto bad = check_utf8(raw)) return *bad;
    auto parsed = parse_id_or_url_arg(raw);
    if (!parsed) {
        return invalid("Invalid database or data source " + output::in_backticks(raw) +
                       ". Expected a UUID or a link to a Lumora database.");
    }
    // Only the ID is kept; whatever else parse_id_or_url_arg learned from a link is dropped here.
    return std::move(parsed->extracted_id);
}

ValueResult<std::string> parse_database_id_or_url_arg(std::string_view raw) {
    return extracted(raw, "Invalid database ",
                     ". Expected a Lumora data source ID or a link to a Lumora database. Hint: Copy the database "
                     "link from Lumora, or run `lmr datasources resolve <database-id>` to look up its data source ID.");
}

ValueResult<std::string> parse_join_target_id_arg(std::string_view raw) {
    return extracted(raw, "Invalid join target ",
                     ". Expected an TABRIX table ID, Lumora database ID, data source ID, or Lumora database link.");
}

ValueResult<std::string> parse_skill_page_arg(std::string_view raw) {
    return extracted(raw, "Invalid page ",
                     ". Expected a Lumora page ID or a link to a Lumora page. Hint: Copy the page link from Lumora "
                     "with \"Copy link\".");
}

ValueResult<std::string> parse_non_nil_uuid_arg(std::string_view raw) {
    if (auto bad = check_utf8(raw)) return *bad;
    auto id = parse_uuid(raw);
    // The nil test compares text, so it relies on parse_uuid returning the hyphenated form even
    // when the value was typed without hyphens.
    if (!id || *id == "00000000-0000-0000-0000-000000000000") {
        return invalid("Invalid collection ID " + output::in_backticks(raw) + ". Expected a non-nil UUID.");
    }
    return std::move(*id);
}

ValueResult<std::string> parse_non_empty_arg(std::string_view raw) {
    if (auto bad = check_utf8(raw)) return *bad;
    std::string_view trimmed = trim_whitespace(raw);
    if (trimmed.empty()) return invalid("value cannot be empty");
    return std::string(trimmed);
}

ValueResult<std::uint64_t> parse_u64_arg(std::string_view raw) {
    if (auto bad = check_utf8(raw)) return *bad;
    if (raw.empty()) return invalid("cannot parse integer from empty string");
    std::string_view digits = raw;
    // Only one sign is dropped: "+5" reads as 5, "++5" fails at the second plus and "-5" at the
    // minus. A lone "+" is refused below as a bad digit, not as an empty string.
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return invalid("invalid digit found in string");
    std::uint64_t value = 0;
    // Digit by digit, so a bad character after an overflow is not reached.
    for (char c : digits) {
        if (c < '0' || c > '9') return invalid("invalid digit found in string");
        auto d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently. With value
        // 1844674407370955161, a next digit of 5 gives a bound of 1844674407370955161 and is
        // accepted as the largest number; a 6 lowers the bound to 1844674407370955160 and is
        // refused.
        if (value > (UINT64_MAX - d) / 10) return invalid("number too large to fit in target type");
        value = value * 10 + d;
    }
    return value;
}

ValueResult<std::uint64_t> parse_min_one_limit_arg(std::string_view raw) {
    auto value = parse_u64_arg(raw);
    // Looks at the number and not the text, so "0", "+0" and "000" are all refused. Errors from
    // parse_u64_arg pass through with their own message.
    if (value && *value == 0) return invalid("limit must be at least 1");
    return value;
}

ValueResult<SortSpec> parse_sort_spec_arg(std::string_view raw) {
    if (auto bad = check_utf8(raw)) return *bad;
    std::string_view trimmed = trim_whitespace(raw);
    if (trimmed.empty()) return invalid("sort cannot be empty. Use `<property>` or `<property> asc|desc`.");
    auto space = last_whitespace(trimmed);
    // A single word is always a property, even when it reads like a direction: "desc" sorts
    // ascending by a property named desc.
    if (!space) return SortSpec{std::string(trimmed), false};

    // Offset plus length skips the whole separator, however many bytes it takes. "Due Date desc"
    // splits at byte 8 into the direction "desc" and the property "Due Date"; trimming the
    // property also removes further spaces before the separator.
    std::string_view direction = trimmed.substr(space->first + space->second);
    std::string_view property = trim_whitespace(trimmed.substr(0, space->first));
    bool descending;
    if (iequals_ascii(direction, "asc") || iequals_ascii(direction, "ascending")) {
        descending = false;
    } else if (iequals_ascii(direction, "desc") || iequals_ascii(direction, "descending")) {
        descending = true;
    } else {
        // A property name of several words needs an explicit direction, because its last word is
        // otherwise read as one: "Due Date" is refused with "Date" as the direction.
        return invalid("invalid sort " + output::in_backticks(raw) +
                       ": expected `<property>` or `<property> asc|desc`, got direction " + output::in_backticks(direction) +
                       ". Quote property names with spaces, for example: `\"Due Date desc\"`.");
    }
    if (property.empty()) return invalid("invalid sort " + output::in_backticks(raw) + ": property name is empty.");
    return SortSpec{std::string(property), descending};
}

}  // namespace lmr::ids
