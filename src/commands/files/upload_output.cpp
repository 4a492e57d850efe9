/*
 * Prints one upload record in the form that the flags and the console select. JSON hands the whole
 * record to the shared record printer, while the other two forms build their full text first and
 * write it in one go, so a failed write is reported from a single call. The builders just read the
 * record and return a string; the stream is touched in `print_file_upload` alone.
 */
#include "commands/files/upload_output.hpp"

#include "output/console.hpp"
#include "output/json_print.hpp"
#include "output/mode.hpp"
#include "output/sanitize.hpp"
#include "output/style.hpp"
#include "output/table.hpp"
#include "records/print.hpp"
#include "records/value_access.hpp"

namespace lmr::commands::files {

namespace {

// The column where values start: the longest label, "Content length", has 14 characters, which
// leaves one space after it.
constexpr std::size_t kLabelWidth = 15;

// The text of a `number_of_parts` member: a number or a string.
std::optional<std::string> part_count_text(records::Value::Ref parts, std::string_view key) {
    auto member = records::find(parts, key);
    // Other kinds of value give nothing, so the caller drops its line instead of showing an object
    // or a null as a count.
    if (!member || !(records::is_number(*member) || records::is_string(*member))) return std::nullopt;
    return records::value_cell_text(*member);
}

// The first eight lines are written whatever their fields hold, so a person finds them in the same
// places; the part count and the two URLs appear just when there is something to show.
std::string human_lines(const output::Console& console, records::Value::Ref record) {
    std::string out;
    auto line = [&](std::string_view label, std::string_view value) {
        output::append_padded(out, label, kLabelWidth);
        out.append(value).push_back('\n');
    };
    // What the service says is shown as text, never as terminal controls.
    auto field = [&](std::string_view key) { return output::sanitize_for_terminal(records::value_field_text(record, key)); };
    line("ID", field("id"));
    line("Filename", field("filename"));
    line("Status", field("status"));
    line("Content type", field("content_type"));
    line("Content length", field("content_length"));
    line("Created time", field("created_time"));
    line("Last edited", field("last_edited_time"));
    line("Expiry time", field("expiry_time"));
    if (auto parts = records::find(record, "number_of_parts"); parts && records::is_object(*parts)) {
        auto sent = part_count_text(*parts, "sent");
        auto total = part_count_text(*parts, "total");
        // Needs both counts: 2 sent of 3 prints `2/3`, and with one of them missing the line is
        // left out.
        if (sent && total) line("Parts", output::sanitize_for_terminal(*sent + "/" + *total));
    }
    for (auto [label, key] : {std::pair{"Upload URL", "upload_url"}, std::pair{"Complete URL", "complete_url"}}) {
        std::string url = field(key);
        // The URL has been through `field`, and so was sanitised before `format_hyperlink` sees
        // it. The order matters, because sanitising afterwards would also hit any terminal
        // sequences the link is made of.
        if (!url.empty()) line(label, output::format_hyperlink(console, url, false));
    }
    return out;
}

std::string plain_line(records::Value::Ref record, bool terminal) {
    std::string out;
    // The order of these keys is the column order that scripts read, so moving or inserting one
    // shifts the columns after it. `last_edited_time` is shown to people but is not a column here.
    for (const char* key : {"id", "filename", "status", "content_type", "content_length", "created_time", "expiry_time"}) {
        if (!out.empty()) out.push_back('\t');
        out += output::plain_cell(records::value_field_text(record, key), terminal);
    }
    return out + "\n";
}

}  // namespace

Result<void> print_file_upload(output::Console& console, const records::Value& record, bool json, bool plain) {
    switch (output::output_mode_from_flags(json, plain, console)) {
        case output::OutputMode::Json:
            return records::print_value(console, record, "Failed to serialize file upload", output::JsonLayout::Pretty);
        case output::OutputMode::Plain:
            return wrap_output_write_error(console.out.write(plain_line(record.root(), console.out.is_terminal())));
        case output::OutputMode::Human:
            // Leaves the switch for the return below, which also gives the function a result on
            // the path the compiler sees after the switch.
            break;
    }
    return wrap_output_write_error(console.out.write(human_lines(console, record.root())));
}

}  // namespace lmr::commands::files
