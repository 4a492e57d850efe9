/*
 * Supplies shell completion for the path and method of the `api` command. Paths come straight from
 * the public API's completer, while methods depend on the path already typed, so that is first
 * picked out of the line and then looked up in the API document. When a step of the method lookup
 * fails, the result is an empty list, not an error.
 */
#include "completions/api_completers.hpp"

#include <array>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "public_api/completion.hpp"

namespace lmr::completions {

namespace {

// The options before or among the `api` words that take the next word as
// their value (the global ones included).
constexpr std::array<std::string_view, 9> kValueOptions = {
    "-d", "--data", "-X", "--method", "--file", "--lumora-version", "--env", "--workers-config-file", "--apps-config-file"};

bool takes_value(std::string_view word) {
    for (auto option : kValueOptions) {
        // Only the exact spelling matches: `--method=GET` carries its value with it, so the word
        // after it must not be skipped.
        if (word == option) return true;
    }
    return false;
}

std::vector<cli::Candidate> to_candidates(std::vector<public_api::CompletionCandidate> found) {
    std::vector<cli::Candidate> out;
    out.reserve(found.size());
    for (auto& c : found) out.push_back(cli::Candidate{std::move(c.value), std::move(c.help)});
    return out;
}

}  // namespace

std::optional<std::string> api_path_on_line(std::span<const std::string> words) {
    bool in_api = false;
    bool positional_only = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        std::string_view word = words[i];
        if (!positional_only && word == "--") {
            positional_only = true;
            continue;
        }
        // A lone "-" is too short to be an option and counts as a positional.
        if (!positional_only && word.starts_with('-') && word.size() > 1) {
            // In `lmr api -X POST /v1/items` this steps over POST, which would otherwise be taken
            // for the path.
            if (takes_value(word)) ++i;
            continue;
        }
        // The first positional has to be `api`; with another command there, the line has no API
        // path.
        if (!in_api) {
            if (word != "api") return std::nullopt;
            in_api = true;
            continue;
        }
        if (word == "ls") return std::nullopt;
        return std::string(word);
    }
    return std::nullopt;
}

std::vector<cli::Candidate> complete_api_path_arg(const cli::CompletionContext& context, std::string_view current) {
    return to_candidates(public_api::complete_api_path(current, context.env));
}

std::vector<cli::Candidate> complete_api_method(const cli::CompletionContext& context, std::string_view current) {
    if (!is_valid_utf8(current) || context.words.empty()) return {};
    // The last word is the one being completed, so it is left out of the search. The empty check
    // above keeps size() - 1 from wrapping round.
    auto path = api_path_on_line(context.words.first(context.words.size() - 1));
    if (!path) return {};
    auto document = public_api::run_public_api_completion_thread(context.env);
    if (!document) return {};
    auto operations = public_api::resolve_operations_for_path(*document, public_api::normalize_api_path(*path));
    if (!operations) return {};
    // Upper-cased so that a typed `po` is looked up as `PO`.
    return to_candidates(public_api::method_completion_candidates(*operations, ascii_upper(current)));
}

}  // namespace lmr::completions
