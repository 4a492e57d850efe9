// Whether a project's manifest or lockfile names a local or workspace
// package, which a clean install elsewhere could not reach: a text, a value
// or a member name, that starts with "file:", "link:" or "workspace:", or a
// member named "workspaces" anywhere (a root manifest with workspaces).
//
// Both read the file's events once, building no tree, and stop at the first
// such name: the question is yes or no, and a lockfile may be tens of
// megabytes of someone else's tree.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/yaml_events.hpp"

namespace lmr::projects {

// True for a text that names a local or workspace package.
bool is_local_reference(std::string_view text);

// The answer for a JSON document (package.json, npm's lockfiles), or the
// JSON reader's description of what is wrong with it.
std::expected<bool, std::string> json_names_local_package(std::string_view text);

// The answer for the YAML stream in the regular file open as `fd` (a pnpm
// lockfile; every document of it), or why it could not be read. An alias
// adds nothing: the node it names was read where its anchor stands. A
// mapping key that is itself a collection counts by the texts inside it.
// A stream that nests collections more than 64 deep is refused as a
// failure of its syntax, as no lockfile does.
std::expected<bool, platform::YamlFailure> yaml_names_local_package(int fd);

}  // namespace lmr::projects
