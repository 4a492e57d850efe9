// Runs git (or another tool) for a test fixture, with a fixed identity and
// no system or user configuration, expecting it to succeed; its output.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace lmr::testing {

inline std::string run_fixture_tool(const std::filesystem::path& cwd, std::vector<std::string> argv) {
    platform::ProcessSpec spec;
    spec.argv = std::move(argv);
    spec.cwd = cwd.string();
    spec.in = platform::Stdio::Null;
    spec.env_overrides = {{"GIT_AUTHOR_NAME", "t"}, {"GIT_AUTHOR_EMAIL", "t@example.com"}, {"GIT_COMMITTER_NAME", "t"},
                          {"GIT_COMMITTER_EMAIL", "t@example.com"}, {"GIT_CONFIG_NOSYSTEM", "1"}, {"HOME", cwd.string()}};
    auto ran = platform::run_process(spec);
    EXPECT_TRUE(ran && ran->exit_code == 0) << spec.argv[0] << ": " << (ran ? ran->err : ran.error().text());
    return ran ? ran->out : std::string();
}

}  // namespace lmr::testing
