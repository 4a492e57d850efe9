/*
 * Cuts a loaded OpenAPI document down to what concerns one operation, and turns the operation's
 * documentation references into page addresses. The fragment is built around one ReferenceSet: the
 * path's parameters, the operation and its security schemes are walked first to fill the set, then
 * each pair in it is looked up again and copied into the result. Lookups hand out pointers into
 * the caller's JSON, so that JSON must stay alive and unchanged while they are in use. The
 * documentation functions read references through trimmed_text, so a missing, non-string or blank
 * one counts as none.
 */
#include "public_api/fragment.hpp"

#include <mutex>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "ids/url.hpp"
#include "output/console.hpp"
#include "output/json_print.hpp"
#include "public_api/docs_base.hpp"

namespace lmr::public_api {

namespace {

constexpr std::string_view kComponentPrefix = "#/components/";

// The (kind, name) of a "$ref" that names a component of this document.
std::optional<std::pair<std::string, std::string>> component_ref(const nlohmann::json& ref) {
    if (!ref.is_string()) return std::nullopt;
    const auto& text = ref.get_ref<const std::string&>();
    if (text.size() < kComponentPrefix.size() || !text.starts_with(kComponentPrefix)) return std::nullopt;
    std::string_view rest = std::string_view(text).substr(kComponentPrefix.size());
    // The first slash after the prefix separates kind from name: "#/components/schemas/Page"
    // leaves "schemas/Page", which gives ("schemas", "Page").
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    return std::pair{std::string(rest.substr(0, slash)), std::string(rest.substr(slash + 1))};
}

// A new pair enters the set, is resolved and handed back for walking; a
// known pair gives nothing.
Result<const nlohmann::json*> enter(const nlohmann::json& document, ReferenceSet& refs, std::string kind, std::string name) {
    // The pair goes in before it is resolved, so a component that refers back to itself is already
    // known when the walk meets it again. Both strings have been moved into the set by then, so
    // the lookup reads them through the iterator.
    auto [it, inserted] = refs.emplace(std::move(kind), std::move(name));
    if (!inserted) return nullptr;
    return resolve_component(document, it->first, it->second);
}

const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Accepts "0" and "12" but refuses "" and "01", so an array element has just one spelling.
bool is_array_index(std::string_view token) {
    if (token.empty() || (token.size() > 1 && token[0] == '0')) return false;
    for (char c : token) {
        if (c < '0' || c > '9') return false;
    }
    // At most 18 digits keeps the value below 10^18, which fits in 64 bits, so the std::stoull in
    // find_at cannot overflow and throw.
    return token.size() <= 18;
}

std::optional<std::string> trimmed_text(const nlohmann::json* value) {
    if (!value || !value->is_string()) return std::nullopt;
    std::string_view text = trim_whitespace(value->get_ref<const std::string&>());
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

}  // namespace

// Goes down one level per token, by key in an object and by index in an array; a scalar met before
// the tokens run out gives null. An empty token list returns the document itself.
const nlohmann::json* find_at(const nlohmann::json& document, std::initializer_list<std::string_view> tokens) {
    const nlohmann::json* node = &document;
    for (std::string_view token : tokens) {
        if (node->is_object()) {
            node = member(*node, token);
        } else if (node->is_array() && is_array_index(token)) {
            std::size_t index = std::stoull(std::string(token));
            // The bounds test must come first, because the const operator[] of a JSON array does
            // not check its index.
            node = index < node->size() ? &(*node)[index] : nullptr;
        } else {
            node = nullptr;
        }
        if (!node) return nullptr;
    }
    return node;
}

Result<const nlohmann::json*> resolve_component(const nlohmann::json& document, std::string_view kind, std::string_view name) {
    if (const nlohmann::json* found = find_at(document, {"components", kind, name})) return found;
    return fail(CliError::api_message("OpenAPI component `#/components/" + std::string(kind) + "/" + std::string(name) +
                                      "` is missing."));
}

Result<void> collect_component_refs(const nlohmann::json& document, const nlohmann::json& value, ReferenceSet& refs) {
    // Depth first, as a recursive walk would go: an object's own component
    // before its members, members in key order. Components already in the
    // set are not walked again, so cycles end.
    std::vector<const nlohmann::json*> stack{&value};
    while (!stack.empty()) {
        const nlohmann::json* node = stack.back();
        stack.pop_back();
        if (node->is_array()) {
            // Pushed in reverse because the last one pushed is popped first: for [a, b], b goes in
            // before a, so a and all below it are walked before b.
            for (auto it = node->rbegin(); it != node->rend(); ++it) stack.push_back(&*it);
        } else if (node->is_object()) {
            for (auto it = node->rbegin(); it != node->rend(); ++it) stack.push_back(&*it);
            if (const nlohmann::json* ref = member(*node, "$ref")) {
                if (auto pair = component_ref(*ref)) {
                    // The component is pushed after the object's members and so is popped before
                    // them. A null result is a success that means the pair was already in the set,
                    // with nothing more to walk.
                    auto component = enter(document, refs, std::move(pair->first), std::move(pair->second));
                    if (!component) return std::unexpected(std::move(component.error()));
                    if (*component) stack.push_back(*component);
                }
            }
        }
    }
    return {};
}

Result<nlohmann::json> build_operation_fragment(const nlohmann::json& document, const OpenApiOperation& op) {
    nlohmann::json per_path = nlohmann::json::object();
    if (const nlohmann::json* parameters = member(op.path_item, "parameters")) per_path["parameters"] = *parameters;
    // Operations carry their method in upper case while path items use lower-case keys, so "GET"
    // goes back in as "get".
    per_path[ascii_lower(op.method)] = op.operation;

    ReferenceSet refs;
    if (auto it = per_path.find("parameters"); it != per_path.end()) {
        if (auto walked = collect_component_refs(document, *it, refs); !walked) return std::unexpected(std::move(walked.error()));
    }
    if (auto walked = collect_component_refs(document, op.operation, refs); !walked) return std::unexpected(std::move(walked.error()));

    // An operation's own "security" replaces the document's default, even when it is an empty
    // array; the default is used just when the member is absent.
    const nlohmann::json* security = member(op.operation, "security");
    if (!security) security = member(document, "security");
    if (security && security->is_array()) {
        for (const auto& requirement : *security) {
            if (!requirement.is_object()) continue;
            for (const auto& [scheme, scopes] : requirement.items()) {
                // Security requirements name their schemes by plain key, not by "$ref", so the
                // walk above does not find them. They are entered by hand here, and each new
                // scheme is then walked for references of its own.
                auto component = enter(document, refs, "securitySchemes", scheme);
                if (!component) return std::unexpected(std::move(component.error()));
                if (!*component) continue;
                if (auto walked = collect_component_refs(document, **component, refs); !walked) {
                    return std::unexpected(std::move(walked.error()));
                }
            }
        }
    }

    nlohmann::json fragment = nlohmann::json::object();
    for (std::string_view key : {"openapi", "info", "servers"}) {
        if (const nlohmann::json* value = member(document, key)) fragment[std::string(key)] = *value;
    }
    // `security` points into the operation or the document, not into per_path, so it stays valid
    // after this move.
    fragment["paths"] = nlohmann::json::object({{op.path, std::move(per_path)}});
    if (security) fragment["security"] = *security;
    if (!refs.empty()) {
        nlohmann::json components = nlohmann::json::object();
        for (const auto& [kind, name] : refs) {
            // Every pair was resolved when it entered the set and a failure ended the function
            // there, so this second lookup succeeds as long as the document has not changed.
            auto component = resolve_component(document, kind, name);
            if (!component) return std::unexpected(std::move(component.error()));
            components[kind][name] = **component;
        }
        fragment["components"] = std::move(components);
    }
    return fragment;
}

std::string docs_page_url(std::string_view docs_base_url, std::string_view reference) {
    std::string page(reference);
    // Only the path of an absolute URL is kept, so the page is looked for under docs_base_url
    // whatever host the reference names. A path "/guides/start" becomes "/guides/start.md"; one
    // that already ends in ".md" is left as it is.
    if (auto url = ids::parse_url(reference)) page = ids::encoded_path(*url);
    if (!page.ends_with(".md")) page += ".md";
    return join_url_path(docs_base_url, page);
}

OperationDocsLinks operation_docs_links(std::string_view docs_base_url, const nlohmann::json& operation) {
    OperationDocsLinks links;
    if (auto reference = trimmed_text(member(operation, "x-lumora-docs-ref"))) {
        links.reference = docs_page_url(docs_base_url, *reference);
    }
    if (const nlohmann::json* guides = member(operation, "x-lumora-docs-guides"); guides && guides->is_array()) {
        for (const auto& guide : *guides) {
            // Guides that are blank or not strings are skipped, and the others keep their order.
            if (auto text = trimmed_text(&guide)) links.guides.push_back(docs_page_url(docs_base_url, *text));
        }
    }
    return links;
}

Result<std::string> operation_docs_url(std::string_view docs_base_url, std::string_view method, std::string_view path,
                                       const nlohmann::json& operation) {
    // Reads the same member as operation_docs_links, but here a missing reference is an error,
    // since the caller needs one address.
    if (auto reference = trimmed_text(member(operation, "x-lumora-docs-ref"))) return docs_page_url(docs_base_url, *reference);
    return fail(CliError::api("OpenAPI operation `" + std::string(method) + " " + std::string(path) +
                                  "` is missing `x-lumora-docs-ref`.",
                              "Use `lmr api --spec` to inspect the raw operation metadata."));
}

std::string strip_docs_index_banner(std::string text) {
    const std::string banner = "> ## Documentation Index\n> Fetch the complete documentation index at: " +
                               std::string(kDefaultDocsBaseUrl) +
                               "/llms.txt\n> Use this file to discover all available pages before exploring further.\n";
    // The banner has to match byte for byte, default base URL included; otherwise the page is
    // returned whole.
    if (!text.starts_with(banner)) return text;
    // Blank lines after the banner go too, so the result starts at the first line with content.
    std::size_t end = banner.size();
    while (end < text.size() && text[end] == '\n') ++end;
    return text.substr(end);
}

}  // namespace lmr::public_api
