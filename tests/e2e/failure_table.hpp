// A table of commands that must fail: each one's exit code, nothing on
// standard output, and its report on standard error.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "sandbox.hpp"

namespace lmr::e2e {

struct FailureCase {
    std::string name;
    std::vector<std::string> args;
    std::string stdin_data;
    int exit_code;
    // The whole of standard error; only its "error: " start when empty.
    std::string err;
    // Scripts the service before the run.
    std::function<void()> before = {};
};

inline void expect_failures(const Sandbox& sandbox, std::span<const FailureCase> cases) {
    for (const auto& c : cases) {
        if (c.before) c.before();
        RunOptions options;
        options.stdin_data = c.stdin_data;
        auto r = sandbox.run(c.args, options);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_TRUE(r.err.starts_with("error: ")) << c.name << "\n" << r.err;
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err) << c.name;
        }
    }
}

}  // namespace lmr::e2e
