// The real binary's exit statuses and streams at start-up.
#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "sandbox.hpp"

namespace lmr::e2e {
namespace {

// A bare call and --help are told apart by both status and stream: the bare call is a usage error,
// so its help text goes to standard error with status 2.
TEST(Startup, StreamsAndExitStatuses) {
    Sandbox sandbox;
    auto bare = sandbox.run({});
    EXPECT_EQ(bare.exit_code, 2);
    EXPECT_EQ(bare.out, "");
    EXPECT_TRUE(bare.err.starts_with("Lumora CLI (Beta)\n\nUsage: lmr [OPTIONS] <COMMAND>\n")) << bare.err;

    auto help = sandbox.run({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(help.out.ends_with("  LUMORA_WORKSPACE_ID         Workspace ID to operate on (overrides config default)\n"));

    auto usage = sandbox.run({"wrokers"});
    EXPECT_EQ(usage.exit_code, 2);
    EXPECT_EQ(usage.out, "");
    EXPECT_EQ(usage.err,
              "error: unrecognized subcommand 'wrokers'\n\n  tip: a similar subcommand exists: 'workers'\n\n"
              "Usage: lmr [OPTIONS] <COMMAND>\n\nFor more information, try '--help'.\n");

    // Nothing is expected to listen on port 1 of the loopback address, so the download fails
    // without leaving the machine.
    RunOptions refused;
    refused.env["LUMORA_NAC_TEMPLATE_URL"] = "http://127.0.0.1:1/t.tar.gz";
    auto failed = sandbox.run({"lumora-as-code", "new", "project"}, refused);
    EXPECT_EQ(failed.exit_code, 5);
    EXPECT_EQ(failed.err, "error: Failed to download template\n  hint: Check your network connectivity and try again.\n");

    // The words after `--` are the command line being completed and the last one, `l`, is the
    // unfinished word; the reply is candidate, tab, description.
    RunOptions fish;
    fish.env["COMPLETE"] = "fish";
    auto completion = sandbox.run({"--", "lmr", "workers", "env", "l"}, fish);
    EXPECT_EQ(completion.exit_code, 0);
    EXPECT_EQ(completion.out, "list\tList environment variables for a worker\n");
}

TEST(Startup, ClosedStandardOutputFailsTheCompletionsCommand) {
    platform::ProcessSpec spec;
    // `sh -c` binds the argument after the script to $0, so the binary's path needs no quoting.
    // `>&-` closes descriptor 1 before lmr starts.
    spec.argv = {"sh", "-c", "exec \"$0\" completions bash >&-", lmr_binary()};
    auto r = platform::run_process(spec);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->exit_code, 1);
    EXPECT_EQ(r->err, "error: failed to write shell completions\n");
}

}  // namespace
}  // namespace lmr::e2e
