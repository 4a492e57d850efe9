#include "output/json_print.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

#include "output/console.hpp"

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
    try {
        // The library's pretty form is the one we want: "{}" and "[]" for
        // empty containers, the short escapes and lower-case \u00xx for the
        // other controls, and `std::map` keeps the keys in byte order.
        return value.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(Cause(e.what()));
    }
}

Result<void> write_json_value(Sink& out, const nlohmann::json& value, std::string_view failure_message) {
    return write_json_text(out, json_value_text(value), failure_message);
}

Result<void> print_json_value(Console& console, const nlohmann::json& value, std::string_view failure_message) {
    std::lock_guard guard(console.out.lock());
    return write_json_value(console.out, value, failure_message);
}

}  // namespace lmr::output
