#include "completions/complete_request.hpp"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "cli/complete.hpp"
#include "cli/style.hpp"
#include "completions/completions_command.hpp"
#include "completions/shells.hpp"

namespace lmr::completions {

namespace {

std::vector<cli::Candidate> candidates_for(const std::vector<std::string>& words, const EnvVars& env, const TreeBuilder& tree) {
    cli::Command root = tree();
    cli::CompletionContext context{words, env, current_directory()};
    return cli::complete(root, context);
}

int base64_digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The payload record: {"version": 0..255, "args": [text, ...]} with its keys
// in any order and other keys skipped, or [version, args].
std::optional<std::vector<std::string>> words_of_payload(const nlohmann::json& payload) {
    const nlohmann::json* version = nullptr;
    const nlohmann::json* args = nullptr;
    if (payload.is_object()) {
        auto v = payload.find("version");
        auto a = payload.find("args");
        if (v == payload.end() || a == payload.end()) return std::nullopt;
        version = &*v;
        args = &*a;
    } else if (payload.is_array() && payload.size() == 2) {
        version = &payload[0];
        args = &payload[1];
    } else {
        return std::nullopt;
    }
    if (!version->is_number_unsigned() || version->get<std::uint64_t>() > 255 || !args->is_array()) return std::nullopt;
    std::vector<std::string> words;
    for (const auto& word : *args) {
        if (!word.is_string()) return std::nullopt;
        words.push_back(word.get<std::string>());
    }
    if (version->get<std::uint64_t>() != 1 || words.empty()) return std::nullopt;
    return words;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        int digit = base64_digit(text[i]);
        if (digit < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(digit);
        if (++count == 4) {
            out += static_cast<char>((bits >> 16) & 0xFF);
            out += static_cast<char>((bits >> 8) & 0xFF);
            out += static_cast<char>(bits & 0xFF);
            bits = 0;
            count = 0;
        }
    }
    // The last group: 2 or 3 digits, whose unused low bits must be zero.
    if (count == 2) {
        if (bits & 0xF) return std::nullopt;
        out += static_cast<char>((bits >> 4) & 0xFF);
    } else if (count == 3) {
        if (bits & 0x3) return std::nullopt;
        out += static_cast<char>((bits >> 10) & 0xFF);
        out += static_cast<char>((bits >> 2) & 0xFF);
    } else if (count != 0 || padding != 0) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::vector<std::string>> read_powershell_payload(std::string_view value) {
    auto bytes = decode_base64(value);
    if (!bytes) return std::nullopt;
    // Keys given twice and deep nesting are refused, as for every record read.
    std::vector<std::set<std::string>> open_objects;
    bool refused = false;
    auto check = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (depth > 127) refused = true;
        if (event == Event::object_start) open_objects.emplace_back();
        if (event == Event::object_end && !open_objects.empty()) open_objects.pop_back();
        if (event == Event::key && !open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second) {
            refused = true;
        }
        return !refused;
    };
    nlohmann::json payload = nlohmann::json::parse(*bytes, check, /*allow_exceptions=*/false);
    if (refused || payload.is_discarded()) return std::nullopt;
    return words_of_payload(payload);
}

std::string format_candidates(const std::vector<cli::Candidate>& candidates, bool with_help) {
    std::string out;
    for (const auto& c : candidates) {
        out += c.value;
        if (with_help && !c.help.empty()) {
            std::string help = cli::strip_escapes(c.help);
            std::string_view first = help;
            first = first.substr(0, first.find('\n'));
            if (first.ends_with('\r')) first.remove_suffix(1);
            out += '\t';
            out += first;
        }
        out += '\n';
    }
    return out;
}

std::optional<int> answer_env_completion(std::span<const std::string> argv, const EnvVars& env, output::Console& console,
                                         const TreeBuilder& tree) {
    auto request = env.get("COMPLETE");
    if (!request || request->empty() || *request == "0") return std::nullopt;
    auto shell = parse_shell(*request);
    if (!shell) {
        std::string message = cli::styled(cli::kErrorLabel, "error:") + " unknown shell '" + *request +
                              "', expected one of bash, elvish, fish, powershell, zsh\n";
        (void)cli::write_styled(console.err, message, env);
        return 2;
    }
    auto dashes = std::find(argv.begin() + (argv.empty() ? 0 : 1), argv.end(), "--");
    if (dashes == argv.end()) {
        std::string program = argv.empty() ? std::string() : argv.front();
        auto cwd = program.find('/') == std::string::npos ? std::nullopt : current_directory();
        (void)console.out.write(registration_script(*shell, "lmr", completer_path(program, cwd)));
        return 0;
    }
    std::vector<std::string> words;
    for (auto it = dashes + 1; it != argv.end(); ++it) words.push_back(to_utf8_lossy(*it));
    if (words.empty()) return 0;
    (void)console.out.write(format_candidates(candidates_for(words, env, tree), *shell != Shell::Bash));
    return 0;
}

bool answer_powershell_completion(const EnvVars& env, output::Sink& out, const TreeBuilder& tree) {
    auto value = env.get("LMR_COMPLETE_PAYLOAD");
    if (!value) return false;
    if (auto words = read_powershell_payload(*value)) (void)out.write(format_candidates(candidates_for(*words, env, tree), true));
    return true;
}

}  // namespace lmr::completions
