/*
 * Builds shell candidates from an OpenAPI document. For paths, complete_api_path loads the
 * document through a worker thread it waits for, lists the operations, folds them into one help
 * text per path and keeps the paths that match the typed text. A failed step there gives an empty
 * list, so the loader's error text is dropped. Method candidates come from operations the caller
 * already holds, with no loading.
 */
#include "public_api/completion.hpp"

#include <chrono>
#include <exception>
#include <optional>
#include <thread>

#include "api/http.hpp"
#include "base/utf8.hpp"
#include "public_api/openapi_cache.hpp"

namespace lmr::public_api {

Result<nlohmann::json> run_public_api_completion_thread(const EnvVars& env) {
    std::optional<Result<nlohmann::json>> result;
    auto load = [&]() noexcept {
        // Nothing may escape the thread: an exception there would end the
        // process in the middle of the user's TAB.
        try {
            auto client = api::HttpClient::build(env, std::chrono::milliseconds(kCompletionTimeoutMs));
            auto loaded = load_openapi_spec(env, client);
            if (loaded) {
                result.emplace(std::move(loaded->document));
            } else {
                result.emplace(std::unexpected(std::move(loaded.error())));
            }
        } catch (...) {
            result.emplace(fail(CliError::api_message("Public API completion loading thread panicked.")));
        }
    };
    try {
        std::thread loader(load);
        // The lambda borrows env and result by reference, so the thread must end before result is
        // read or this frame goes; the join also makes its write visible here without a lock.
        loader.join();
    } catch (const std::exception& e) {
        return fail(CliError::api_message(std::string("Failed to initialize completion runtime: ") + e.what()));
    }
    if (!result) return fail(CliError::api_message("Public API completion loading thread panicked."));
    return std::move(*result);
}

PathHelp path_help_texts(const std::vector<OperationSummary>& rows) {
    PathHelp paths;
    for (const auto& row : rows) {
        std::string item = row.summary.empty() ? row.method : row.method + " " + row.summary;
        // Only neighbouring rows are merged, so rows must come grouped by path. A GET with summary
        // "List" followed by a POST without one gives "GET List; POST".
        if (!paths.empty() && paths.back().first == row.path) {
            paths.back().second += "; " + item;
        } else {
            paths.emplace_back(row.path, std::move(item));
        }
    }
    return paths;
}

std::vector<CompletionCandidate> path_completion_candidates(const PathHelp& paths, std::string_view prefix, bool keep_slash) {
    std::vector<CompletionCandidate> out;
    for (const auto& [path, help] : paths) {
        if (!path.starts_with(prefix)) continue;
        // The prefix is matched against the full path above; only the inserted value loses its
        // slash, while the key keeps it: /v1/pages gives the value v1/pages.
        std::string_view value = path;
        if (!keep_slash) {
            while (value.starts_with('/')) value.remove_prefix(1);
        }
        out.push_back(CompletionCandidate{std::string(value), help, "public-api-path:" + path});
    }
    return out;
}

std::vector<CompletionCandidate> method_completion_candidates(const std::vector<OpenApiOperation>& operations,
                                                              std::string_view prefix) {
    std::vector<CompletionCandidate> out;
    for (const auto& op : operations) {
        if (!op.method.starts_with(prefix)) continue;
        std::string help;
        // A summary that is missing or not a string leaves the help empty; get<std::string> would
        // throw on another type.
        if (op.operation.is_object()) {
            auto summary = op.operation.find("summary");
            if (summary != op.operation.end() && summary->is_string()) help = summary->get<std::string>();
        }
        out.push_back(CompletionCandidate{op.method, std::move(help), "public-api-method:" + op.path + ":" + op.method});
    }
    return out;
}

std::vector<CompletionCandidate> complete_api_path(std::string_view typed, const EnvVars& env) {
    if (!is_valid_utf8(typed)) return {};
    auto document = run_public_api_completion_thread(env);
    if (!document) return {};
    auto rows = list_operations(*document);
    if (!rows) return {};
    // Taken from the text as typed, before normalising, so that candidates begin the way the user
    // began.
    const bool keep_slash = typed.starts_with('/');
    return path_completion_candidates(path_help_texts(*rows), normalize_api_path(typed), keep_slash);
}

}  // namespace lmr::public_api
