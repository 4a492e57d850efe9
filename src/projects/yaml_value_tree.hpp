// A YAML document (a pnpm lockfile) as the JSON value tree that the
// local-dependency check reads: scalars become texts, a mapping whose key is
// not a scalar is keyed by the key written out as YAML.
//
// Every alias is copied where it is used, so a few levels of aliases of
// aliases would grow without end; the copies are therefore paid for out of a
// budget proportional to the document's size, which no document without
// aliases can spend.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lmr::projects {

// What the expansion refused, after "Failed to parse pnpm-lock.yaml: ".
inline constexpr std::string_view kAliasesExpandTooFar = "aliases expand too far";

// The value tree of `text`, or the text of the failure: the YAML reader's
// own, or kAliasesExpandTooFar when the copies of aliases would exceed the
// budget or nest deeper than any document can without them.
std::expected<nlohmann::json, std::string> yaml_value_tree(std::string_view text);

}  // namespace lmr::projects
