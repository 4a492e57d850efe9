#include <gtest/gtest.h>

#include "sandbox.hpp"

namespace lmr::e2e {
namespace {

// Start-up pays only for what it uses: printing the version opens no
// network library. The dynamic loader lists every object it opens.
TEST(StartupLibraries, VersionOpensNoNetworkLibrary) {
    Sandbox sandbox;
    RunOptions options;
    options.env["LD_DEBUG"] = "files";
    auto r = sandbox.run({"--version"}, options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "lmr 0.23.25\n");
    ASSERT_NE(r.err.find("libc.so"), std::string::npos) << "the loader's trace is missing:\n" << r.err;
    EXPECT_EQ(r.err.find("libcurl"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace lmr::e2e
