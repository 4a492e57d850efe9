// Where the program's releases live and how one is named: the build target,
// the archive kind and the install host, in this one place.
#pragma once

#include <string>
#include <string_view>

#include "base/env.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::update {

inline constexpr std::string_view kBuildTarget = "x86_64-unknown-linux-gnu";
// The archive kind, as its file-name extension.
inline constexpr std::string_view kArchiveExtension = "tar.gz";
inline constexpr std::string_view kExecutableName = "lmr";

// The install host's base URL, without a trailing slash.
std::string install_base_url(const EnvVars& env);

// Whether a text from the install host can stand for a version in a URL,
// a file name or on a terminal: short, and only letters, digits, ".", "+"
// and "-".
bool is_version_text(std::string_view text);

// The latest released version, refused unless it reads as a version.
Result<std::string> fetch_latest_release(const EnvVars& env);

struct Release {
    std::string tag;           // "v" + version
    std::string archive_name;  // lmr-<target>.<extension>
    std::string archive_url;
    std::string checksum_url;  // the archive URL + ".sha256"
    // Where the executable lies inside the archive.
    std::string executable_entry;  // lmr-<target>/lmr
};

Release describe_release(std::string_view base_url, std::string_view version);

// A pre-release build of the program (its version has a "-" part).
bool is_prerelease(std::string_view version);

}  // namespace lmr::commands::update
