/*
 * Turns requests, reply heads and bodies into dimmed lines on standard error. The log functions
 * build their text, cut bodies into lines and hand each line to write_line, the one way out. Text
 * from a body goes through write_prefixed, which removes control characters first, while header
 * values are checked for visible ASCII and replaced by a placeholder when they fail. No state is
 * kept between calls.
 */
#include "api/verbose_log.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>
#include <vector>

#include "api/status_text.hpp"
#include "base/utf8.hpp"
#include "output/sanitize.hpp"
#include "output/style.hpp"
#include "output/styled_stderr.hpp"

namespace lmr::api {

namespace {

// The one place a log line reaches standard error: dimmed, through the
// writer that removes the styling when standard error has no colour. A line
// that cannot be written is dropped.
void write_line(output::Console& console, std::string_view text) {
    std::string line;
    line.reserve(text.size() + 9);
    output::append_styled(line, output::style::kDimmed, text);
    line += '\n';
    (void)output::open_styled_stderr(console).write_all(line);
}

// A line of outside text: no control character reaches the terminal.
void write_prefixed(output::Console& console, std::string_view prefix, std::string_view text) {
    // Only `text` is sanitized; `prefix` is expected to be the program's own, such as ">" or "<".
    std::string line(prefix);
    line += ' ';
    line += output::sanitize_for_terminal(text);
    write_line(console, line);
}

// Each line of `text`: cut after every newline, a carriage return before it
// dropped, an unterminated last piece kept when not empty.
template <class Emit>
void for_each_line(std::string_view text, Emit emit) {
    // For "a\r\n\nb" this emits "a", an empty line and "b". A newline at the very end gives no
    // empty line after it, and empty text emits nothing. When no newline is left `nl` is npos, and
    // substr takes all the rest.
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        emit(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}

void log_headers(output::Console& console, std::string_view prefix, const Headers& headers, bool unsafe) {
    // The pairs are views into `headers` and string literals, so sorting copies no text and leaves
    // the caller's order alone.
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    pairs.reserve(headers.size());
    for (const auto& h : headers) {
        std::string_view value = h.value;
        if (h.name == "authorization" && !unsafe) {
            value = "<redacted>";
        } else if (!is_visible_ascii(value)) {
            value = "<non-utf8>";
        }
        pairs.emplace_back(h.name, value);
    }
    // Sorting comes after the replacement, so headers of the same name are ordered by the value as
    // shown.
    std::stable_sort(pairs.begin(), pairs.end());
    for (const auto& [name, value] : pairs) {
        std::string line(prefix);
        line.append(" ").append(name).append(": ").append(value);
        write_line(console, line);
    }
}

}  // namespace

std::string redact_url_userinfo(std::string_view url) {
    std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return std::string(url);
    std::size_t start = scheme_end + 3;
    // The authority ends at the first of these, so an "@" in a path or query is not taken for the
    // end of a password.
    std::size_t end = url.find_first_of("/?#", start);
    std::string_view authority = url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // The last "@" counts, so in "u:p@q@host" the whole of "u:p@q" is hidden.
    std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    std::string out(url.substr(0, start));
    out += "<redacted>";
    out += url.substr(start + at);
    return out;
}

bool is_visible_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c == '\t' || (c >= 32 && c <= 126); });
}

std::optional<std::string> loggable_content_type(const Response& response) {
    auto type = response.header("content-type");
    if (!type || !is_visible_ascii(*type)) return std::nullopt;
    return type;
}

void log_request(output::Console& console, std::string_view method, std::string_view url, const Headers& headers, bool unsafe) {
    std::string line = "> ";
    line.append(method).append(" ").append(output::sanitize_for_terminal(unsafe ? std::string(url) : redact_url_userinfo(url)));
    write_line(console, line);
    log_headers(console, ">", headers, unsafe);
}

void log_response(output::Console& console, std::uint16_t status, const Headers& headers, bool unsafe) {
    std::string line = "< " + std::to_string(status);
    if (auto phrase = reason_phrase(status)) line.append(" ").append(*phrase);
    write_line(console, line);
    log_headers(console, "<", headers, unsafe);
}

void log_json_body(output::Console& console, const nlohmann::json& value, std::string_view prefix) {
    std::string text;
    // The dump is finished before a line is written, so a value it throws on, such as one holding
    // a string that is not valid UTF-8, shows only the placeholder.
    try {
        text = value.dump(2, ' ', false);
    } catch (const nlohmann::json::exception&) {
        write_prefixed(console, prefix, "<unserializable body>");
        return;
    }
    for_each_line(text, [&](std::string_view line) { write_prefixed(console, prefix, line); });
}

void log_response_body(output::Console& console, std::string_view body, const std::optional<std::string>& content_type) {
    if (body.empty()) {
        write_line(console, "< <empty body>");
        return;
    }
    bool json = content_type && content_type->find("json") != std::string::npos;
    if (json) {
        // With exceptions off, a body that does not parse comes back discarded and falls through
        // to the text form below, so malformed JSON can still be read in the log.
        auto value = nlohmann::json::parse(body, nullptr, false);
        if (!value.is_discarded()) {
            log_json_body(console, value, "<");
            return;
        }
    }
    bool text = content_type && (content_type->starts_with("text/") || json || content_type->find("xml") != std::string::npos);
    // A body that is declared as text but is not valid UTF-8 is shown by its size only.
    if (text && is_valid_utf8(body)) {
        for_each_line(body, [&](std::string_view line) { write_prefixed(console, "<", line); });
        return;
    }
    write_line(console, "< <binary body, " + std::to_string(body.size()) + " bytes>");
}

}  // namespace lmr::api
