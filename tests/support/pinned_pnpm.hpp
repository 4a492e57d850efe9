// The pnpm that the test tools' lock file pins (tests/npm), run offline.
// scripts/install-deps.sh installs it and fetches, once, the registry
// metadata that pnpm reads first in a project pinning it in
// "packageManager". A test runs pnpm on a copy of that cache in a directory
// of its own, with its store there too: nothing is written into the shared
// install.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>

namespace lmr::testing {

inline const std::filesystem::path kPinnedPnpmBin = "/usr/local/lib/lmr-test-npm/node_modules/.bin";
inline const std::filesystem::path kPinnedPnpmCache = "/usr/local/lib/lmr-test-npm/pnpm-cache";
// As a project's "packageManager" names the version tests/npm/package.json pins.
inline constexpr char kPinnedPnpm[] = "pnpm@12.29.0";

// Why the pinned pnpm cannot run here, or nothing.
inline std::optional<std::string> pinned_pnpm_missing() {
    if (::access((kPinnedPnpmBin / "pnpm").c_str(), X_OK) != 0)
        return "the test tools are not installed: run scripts/install-deps.sh";
    return std::nullopt;
}

// The variables that run the pinned pnpm, found first on PATH before
// `path`, offline on a copy of the fetched metadata made below `dir`, with
// its store there too and the lock files it leaves behind (in /tmp without
// XDG_RUNTIME_DIR). The offline setting reaches the installs that lmr itself
// starts, which pass no --offline.
inline std::map<std::string, std::string> pinned_pnpm_env(const std::filesystem::path& dir, const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(dir / "run", ec);
    if (!ec) std::filesystem::copy(kPinnedPnpmCache, dir / "cache", std::filesystem::copy_options::recursive, ec);
    EXPECT_FALSE(ec) << "copying " << kPinnedPnpmCache << ": " << ec.message();
    return {{"PATH", kPinnedPnpmBin.string() + ":" + path},
            {"XDG_CACHE_HOME", (dir / "cache").string()},
            {"XDG_DATA_HOME", (dir / "data").string()},
            {"XDG_RUNTIME_DIR", (dir / "run").string()},
            {"pnpm_config_offline", "true"}};
}

}  // namespace lmr::testing
