/*
 * Reads UUIDs out of what a user typed and words the refusal when a check fails. Extraction is
 * lenient: it cuts the text down to its last path segment and accepts a hyphenated UUID there or
 * 32 hex digits, the latter also behind a title. Link parsing runs that first and then takes the
 * query and fragment from the URL parser, while the argument checks accept just the hyphenated
 * form and share one message.
 */
#include "ids/ids.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "ids/url.hpp"
#include "output/visible_controls.hpp"

namespace lmr::ids {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_compact_uuid(std::string_view text) { return text.size() == 32 && std::ranges::all_of(text, is_hex); }

// Needs exactly 32 characters: the cuts at 8, 12, 16 and 20 give groups of 8-4-4-4-12.
std::string hyphenate(std::string_view digits) {
    std::string lower = ascii_lower(digits);
    return lower.substr(0, 8) + "-" + lower.substr(8, 4) + "-" + lower.substr(12, 4) + "-" + lower.substr(16, 4) + "-" +
           lower.substr(20);
}

std::string invalid_id_message(std::string_view value, std::string_view label) {
    return "Invalid " + std::string(label) + " " + output::in_backticks(value) + ". Expected a UUID.";
}

}  // namespace

bool is_hyphenated_uuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !is_hex(text[i])) return false;
    }
    return true;
}

std::optional<std::string> extract_uuid(std::string_view text) {
    std::string_view t = trim_whitespace(text);
    t = t.substr(0, t.find_first_of("?#"));
    while (t.ends_with('/')) t.remove_suffix(1);
    std::string_view segment = t.substr(t.rfind('/') + 1);  // npos + 1 == 0: the whole text

    if (is_hyphenated_uuid(segment)) return ascii_lower(segment);
    // Guards the subtraction below, which would wrap round for a shorter segment.
    if (segment.size() < 32) return std::nullopt;
    std::string_view digits = segment.substr(segment.size() - 32);
    if (!std::ranges::all_of(digits, is_hex)) return std::nullopt;
    // A slug is a title, a "-" and the digits; a word glued to them is not.
    if (segment.size() > 32 && segment[segment.size() - 33] != '-') return std::nullopt;
    return hyphenate(digits);
}

std::optional<std::string> parse_uuid(std::string_view text) {
    std::string_view t = trim_whitespace(text);
    // The shape is checked first because extract_uuid alone would also accept a link or a slug;
    // here it just normalises case and hyphens.
    if (!is_hyphenated_uuid(t) && !is_compact_uuid(t)) return std::nullopt;
    return extract_uuid(t);
}

std::optional<ParsedIdOrUrl> parse_id_or_url_arg(std::string_view text) {
    auto id = extract_uuid(text);
    if (!id) return std::nullopt;
    ParsedIdOrUrl parsed;
    parsed.extracted_id = std::move(*id);
    auto url = parse_absolute_url(trim_whitespace(text));
    if (!url) return parsed;

    parsed.is_bare_id = false;
    if (url->fragment) parsed.fragment_id = parse_uuid(*url->fragment);
    if (url->path.size() >= 4 && url->path.starts_with("/ds/")) parsed.is_data_source_link = true;
    if (url->query) {
        for (const auto& [key, value] : form_decode(*url->query)) {
            if (key == "v") {
                parsed.is_data_source_link = true;
                // A `v` of any value marks a data source, but the ID comes from the first `v` that
                // parses: "v=x&v=<uuid>" yields the UUID.
                if (!parsed.v_param_id) parsed.v_param_id = parse_uuid(value);
            } else if (key == "p") {
                if (!parsed.p_param_id) parsed.p_param_id = parse_uuid(value);
            }
        }
    }
    return parsed;
}

std::expected<std::string, std::string> check_uuid_arg(std::string_view value, std::string_view label,
                                                       std::string_view hint) {
    if (is_hyphenated_uuid(value)) return std::string(value);
    // The hint is folded into the one string here; invalid_id_error hands it to CliError
    // separately.
    return std::unexpected(invalid_id_message(value, label) + " Hint: " + std::string(hint));
}

Result<void> invalid_id_error(std::string_view value, std::string_view label, std::string_view hint) {
    if (is_hyphenated_uuid(value)) return {};
    return fail(CliError::user(invalid_id_message(value, label), std::string(hint)));
}

Result<void> validate_run_id(std::string_view value) { return invalid_id_error(value, "run ID", kRunIdHint); }

Result<void> validate_worker_id(std::string_view value) { return invalid_id_error(value, "worker ID", kWorkerIdHint); }

}  // namespace lmr::ids
