// The real binary on a system whose random source answers nothing: a
// getrandom(2) that returns 0 for every request, as a sandbox's seccomp
// filter may. The keyed hash of a reply's keys and the temporary files'
// names still get their bytes (from /dev/urandom), so a command ends as it
// does anywhere else instead of asking again for good.
#include <gtest/gtest.h>

#include <string>

#include "fake_service.hpp"
#include "sandbox.hpp"

namespace lmr::e2e {
namespace {

TEST(RandomSource, AGetrandomThatAnswersZeroStillLetsLmrApiPrintAReplyOfManyKeys) {
    FakeService api;
    Sandbox sandbox;
    sandbox.env()["LUMORA_API_BASE_URL"] = api.base_url();
    sandbox.env()["LUMORA_API_TOKEN"] = "tok-e2e";
    sandbox.env()["LUMORA_API_VERSION"] = "2026-03-11";
    // 2,000 keys, sent in reverse so that printing them sorted needs the table.
    std::string body = "{";
    std::string printed = "{";
    for (int i = 1999; i >= 0; --i) body += (i == 1999 ? "" : ",") + ("\"k" + std::to_string(10000 + i) + "\":" + std::to_string(i));
    for (int i = 0; i < 2000; ++i) printed += (i == 0 ? "" : ",") + ("\"k" + std::to_string(10000 + i) + "\":" + std::to_string(i));
    api.on("GET", "/v1/keys", Reply::json(body + "}"));

    RunOptions options;
    options.program = LMR_GETRANDOM_ANSWERS_ZERO;
    auto r = sandbox.run({lmr_binary(), "api", "v1/keys"}, options);
    if (r.exit_code == 125) GTEST_SKIP() << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Compared whole, shown in part: the reply is 30 KB.
    EXPECT_TRUE(r.out == printed + "}\n") << r.out.substr(0, 200);
}

}  // namespace
}  // namespace lmr::e2e
