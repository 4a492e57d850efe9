#include "output/json_print.hpp"

#include <mutex>

#include "output/console.hpp"
#include "output/json_writer.hpp"

namespace lmr::output {

Result<void> write_json_text(Sink& out, Step<std::string> text, std::string_view failure_message) {
    if (!text) return fail(CliError::json(std::string(failure_message), std::move(text.error())));
    text->push_back('\n');
    if (auto written = out.write(*text); !written) {
        return fail(CliError::io("Failed to write JSON output", std::move(written.error())));
    }
    return {};
}

Step<std::string> json_value_text(const nlohmann::json& value) {
    JsonWriter w(JsonWriter::Style::Indented);
    w.value(value);
    return std::move(w).finish();
}

Step<std::string> compact_json_value_text(const nlohmann::json& value) {
    JsonWriter w(JsonWriter::Style::Compact);
    w.value(value);
    return std::move(w).finish();
}

Result<void> write_json_value(Sink& out, const nlohmann::json& value, std::string_view failure_message) {
    return write_json_text(out, json_value_text(value), failure_message);
}

Result<void> print_json_value(Console& console, const nlohmann::json& value, std::string_view failure_message,
                              JsonLayout layout) {
    std::lock_guard guard(console.out.lock());
    return write_json_text(console.out,
                           layout == JsonLayout::Pretty ? json_value_text(value) : compact_json_value_text(value),
                           failure_message);
}

}  // namespace lmr::output
