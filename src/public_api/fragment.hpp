// What `lmr api` shows of one operation besides calling it: the reduced
// OpenAPI fragment (the operation with the components it refers to, gathered
// by following `$ref` and security requirements), the addresses of its
// documentation pages, and a fetched page without its fixed banner.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/cli_error.hpp"
#include "public_api/paths.hpp"

namespace lmr::output {
struct Console;
}

namespace lmr::public_api {

// (kind, name) pairs naming "#/components/<kind>/<name>", in byte order.
using ReferenceSet = std::set<std::pair<std::string, std::string>>;

// The operation, its path's parameters, the document's "openapi", "info" and
// "servers", the security that applies, and every component reached.
Result<nlohmann::json> build_operation_fragment(const nlohmann::json& document, const OpenApiOperation& operation);

// Adds the component references reached from `value` (walking each new
// component in turn) to `refs`.
Result<void> collect_component_refs(const nlohmann::json& document, const nlohmann::json& value, ReferenceSet& refs);

// The component at "#/components/<kind>/<name>", or the missing-component error.
Result<const nlohmann::json*> resolve_component(const nlohmann::json& document, std::string_view kind, std::string_view name);

// The value at a JSON pointer's tokens (already unescaped), or null.
const nlohmann::json* find_at(const nlohmann::json& document, std::initializer_list<std::string_view> tokens);

struct OperationDocsLinks {
    std::optional<std::string> reference;
    std::vector<std::string> guides;
};

// The documentation pages an operation names in "x-lumora-docs-ref" and
// "x-lumora-docs-guides".
OperationDocsLinks operation_docs_links(std::string_view docs_base_url, const nlohmann::json& operation);

// The documentation page of an operation, or an Api error when it names none.
Result<std::string> operation_docs_url(std::string_view docs_base_url, std::string_view method, std::string_view path,
                                       const nlohmann::json& operation);

// The Markdown page of a reference (a path, or an absolute URL whose path
// counts) under the documentation base URL.
std::string docs_page_url(std::string_view docs_base_url, std::string_view reference);

// The page without the documentation-index banner it starts with.
std::string strip_docs_index_banner(std::string text);

}  // namespace lmr::public_api
