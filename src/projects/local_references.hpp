// Whether a project's manifest or lockfile names a local or workspace
// package, which a clean install elsewhere could not reach: a text, a value
// or a member name, that starts with "file:", "link:" or "workspace:", or a
// member named "workspaces" anywhere (a root manifest with workspaces); in
// the manifest also a dependency that npm reads as a path ("../shared",
// "libs/a", "a.tgz"); in npm's lockfiles a package it takes as a link (its
// "link" true as JavaScript reads it) or a "resolved" that is such a path
// ("../shared.tgz"); in pnpm's a resolution that names a directory.
//
// Both read the file's events once, to its end, building no tree: a
// malformed file is refused whatever it names before its fault, and a
// lockfile may be tens of megabytes of someone else's tree.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/yaml_events.hpp"

namespace lmr::projects {

// True for a text that names a local or workspace package.
bool is_local_reference(std::string_view text);

// True for a dependency spec that npm reads as a package on disk, as its
// own parser of specs does: "file:" in any case; ".", "..", "./x", "../x",
// "/x", "~/x" (also with "\"), or a drive ("C:x"); and past a scheme
// ("https:", "github:", "npm:") any spec that holds a slash or ends as a
// tarball does (".tgz", ".tar.gz", ".tar"), blanks around it and all,
// unless it is a repository ("user/repo#ref", "git@github.com:user/repo").
bool is_path_spec(std::string_view spec);

enum class JsonDocument : std::uint8_t { Manifest, Lockfile };

// The answer for a JSON document (package.json, or one of npm's
// lockfiles), or the JSON reader's description of what is wrong with it.
std::expected<bool, std::string> json_names_local_package(std::string_view text, JsonDocument document);

// The answer for the first `size` bytes of the YAML stream in the regular
// file open as `fd` (a pnpm lockfile; every document of it), or why it
// could not be read. A mapping that is the value of a "resolution" names a
// directory by a "directory" key or a "type" of "directory", as pnpm writes
// for a package it copies from disk. An alias counts only as a mapping key
// standing for the scalar "workspaces": anything else it names was read
// where its anchor stands. A mapping key that is itself a collection counts
// by the texts inside it. What the event reader refuses is refused (an
// alias to no anchor, nesting deeper than no lockfile does, too many or too
// long directives, too many anchors), as a failure of its syntax. With
// `copy_to`, the bytes read are written there as they are read (see
// YamlEvents::open).
std::expected<bool, platform::YamlFailure> yaml_names_local_package(int fd, std::uint64_t size, int copy_to = -1);

}  // namespace lmr::projects
