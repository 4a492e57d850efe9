/*
 * Finds operations in a loaded OpenAPI document by path and method, and flattens them into summary
 * rows. Lookups go through resolve_path, which refuses OAuth paths, normalises the input, picks
 * exactly one key of "paths" and collects the operations under it; select_operation then narrows
 * these to one. list_operations goes over the whole "paths" object instead and leaves the OAuth
 * keys out. Results hold copies of the JSON, so they do not depend on the document once returned.
 */
#include "public_api/paths.hpp"

#include <algorithm>
#include <array>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "output/visible_controls.hpp"

namespace lmr::public_api {

namespace {

constexpr std::string_view kOauthPrefix = "/v1/oauth";
// Lower case, as the keys stand in a path item. Other members, such as "parameters" or "head", are
// not taken as operations.
constexpr std::array<std::string_view, 5> kMethodKeys = {"delete", "get", "patch", "post", "put"};
constexpr std::string_view kLsHint = "Run `lmr api ls` to inspect available endpoints.";

bool is_method_key(std::string_view key) { return std::find(kMethodKeys.begin(), kMethodKeys.end(), key) != kMethodKeys.end(); }

// Empty segments are dropped, so "/v1//pages/" gives "v1" and "pages". The views point into the
// caller's text and must not outlive it.
std::vector<std::string_view> segments_of(std::string_view path) {
    std::vector<std::string_view> out;
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view seg = path.substr(0, slash);
        if (!seg.empty()) out.push_back(seg);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

// The whole segment must be in braces: "{page_id}" is a template, while "{id}.json" is compared
// literally. The size test keeps a lone "{" or "}" out.
bool is_template(std::string_view segment) { return segment.size() >= 2 && segment.front() == '{' && segment.back() == '}'; }

// Both sides need the same number of segments, and a template accepts one segment with whatever
// text: "/v1/pages/{page_id}" matches "/v1/pages/abc" but not "/v1/pages/abc/children". Literal
// segments are compared with case.
bool template_matches(std::string_view key, std::string_view path) {
    auto keys = segments_of(key);
    auto given = segments_of(path);
    if (keys.size() != given.size()) return false;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!is_template(keys[i]) && keys[i] != given[i]) return false;
    }
    return true;
}

Result<const nlohmann::json*> paths_object(const nlohmann::json& document) {
    if (document.is_object()) {
        auto it = document.find("paths");
        if (it != document.end() && it->is_object()) return &*it;
    }
    return fail(CliError::api_message("OpenAPI spec is missing a top-level `paths` object."));
}

// A missing or non-string member gives an empty string, so summary rows need no separate error
// path.
std::string string_member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

OperationSummary summarize(std::string method, std::string path, const nlohmann::json& operation) {
    OperationSummary row{std::move(method), std::move(path), string_member(operation, "summary"), {},
                         string_member(operation, "operationId")};
    // Operations from resolve_path may hold a value that is not an object; such a row keeps its
    // method and path and has empty text and no tags.
    if (operation.is_object()) {
        auto tags = operation.find("tags");
        if (tags != operation.end() && tags->is_array()) {
            for (const auto& tag : *tags) {
                if (tag.is_string()) row.tags.push_back(tag.get<std::string>());
            }
        }
    }
    return row;
}

}  // namespace

// " v1/pages/ " becomes "/v1/pages", and empty input becomes "/", which the size test below keeps
// from being stripped.
std::string normalize_api_path(std::string_view path) {
    std::string out(trim_whitespace(path));
    if (!out.starts_with('/')) out.insert(out.begin(), '/');
    if (out.size() > 1) {
        while (!out.empty() && out.back() == '/') out.pop_back();
    }
    return out;
}

Result<void> reject_oauth_path(std::string_view path) {
    // Normalises the path itself, so callers may pass what the user typed: "v1/oauth/token" is
    // refused just like "/v1/oauth/token".
    if (normalize_api_path(path).starts_with(kOauthPrefix)) {
        return fail(CliError::api("OAuth endpoints are not yet supported by `lmr api`.",
                                  "Use `lmr api ls` to inspect the currently supported public API surface."));
    }
    return {};
}

