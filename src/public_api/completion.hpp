// Shell completion of `lmr api`: the paths of the OpenAPI document with
// their methods as help, and the methods of one path. The document is loaded
// on a thread of its own with a short time limit; every failure gives no
// candidates and prints nothing.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/env.hpp"
#include "error/cli_error.hpp"
#include "public_api/paths.hpp"

namespace lmr::public_api {

struct CompletionCandidate {
    std::string value;
    std::string help;
    // Names the candidate: "public-api-path:<path>", "public-api-method:<path>:<METHOD>".
    std::string key;
};

// The time limit of each request the completion loader makes.
inline constexpr int kCompletionTimeoutMs = 2000;

// The document, loaded on its own thread with a client whose requests time
// out after 2 s; a stale copy serves without a warning.
Result<nlohmann::json> run_public_api_completion_thread(const EnvVars& env);

// The paths that start with the typed text (normalised).
std::vector<CompletionCandidate> complete_api_path(std::string_view typed, const EnvVars& env);

// One (path, help) pair per document path, in path order.
using PathHelp = std::vector<std::pair<std::string, std::string>>;
PathHelp path_help_texts(const std::vector<OperationSummary>& rows);

// The paths that start with `prefix`; without `keep_slash` their leading "/" goes.
std::vector<CompletionCandidate> path_completion_candidates(const PathHelp& paths, std::string_view prefix, bool keep_slash);

// The methods that start with `prefix` (already upper case).
std::vector<CompletionCandidate> method_completion_candidates(const std::vector<OpenApiOperation>& operations,
                                                              std::string_view prefix);

}  // namespace lmr::public_api
