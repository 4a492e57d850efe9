/*
 * Wraps file access and JSON checks so that each failure becomes a `CliError` naming the file by
 * the caller's `shown` text, with the underlying error as its cause. The load template in the
 * header reads the text, parses it and then looks for repeated keys, so a syntax error is reported
 * ahead of a repeated key.
 */
#include "config/config_file.hpp"

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "platform/atomic_file.hpp"

namespace lmr::config {

Result<std::optional<std::string>> read_config_text(const std::filesystem::path& path, std::string_view shown) {
    auto text = platform::read_file_if_exists(path);
    if (!text) return fail(CliError::io("Failed to read " + std::string(shown), std::move(text.error())));
    // A missing file has no text to check; testing `*text` first keeps `**text` from being read on
    // an empty optional.
    if (*text && !is_valid_utf8(**text)) {
        return fail(CliError::io("Failed to read " + std::string(shown), Cause("stream did not contain valid UTF-8")));
    }
    return std::move(*text);
}

Result<void> write_config_text(const std::filesystem::path& path, std::string_view shown, std::string_view text,
                               std::optional<mode_t> mode) {
    if (auto written = platform::write_file_atomic(path, text, {.mode = mode}); !written) {
        return fail(CliError::io("Failed to write " + std::string(shown), std::move(written.error())));
    }
    return {};
}

CliError parse_error(std::string_view shown, const records::ReadError& error) {
    return CliError::json("Failed to parse " + std::string(shown), Cause(error.message));
}

Result<void> refuse_repeated_keys(std::string_view text, std::string_view shown) {
    // Values the record skips may nest deeper than any it reads, so this
    // walk has no depth limit.
    if (auto unique = records::check_unique_keys(text); !unique) return fail(parse_error(shown, unique.error()));
    return {};
}

}  // namespace lmr::config
