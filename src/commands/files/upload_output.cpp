#include "commands/files/upload_output.hpp"

#include <nlohmann/json.hpp>

#include "output/console.hpp"
#include "output/json_print.hpp"
#include "output/mode.hpp"
#include "output/sanitize.hpp"
#include "output/sanitize.hpp"
#include "output/style.hpp"
#include "output/table.hpp"

namespace lmr::commands::files {

namespace {

constexpr std::size_t kLabelWidth = 15;

// The text of a `number_of_parts` member: a number or a string.
std::optional<std::string> part_count_text(const nlohmann::json& parts, const char* key) {
    auto it = parts.find(key);
    if (it == parts.end() || !(it->is_number() || it->is_string())) return std::nullopt;
    return output::json_field_text(parts, key);
}

std::string human_lines(const output::Console& console, const nlohmann::json& record) {
    std::string out;
    auto line = [&](std::string_view label, std::string_view value) {
        output::append_padded(out, label, kLabelWidth);
        out.append(value).push_back('\n');
    };
    // What the service says is shown as text, never as terminal controls.
    auto field = [&](std::string_view key) { return output::sanitize_for_terminal(output::json_field_text(record, key)); };
    line("ID", field("id"));
    line("Filename", field("filename"));
    line("Status", field("status"));
    line("Content type", field("content_type"));
    line("Content length", field("content_length"));
    line("Created time", field("created_time"));
    line("Last edited", field("last_edited_time"));
    line("Expiry time", field("expiry_time"));
    if (auto parts = record.find("number_of_parts"); parts != record.end() && parts->is_object()) {
        auto sent = part_count_text(*parts, "sent");
        auto total = part_count_text(*parts, "total");
        if (sent && total) line("Parts", output::sanitize_for_terminal(*sent + "/" + *total));
    }
    for (auto [label, key] : {std::pair{"Upload URL", "upload_url"}, std::pair{"Complete URL", "complete_url"}}) {
        std::string url = field(key);
        if (!url.empty()) line(label, output::format_hyperlink(console, url, false));
    }
    return out;
}

std::string plain_line(const nlohmann::json& record, bool terminal) {
    std::string out;
    for (const char* key : {"id", "filename", "status", "content_type", "content_length", "created_time", "expiry_time"}) {
        if (!out.empty()) out.push_back('\t');
        out += output::plain_cell(output::json_field_text(record, key), terminal);
    }
    return out + "\n";
}

}  // namespace

Result<void> print_file_upload(output::Console& console, const nlohmann::json& record, bool json, bool plain) {
    switch (output::output_mode_from_flags(json, plain, console)) {
        case output::OutputMode::Json:
            return output::print_json_value(console, record, "Failed to serialize file upload");
        case output::OutputMode::Plain:
            return wrap_output_write_error(console.out.write(plain_line(record, console.out.is_terminal())));
        case output::OutputMode::Human:
            break;
    }
    return wrap_output_write_error(console.out.write(human_lines(console, record)));
}

}  // namespace lmr::commands::files
