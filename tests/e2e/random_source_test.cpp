// The real binary on a system whose random source misbehaves, as a sandbox's
// seccomp filter may make it: getrandom(2) answering 0 for every request, or
// EINTR every time, or that and every read of /dev/urandom answering EINTR.
// The keyed hash of a reply's keys gets its key (from /dev/urandom, or its
// fallback when neither source answers), and an upload its form boundary,
// so a command ends as it does anywhere else instead of asking again for
// good.
#include <gtest/gtest.h>

#include <string>

#include "fake_service.hpp"
#include "sandbox.hpp"
#include "support/misbehaving_random_source.hpp"

namespace lmr::e2e {
namespace {

using lmr::testing::RandomMisbehaviour;

class RandomSource : public ::testing::TestWithParam<RandomMisbehaviour> {
protected:
    FakeService api;
    Sandbox sandbox;

    void SetUp() override {
        sandbox.env()["LUMORA_API_BASE_URL"] = api.base_url();
        sandbox.env()["LUMORA_API_TOKEN"] = "tok-e2e";
        sandbox.env()["LUMORA_API_VERSION"] = "2026-03-11";
    }

    // `lmr` with these arguments, its random source misbehaving.
    RunResult lmr(std::vector<std::string> args) const {
        RunOptions options;
        options.program = LMR_MISBEHAVING_RANDOM_SOURCE;
        args.insert(args.begin(), {std::string(lmr::testing::random_misbehaviour_name(GetParam())), lmr_binary()});
        return sandbox.run(args, options);
    }
};

TEST_P(RandomSource, LmrApiPrintsAReplyOfManyKeys) {
    // 2,000 keys, sent in reverse so that printing them sorted needs the table.
    std::string body = "{";
    std::string printed = "{";
    for (int i = 1999; i >= 0; --i) body += (i == 1999 ? "" : ",") + ("\"k" + std::to_string(10000 + i) + "\":" + std::to_string(i));
    for (int i = 0; i < 2000; ++i) printed += (i == 0 ? "" : ",") + ("\"k" + std::to_string(10000 + i) + "\":" + std::to_string(i));
    api.on("GET", "/v1/keys", Reply::json(body + "}"));

    auto r = lmr({"api", "v1/keys"});
    if (r.exit_code == 125) GTEST_SKIP() << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Compared whole, shown in part: the reply is 30 KB.
    EXPECT_TRUE(r.out == printed + "}\n") << r.out.substr(0, 200);
}

// An upload's form boundary comes from the same source: where getrandom
// misbehaves it comes from /dev/urandom, and where neither answers the
// request is refused before anything is sent, rather than waiting for one.
TEST_P(RandomSource, LmrApiUploadsAFile) {
    api.on("POST", "/v1/file_uploads/u1/send", Reply::json(R"({"status":"uploaded"})"));
    sandbox.write_file(sandbox.work() / "notes.txt", "notes");

    auto r = lmr({"api", "/v1/file_uploads/u1/send", "--file", "notes.txt"});
    if (r.exit_code == 125) GTEST_SKIP() << r.err;
    if (GetParam() == RandomMisbehaviour::getrandom_and_urandom_interrupted) {
        EXPECT_EQ(r.exit_code, 5);
        EXPECT_EQ(r.err, "error: Failed to build public API request\n");
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(api.requests().empty());
        return;
    }
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "{\"status\":\"uploaded\"}\n");
    ASSERT_EQ(api.requests().size(), 1u);
    ASSERT_EQ(api.requests()[0].parts.size(), 1u);
    EXPECT_EQ(api.requests()[0].parts[0].content, "notes");
}

INSTANTIATE_TEST_SUITE_P(RandomSource, RandomSource,
                         ::testing::Values(RandomMisbehaviour::getrandom_answers_zero,
                                           RandomMisbehaviour::getrandom_interrupted,
                                           RandomMisbehaviour::getrandom_and_urandom_interrupted),
                         [](const ::testing::TestParamInfo<RandomMisbehaviour>& info) {
                             return lmr::testing::random_misbehaviour_test_name(info.param);
                         });

}  // namespace
}  // namespace lmr::e2e