Result<ResolvedPath> resolve_path(const nlohmann::json& document, std::string_view path) {
    if (auto refused = reject_oauth_path(path); !refused) return std::unexpected(std::move(refused.error()));
    const std::string normalized = normalize_api_path(path);
    auto paths = paths_object(document);
    if (!paths) return std::unexpected(std::move(paths.error()));

    std::vector<std::string> candidates;
    // An exact key wins before templates are tried, so "/v1/pages/search" is not ambiguous beside
    // "/v1/pages/{page_id}", and a template typed as it stands in the document finds itself.
    if ((*paths)->contains(normalized)) {
        candidates.push_back(normalized);
    } else {
        for (const auto& [key, item] : (*paths)->items()) {
            // OAuth keys are skipped again because matching ignores empty segments:
            // "/v1//oauth/token" passes the prefix test above, yet has the same segments as
            // "/v1/oauth/token".
            if (!key.starts_with(kOauthPrefix) && template_matches(key, normalized)) candidates.push_back(key);
        }
    }
    if (candidates.empty()) {
        return fail(CliError::api("No OpenAPI operation matched " + output::in_backticks(normalized) + ".", std::string(kLsHint)));
    }
    // Two templates can fit one path, for example "/v1/{a}/x" and "/v1/b/{c}" for "/v1/b/x". No
    // key is preferred; the error lists them all so that the user can type one exactly.
    if (candidates.size() > 1) {
        return fail(CliError::api("Multiple OpenAPI paths matched " + output::in_backticks(normalized) + ": " + join(candidates, ", "),
                                  "Use the templated path explicitly when requesting `--spec`, `--docs`, or endpoint help."));
    }
    ResolvedPath resolved{std::move(candidates.front()), {}};
    const nlohmann::json& item = (*paths)->at(resolved.path);
    if (!item.is_object()) return fail(CliError::api_message("OpenAPI path item for `" + resolved.path + "` is not an object."));
    for (const auto& [key, value] : item.items()) {
        // Each operation gets its own copy of the value and of the whole path item, which
        // build_operation_fragment later reads for shared parameters. The value is not checked to
        // be an object.
        if (is_method_key(key)) resolved.operations.push_back(OpenApiOperation{ascii_upper(key), resolved.path, value, item});
    }
    // Gives the order DELETE, GET, PATCH, POST, PUT, which the error texts and summaries keep.
    std::stable_sort(resolved.operations.begin(), resolved.operations.end(),
                     [](const OpenApiOperation& a, const OpenApiOperation& b) { return a.method < b.method; });
    return resolved;
}

Result<std::vector<OpenApiOperation>> resolve_operations_for_path(const nlohmann::json& document, std::string_view path) {
    auto resolved = resolve_path(document, path);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    return std::move(resolved->operations);
}

Result<std::vector<OpenApiOperation>> require_operations(ResolvedPath resolved) {
    // A path item may hold only members that are no operations (head,
    // options, parameters); there is nothing to show or call then.
    if (resolved.operations.empty()) {
        return fail(CliError::api("No supported methods found for `" + resolved.path + "`.", std::string(kLsHint)));
    }
    return std::move(resolved.operations);
}

Result<OpenApiOperation> select_operation(const nlohmann::json& document, std::string_view path,
                                          const std::optional<std::string>& method) {
    auto resolved = resolve_path(document, path);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    // Copied because `resolved` is moved into require_operations below, while the last error still
    // needs the path.
    const std::string doc_path = resolved->path;
    if (method) {
        // Stored methods are upper case, so "get" has to become "GET" before it is compared.
        const std::string wanted = ascii_upper(*method);
        std::vector<std::string> available;
        for (auto& op : resolved->operations) {
            if (op.method == wanted) return std::move(op);
            available.push_back(op.method);
        }
        return fail(CliError::api("`" + doc_path + "` does not support " + output::in_backticks(wanted) + ".",
                                  "Available methods: " + join(available, ", ")));
    }
    auto operations = require_operations(std::move(*resolved));
    if (!operations) return std::unexpected(std::move(operations.error()));
    // Without a method, the choice is made only when there is nothing to choose between. Otherwise
    // the error lists every method with its summary, such as "GET Retrieve a page; PATCH Update a
    // page".
    if (operations->size() == 1) return std::move(operations->front());
    std::vector<std::string> items;
    for (const auto& op : *operations) items.push_back(op.method + " " + string_member(op.operation, "summary"));
    return fail(CliError::api("Multiple methods are available for `" + doc_path + "`: " + join(items, "; "),
                              "Pass `-X <METHOD>` to choose the operation you want."));
}

std::vector<OperationSummary> summarize_operations(const std::vector<OpenApiOperation>& operations) {
    std::vector<OperationSummary> rows;
    rows.reserve(operations.size());
    for (const auto& op : operations) rows.push_back(summarize(op.method, op.path, op.operation));
    return rows;
}

Result<std::vector<OperationSummary>> list_operations(const nlohmann::json& document) {
    auto paths = paths_object(document);
    if (!paths) return std::unexpected(std::move(paths.error()));
    std::vector<OperationSummary> rows;
    for (const auto& [key, item] : (*paths)->items()) {
        // A path item that is not an object is passed over, so one bad entry does not spoil the
        // list; resolve_path reports it as an error when that path is asked for.
        if (key.starts_with(kOauthPrefix) || !item.is_object()) continue;
        for (const auto& [method, operation] : item.items()) {
            if (is_method_key(method) && operation.is_object()) rows.push_back(summarize(ascii_upper(method), key, operation));
        }
    }
    // Orders by path first, then by method within a path, both by plain string comparison.
    std::stable_sort(rows.begin(), rows.end(), [](const OperationSummary& a, const OperationSummary& b) {
        if (a.path != b.path) return a.path < b.path;
        return a.method < b.method;
    });
    return rows;
}

// All five keys are written for every row, in this order; absent data shows as "" or an empty
// array, so readers can count on the keys being there.
void write_operation_summary(output::JsonWriter& writer, const OperationSummary& summary) {
    writer.begin_object();
    writer.key("method");
    writer.string(summary.method);
    writer.key("path");
    writer.string(summary.path);
    writer.key("summary");
    writer.string(summary.summary);
    writer.key("tags");
    writer.begin_array();
    for (const auto& tag : summary.tags) writer.string(tag);
    writer.end_array();
    writer.key("operation_id");
    writer.string(summary.operation_id);
    writer.end_object();
}

}  // namespace lmr::public_api
