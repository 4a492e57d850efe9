/*
 * Turns the column options into one map from destination column to its entry, and checks the input
 * format by file name. The map is built in a fixed order: the mapping file first, then each --map,
 * then each --date-format, which can only add to an entry already there. The mapping file is read
 * key by key, and each value must fit one of the two forms of an entry. The first problem ends the
 * work with an error; no partial map is returned.
 */
#include "commands/tabrix/rows/import/mapping.hpp"

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "commands/tabrix/rows/import/message_quote.hpp"
#include "output/visible_controls.hpp"
#include "platform/atomic_file.hpp"
#include "platform/limits.hpp"
#include "records/json_reader.hpp"
#include "records/record.hpp"

namespace lmr::commands::tabrix::import {

namespace {

// Set as the reader's fault when a value is sound JSON but no entry, so that it reaches the user
// by the same path as a syntax error.
constexpr std::string_view kUntagged = "data did not match any variant of untagged enum MappingEntry";

// The position is worked out from the reader's text and added only to a fault that has one; other
// faults give their text alone.
std::string reader_error(const records::JsonReader& r) {
    const auto& fault = r.fault();
    return fault.positioned ? fault.text + records::position_suffix(r.text(), fault.offset) : fault.text;
}

// The extension of the last path component: after its last dot, unless that
// dot is the component's first character.
std::string_view extension(std::string_view path) {
    // The directories go first, so that a dot in one of them does not count: "data.csv/rows" has
    // no extension. Neither has ".csv", while "a.b.CSV" gives "CSV".
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

// Folds only A to Z, whatever the locale; other bytes must be equal as they are.
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

// Gives nullopt for a value that fits neither form, and leaves the wording of the error to the
// caller.
std::optional<MappingEntry> MappingEntry::read(const nlohmann::json& value) {
    if (value.is_string()) return MappingEntry{value.get<std::string>(), std::nullopt, false};
    if (!value.is_object()) return std::nullopt;
    auto source = value.find("source");
    if (source == value.end() || !source->is_string()) return std::nullopt;
    MappingEntry entry{source->get<std::string>(), std::nullopt, true};
    // A null format counts as none given, but a format of another type turns the whole entry down
    // rather than being dropped.
    if (auto format = value.find("format"); format != value.end() && !format->is_null()) {
        if (!format->is_string()) return std::nullopt;
        entry.format = format->get<std::string>();
    }
    return entry;
}

Result<void> infer_import_format(std::string_view file, bool input_format_given) {
    if (input_format_given || equals_ascii_nocase(extension(file), "csv")) return {};
    return fail(CliError::usage("Cannot infer the input format. Pass --input-format csv."));
}

Result<std::pair<std::string, std::string>> split_destination_value(std::string_view text, std::string_view option) {
    // Only the first equals sign splits: "Due=a=b" gives "Due" and "a=b". A destination with an
    // equals sign in its name can therefore come only from the mapping file.
    auto eq = text.find('=');
    if (eq == std::string_view::npos) return fail(CliError::usage(std::string(option) + " must use DESTINATION=VALUE."));
    std::string_view destination = text.substr(0, eq);
    std::string_view value = text.substr(eq + 1);
    // Nothing is trimmed, so a value of one space passes and stays a space.
    if (destination.empty() || value.empty()) return fail(CliError::usage(std::string(option) + " destination and value cannot be empty."));
    return std::pair{std::string(destination), std::string(value)};
}

std::expected<ImportMapping, std::string> read_mapping_text(std::string_view text) {
    records::JsonReader r(text, records::Source::Text);
    ImportMapping mapping;
    if (!records::detail::open_map(r)) return std::unexpected(reader_error(r));
    bool first = true;
    while (true) {
        auto next = r.object_next(first);
        if (next == records::JsonReader::Next::Fail) return std::unexpected(reader_error(r));
        if (next == records::JsonReader::Next::End) break;
        std::string_view key_view;
        if (!r.string(key_view)) return std::unexpected(reader_error(r));
        std::string key(key_view);
        if (!r.colon()) return std::unexpected(reader_error(r));
        nlohmann::json value;
        if (!r.free_value(value, false)) return std::unexpected(reader_error(r));
        auto entry = MappingEntry::read(value);
        if (!entry) {
            // The value has already been read in full here, so the reader itself has no fault yet;
            // one is set for reader_error to report.
            r.fail_here(std::string(kUntagged));
            return std::unexpected(reader_error(r));
        }
        mapping.insert_or_assign(std::move(key), std::move(*entry));
    }
    if (!r.finish()) return std::unexpected(reader_error(r));
    return mapping;
}

Result<ImportMapping> parse_import_mapping(const std::optional<std::string>& mapping_file, const std::vector<std::string>& maps,
                                           const std::vector<std::string>& date_formats) {
    ImportMapping mapping;
    if (mapping_file) {
        auto text = platform::read_input_file(*mapping_file, platform::kInputLimit);
        const std::string shown = output::with_visible_controls(*mapping_file);
        std::string read_message = "Failed to read mapping file " + shown;
        if (!text) return fail(CliError::io(read_message, std::move(text.error())));
        // Checked before the JSON reader sees the text, so that bad bytes are reported as a
        // failure to read the file, not to parse it.
        if (!is_valid_utf8(*text)) return fail(CliError::io(read_message, Cause("stream did not contain valid UTF-8")));
        auto read = read_mapping_text(*text);
        if (!read) return fail(CliError::json("Failed to parse mapping file " + shown, Cause(read.error())));
        mapping = std::move(*read);
    }
    for (const auto& text : maps) {
        auto pair = split_destination_value(text, "--map");
        if (!pair) return fail(std::move(pair.error()));
        auto [destination, header] = std::move(*pair);
        // Stricter than a key repeated within the file, where the last value wins: a destination
        // already set by the file or by an earlier --map is an error, never an override.
        if (mapping.contains(destination)) {
            return fail(CliError::usage("Destination column " + quote_for_message(destination) + " is mapped more than once."));
        }
        mapping.emplace(std::move(destination), MappingEntry{std::move(header), std::nullopt, false});
    }
    for (const auto& text : date_formats) {
        auto pair = split_destination_value(text, "--date-format");
        if (!pair) return fail(std::move(pair.error()));
        auto [destination, format] = std::move(*pair);
        // Looked up after all --map options are in, so the order of the two options on the command
        // line does not matter.
        auto found = mapping.find(destination);
        if (found == mapping.end()) {
            return fail(CliError::usage("--date-format destination " + quote_for_message(destination) +
                                        " also needs --map or a mapping-file entry."));
        }
        MappingEntry& entry = found->second;
        // The format may come from the mapping file or from an earlier --date-format; neither is
        // replaced.
        if (entry.format) {
            return fail(CliError::usage("Destination column " + quote_for_message(destination) + " has more than one date format."));
        }
        // A plain entry becomes a detailed one: "Due=due_on" from --map and "Due=%d.%m.%Y" from
        // --date-format end as source "due_on", format "%d.%m.%Y", detailed true.
        entry.detailed = true;
        entry.format = std::move(format);
    }
    return mapping;
}

}  // namespace lmr::commands::tabrix::import
