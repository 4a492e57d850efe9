/*
 * Pins what callers can observe of a CliError: the exit code each factory leads to, which kinds
 * can hold a hint, and the exact text that display() gives. The last test sends results through
 * the wrap helpers, which leave a success alone and turn a failed step's Cause into a CliError
 * that still carries it. The tests share no state and can run in any order.
 */
#include "error/cli_error.hpp"

#include <gtest/gtest.h>

namespace lmr {
namespace {

using Kind = CliError::Kind;

TEST(CliError, ExitCodesFollowTheKind) {
    struct Case {
        CliError error;
        int code;
    };
    // The kind fixes the code, except for exit, which passes its third argument through unchanged.
    // Even 0 is kept, so an error value can still end the program with success.
    const Case cases[] = {
        {CliError::usage("u"), 2},
        {CliError::auth("a", "h"), 4},
        {CliError::api_message("x"), 5},
        {CliError::workers_plan_insufficient(), 5},
        {CliError::http("h", std::nullopt, Cause("c")), 5},
        {CliError::http_body("b", Cause("c")), 5},
        {CliError::response_parse("p", Cause("c")), 5},
        {CliError::csv("c", Cause("c")), 1},
        {CliError::message_only("m"), 1},
        {CliError::user("u", ""), 1},
        {CliError::project("p", ""), 1},
        {CliError::io_with_hint("i", "h", Cause("c")), 1},
        {CliError::io("i", Cause("c")), 1},
        {CliError::json("j", Cause("c")), 1},
        {CliError::keychain("k", Cause("c")), 1},
        {CliError::exit("e", std::nullopt, 7), 7},
        {CliError::exit("e", std::nullopt, 0), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.exit_code(), c.code) << c.error.display();
}

TEST(CliError, HintSettersOnlyTouchKindsWithAHint) {
    auto io = CliError::with_hint(CliError::io("Failed", Cause("disk")), "ignored");
    EXPECT_FALSE(io.hint().has_value());
    auto plan = CliError::with_hint(CliError::workers_plan_insufficient(), "ignored");
    EXPECT_FALSE(plan.hint().has_value());

    // This kind has a hint field, so the setter replaces "old" and leaves the status as it was.
    auto api = CliError::with_hint(CliError::api_status("m", "old", 404), "new");
    EXPECT_EQ(api.hint(), "new");
    EXPECT_EQ(api.status(), 404);

    EXPECT_FALSE(CliError::usage("u").hint().has_value());
    EXPECT_FALSE(CliError::api_message("u").hint().has_value());
    // An empty hint is still a present hint, distinct from having none.
    EXPECT_EQ(CliError::user("u", "").hint(), "");
}

TEST(CliError, DisplayTextIsTheMessageExactly) {
    EXPECT_EQ(CliError::workers_plan_insufficient().display(), "workers plan insufficient");
    EXPECT_EQ(CliError::user("two\nlines", "h").display(), "two\nlines");
}

TEST(CliError, WrappersKeepSuccessAndCarryTheCause) {
    Step<int> ok = 5;
    auto passed = wrap_output_write_error(std::move(ok));
    ASSERT_TRUE(passed);
    EXPECT_EQ(*passed, 5);

    // Causes nest from the outside in, and chain() lists them in that order: "Broken pipe" first,
    // then "deeper".
    Step<void> bad = std::unexpected(Cause("Broken pipe").caused_by(Cause("deeper")));
    auto wrapped = wrap_write_path_error(std::move(bad), "/tmp/x");
    ASSERT_FALSE(wrapped);
    EXPECT_EQ(wrapped.error().kind(), Kind::Io);
    EXPECT_EQ(wrapped.error().display(), "Failed to write /tmp/x");
    EXPECT_EQ(wrapped.error().cause().chain(), (std::vector<std::string>{"Broken pipe", "deeper"}));

    auto json = wrap_worker_serialize_error(Step<int>(std::unexpected(Cause("bad"))));
    EXPECT_EQ(json.error().kind(), Kind::Json);
    EXPECT_EQ(json.error().display(), "Failed to serialize worker");
}

}  // namespace
}  // namespace lmr
