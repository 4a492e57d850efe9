/*
 * Runs the real program with `--version` and pins its exit code and both output streams.
 */
#include <gtest/gtest.h>

#include "sandbox.hpp"

namespace lmr::e2e {
namespace {

TEST(Version, PrintsNameAndVersion) {
    Sandbox sandbox;
    auto r = sandbox.run({"--version"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "lmr 0.23.25\n");
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace lmr::e2e
