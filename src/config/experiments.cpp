/*
 * Builds the set of enabled experiment names from a comma-separated variable or, failing that,
 * from the list in config.json. load_experiments splits and trims the variable's value and puts
 * each name through parse_experiment, so one unknown name fails the whole load. Names in the
 * variable replace the configured list; the two are not merged.
 */
#include "config/experiments.hpp"

#include <cstdint>

#include "config/global_config.hpp"
#include "output/visible_controls.hpp"

namespace lmr::config {

namespace {

// Indexed by the enumeration's position, so the order must match Experiment.
constexpr std::array<std::string_view, 4> kNames = {"apps", "skills", "agent-tools", "tabrix"};

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// The code point starting at `text[i]` and its length; `text` is valid UTF-8.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t i) {
    auto b = static_cast<std::uint8_t>(text[i]);
    // The lead byte tells the length. For e2 80 89 it is 3, and c grows from 0x2 to 0x80 to
    // 0x2009, which is_white_space accepts.
    std::size_t len = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3f);
    return {c, len};
}

// Trims the Unicode white space characters from both ends.
std::string_view trim(std::string_view text) {
    while (!text.empty()) {
        auto [c, len] = code_point_at(text, 0);
        if (!is_white_space(c)) break;
        text.remove_prefix(len);
    }
    while (!text.empty()) {
        // Steps back over continuation bytes (10xxxxxx) to the lead byte, so that a blank of
        // several bytes is recognised and removed whole.
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xc0) == 0x80) --start;
        auto [c, len] = code_point_at(text, start);
        if (!is_white_space(c)) break;
        text.remove_suffix(len);
    }
    return text;
}

}  // namespace

std::string_view name(Experiment experiment) { return kNames[static_cast<std::size_t>(experiment)]; }

Result<Experiment> parse_experiment(std::string_view text) {
    for (Experiment e : kExperiments) {
        if (text == name(e)) return e;
    }
    std::string known;
    for (std::string_view n : kNames) {
        if (!known.empty()) known += ", ";
        known += n;
    }
    return fail(CliError::user("Unknown experiment: " + output::with_visible_controls(text), "Known experiments: " + known));
}

Result<ExperimentSet> load_experiments(const EnvVars& env) {
    if (auto value = env.get("LUMORA_CLI_EXPERIMENTS")) {
        ExperimentSet names;
        std::string_view rest = *value;
        for (;;) {
            std::size_t comma = rest.find(',');
            // "apps, ,skills" gives the pieces "apps", "" and "skills", and the empty one is
            // dropped. Without a comma, find returns npos and substr takes all that remains, which
            // makes it the last piece.
            std::string_view piece = trim(rest.substr(0, comma));
            if (!piece.empty()) names.emplace(piece);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        // A value of commas and blanks only leaves the choice to config.json.
        if (!names.empty()) {
            // The set is sorted, so of several unknown names the first in byte order is the one
            // reported.
            for (const auto& n : names) {
                if (auto ok = parse_experiment(n); !ok) return std::unexpected(ok.error());
            }
            return names;
        }
    }
    auto config = load_config(env);
    if (!config) return std::unexpected(config.error());
    return ExperimentSet(config->experiments.begin(), config->experiments.end());
}

}  // namespace lmr::config
