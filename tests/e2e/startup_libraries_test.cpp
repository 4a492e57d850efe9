#include <gtest/gtest.h>

#include "sandbox.hpp"

namespace lmr::e2e {
namespace {

// Start-up pays only for what it uses: printing the version or the help,
// refusing a bad command line and answering a completion request open none
// of the heavy libraries. The dynamic loader lists every object it opens.
TEST(StartupLibraries, CheapCommandsOpenNoHeavyLibrary) {
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int exit_code;
    };
    const Case cases[] = {
        {{"--version"}, {}, 0},
        {{"--help"}, {}, 0},
        {{"workers", "list", "--no-such-option"}, {}, 2},
        {{"--", "lmr", "wor"}, {{"COMPLETE", "bash"}}, 0},
    };
    for (const auto& c : cases) {
        Sandbox sandbox;
        RunOptions options;
        options.env = c.env;
        options.env["LD_DEBUG"] = "files";
        auto r = sandbox.run(c.args, options);
        std::string what = c.args.back();
        EXPECT_EQ(r.exit_code, c.exit_code) << what;
        ASSERT_NE(r.err.find("libc.so"), std::string::npos) << "the loader's trace is missing:\n" << r.err;
        for (const char* heavy : {"libcurl", "libsecret", "libglib", "libarchive", "libcrypto", "libssl", "libyaml", "libicu"}) {
            EXPECT_EQ(r.err.find(heavy), std::string::npos) << what << " opened " << heavy;
        }
    }
}

}  // namespace
}  // namespace lmr::e2e
