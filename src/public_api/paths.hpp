// Paths and operations of the public API's OpenAPI document: the path as a
// user types it, normalised; the refusal of the OAuth paths; the match of a
// path against the document's "paths" (exactly, else through templated
// segments such as {page_id}); the choice of one operation by method; and
// the list of every operation. Pure functions over a loaded document.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/cli_error.hpp"
#include "output/json_writer.hpp"

namespace lmr::public_api {

// One operation found for a path.
struct OpenApiOperation {
    std::string method;  // upper case
    std::string path;    // the document's key (the template)
    nlohmann::json operation;
    nlohmann::json path_item;
};

// One row of the endpoint list.
struct OperationSummary {
    std::string method;
    std::string path;
    std::string summary;
    std::vector<std::string> tags;
    std::string operation_id;
};

// Trimmed, with one leading "/", without trailing "/" (a lone "/" stays).
std::string normalize_api_path(std::string_view path);

// The Api error for paths under "/v1/oauth", which `lmr api` does not serve.
Result<void> reject_oauth_path(std::string_view path);

// The document key that matches `path` and its operations, ordered by method.
struct ResolvedPath {
    std::string path;
    std::vector<OpenApiOperation> operations;
};
Result<ResolvedPath> resolve_path(const nlohmann::json& document, std::string_view path);

// The operations of the one matching path, ordered by method; maybe none.
Result<std::vector<OpenApiOperation>> resolve_operations_for_path(const nlohmann::json& document, std::string_view path);

// The operations of a resolved path; an Api error when it has none, for the
// forms that need at least one.
Result<std::vector<OpenApiOperation>> require_operations(ResolvedPath resolved);

// The operation for `method` (any letter case), or the single operation
// when no method is given.
Result<OpenApiOperation> select_operation(const nlohmann::json& document, std::string_view path,
                                          const std::optional<std::string>& method);

std::vector<OperationSummary> summarize_operations(const std::vector<OpenApiOperation>& operations);

// Every operation whose value is an object, ordered by path and method.
Result<std::vector<OperationSummary>> list_operations(const nlohmann::json& document);

// {"method","path","summary","tags","operation_id"}.
void write_operation_summary(output::JsonWriter& writer, const OperationSummary& summary);

}  // namespace lmr::public_api
