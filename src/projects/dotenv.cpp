/*
 * Turns the text of a `.env` file into entries and back, and compares sets of variables.
 * parse_dotenv cuts the text into lines and parse_line makes each a decoded pair or an untouched
 * raw line; merge_pulled_env writes the entries out again with remote values laid over them.
 * Reader and writer must agree: quote_dotenv_value may leave a value bare only when the trimming
 * in parse_line and decode_value would give it back unchanged. Both diffs share changes_to, which
 * reports additions and changes but no removals.
 */
#include "projects/dotenv.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "output/console.hpp"
#include "output/sanitize.hpp"
#include "output/style.hpp"

namespace lmr::projects {

namespace {

// Quotes count only as a matching pair around the whole value; a lone or unmatched quote stays
// part of it. Single quotes keep their content literally, while double quotes have escapes
// resolved.
std::string decode_value(std::string_view raw) {
    if (raw.size() < 2) return std::string(raw);
    if (raw.front() == '\'' && raw.back() == '\'') return std::string(raw.substr(1, raw.size() - 2));
    if (raw.front() != '"' || raw.back() != '"') return std::string(raw);
    std::string_view inner = raw.substr(1, raw.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        // A backslash with nothing after it is kept, so the index below cannot run past the end:
        // `"a\"` decodes to a and a backslash.
        if (inner[i] != '\\' || i + 1 == inner.size()) {
            out += inner[i];
            continue;
        }
        char next = inner[++i];
        // An escape other than n, r or t yields the character itself, which covers the escaped
        // quote and backslash.
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
    }
    return out;
}

DotenvEntry parse_line(std::string_view line) {
    std::string_view trimmed = trim_whitespace(line);
    if (trimmed.empty() || trimmed.front() == '#') return DotenvRaw{std::string(line)};
    std::size_t eq = trimmed.find('=');
    if (eq == std::string_view::npos) return DotenvRaw{std::string(line)};
    // The first "=" splits the line, so `A=b=c` gives the key A and the value `b=c`.
    std::string_view key = trim_whitespace(trimmed.substr(0, eq));
    if (key.empty()) return DotenvRaw{std::string(line)};
    return DotenvKeyValue{std::string(key), decode_value(trim_whitespace(trimmed.substr(eq + 1)))};
}

bool is_whitespace_at(std::string_view text, std::size_t pos) {
    auto ch = decode_utf8(text, pos);
    return ch.code_point && is_unicode_whitespace(*ch.code_point);
}

// Where the last character of `text` starts.
std::size_t last_char_start(std::string_view text) {
    // The text must not be empty, or this wraps around; needs_quotes returns early for that case.
    // The loop steps back over at most three continuation bytes: for "a" followed by the bytes C2
    // A0 it moves from 2 to 1, and the two-byte character found there ends the text exactly. If
    // the decoded length does not reach the end, the last byte is taken alone.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    auto ch = decode_utf8(text, start);
    return start + ch.length == text.size() ? start : text.size() - 1;
}

bool needs_quotes(std::string_view value) {
    if (value.empty()) return true;
    // A line feed would split the line. A backslash alone needs no quoting, since unquoted values
    // are not unescaped.
    if (value.find_first_of("\n\r\"#") != std::string_view::npos) return true;
    if (value.front() == '\'') return true;
    // The reader trims every kind of white space, not just spaces and tabs.
    return is_whitespace_at(value, 0) || is_whitespace_at(value, last_char_start(value));
}

std::string key_line(const std::string& key, std::string_view value) { return key + "=" + quote_dotenv_value(value); }

// What `target` gains from `source`: its keys that `target` lacks, and
// those whose value differs. The map's order is byte order.
EnvChanges changes_to(const EnvMap& target, const EnvMap& source) {
    EnvChanges changes;
    for (const auto& [key, value] : source) {
        auto it = target.find(key);
        if (it == target.end()) changes.added.push_back(key);
        else if (it->second != value) changes.changed.push_back(key);
    }
    return changes;
}

}  // namespace

std::vector<DotenvEntry> parse_dotenv(std::string_view text) {
    std::vector<DotenvEntry> entries;
    while (!text.empty()) {
        std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        // Only a carriage return before a line feed is part of the line end, so a merged file
        // comes out with plain line feeds.
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        entries.push_back(parse_line(line));
        if (lf == std::string_view::npos) break;
        // Text that ends in a line feed leaves nothing here, so "A=1\n" is one entry with no blank
        // line after it.
        text.remove_prefix(lf + 1);
    }
    return entries;
}

bool is_env_variable_name(std::string_view key) {
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (key.empty() || !letter(key.front())) return false;
    return std::all_of(key.begin(), key.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

std::string quote_dotenv_value(std::string_view value) {
    if (!needs_quotes(value)) return std::string(value);
    std::string out = "\"";
    for (char c : value) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            default: out += c;
        }
    }
    out += '"';
    return out;
}

std::string merge_pulled_env(const std::vector<DotenvEntry>& entries, const EnvMap& remote) {
    std::vector<std::string> lines;
    std::map<std::string, bool> present;
    for (const auto& entry : entries) {
        if (const auto* raw = std::get_if<DotenvRaw>(&entry)) {
            lines.push_back(raw->line);
            continue;
        }
        const auto& kv = std::get<DotenvKeyValue>(entry);
        // A key that occurs twice keeps both lines, each with the remote value if there is one,
        // and is not appended again below.
        present[kv.key] = true;
        auto it = remote.find(kv.key);
        lines.push_back(key_line(kv.key, it != remote.end() ? it->second : kv.value));
    }
    for (const auto& [key, value] : remote) {
        if (!present.contains(key)) lines.push_back(key_line(key, value));
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    // The text ends in one added line feed, but with no lines at all it stays empty.
    if (!text.empty()) text += '\n';
    return text;
}

EnvChanges diff_pulled_env(const std::vector<DotenvEntry>& entries, const EnvMap& remote) {
    EnvMap local;
    for (const auto& entry : entries) {
        // The last occurrence of a repeated key wins.
        if (const auto* kv = std::get_if<DotenvKeyValue>(&entry)) local[kv->key] = kv->value;
    }
    return changes_to(local, remote);
}

// The arguments swap places because the service is what gains the changes here.
EnvChanges diff_env_for_push(const EnvMap& local, const EnvMap& remote) { return changes_to(remote, local); }

std::string format_env_changes(const EnvChanges& changes, bool colour) {
    std::string out;
    auto line = [&](std::string_view style, std::string_view sign, const std::string& key) {
        out += "  ";
        std::string text = std::string(sign) + " " + key;
        if (colour) output::append_styled(out, style, text);
        else out += text;
        out += '\n';
    };
    for (const auto& key : changes.added) line(output::style::kGreen, "+", key);
    for (const auto& key : changes.changed) line(output::style::kYellow, "~", key);
    return out;
}

void print_env_changes(output::Console& console, const EnvChanges& changes) {
    // The plan is advisory: a failed write to standard error changes nothing.
    // The keys may come from the service: no control character of theirs reaches a terminal.
    EnvChanges shown = changes;
    bool terminal = console.err.is_terminal();
    for (auto* keys : {&shown.added, &shown.changed}) {
        // Only the copy is rewritten; the caller's keys stay as they were.
        for (auto& key : *keys) key = output::for_sink(key, terminal);
    }
    (void)console.err.write(format_env_changes(shown, output::colour_enabled(console, true)));
}

}  // namespace lmr::projects
