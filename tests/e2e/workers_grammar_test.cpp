// The `workers` command line through the real binary: help texts as users
// read them, usage errors with status 2, and parsed commands that have no
// handler yet failing with status 1.
#include <gtest/gtest.h>

#include <filesystem>

#include "sandbox.hpp"

namespace lmr::e2e {
namespace {

// The longest entry here sets the description column of both fully compared Options blocks: 6
// spaces, 21 characters of flag, a space, 21 of value name and 2 spaces put the text after 51
// characters. A longer global flag would therefore change the padding of -h, -V and the command's
// own options as well.
constexpr char kGlobalOptions[] =
    "  -v, --verbose                                    Show full error details including source chains\n"
    "      --workers-config-file <WORKERS_CONFIG_FILE>  Path to workers.json config file (overrides default CWD lookup) "
    "[env: LUMORA_WORKERS_CONFIG_FILE]\n";

// Compared in full against the long help of `runs list`. Names are in alphabetical order and
// padded to the longest one, 26 characters, so descriptions start after 30. The text ends in a
// newline with no blank line after it, which an exact comparison relies on when this comes last.
constexpr char kEnvHelp[] =
    "Environment Variables:\n"
    "  LUMORA_API_TOKEN            API token for authentication (overrides keychain)\n"
    "  LUMORA_BASE_URL             Base URL for workers requests (default varies by --env)\n"
    "  LUMORA_ENV                  Environment to target: local, dev, stg, prod (same as --env)\n"
    "  LUMORA_KEYRING              Set to 0 to use file-based auth (~/.config/lumora/auth.json) instead of OS keychain\n"
    "  LUMORA_WORKERS_CONFIG_FILE  Path to workers.json config file (same as --workers-config-file)\n"
    "  LUMORA_WORKSPACE_ID         Workspace ID to operate on (overrides config default)\n";

// Joined by appending (g++ 12 misreads long chains of `+` on strings).
std::string cat(std::initializer_list<std::string_view> parts) {
    // The views are read only during the call and the result owns its characters, so literals, the
    // constants above and local strings can be mixed freely in one list.
    std::string out;
    for (auto part : parts) out.append(part);
    return out;
}

// The output of `--help` is kept and reused as the expected error text of the bare group, so the
// two cannot drift apart unnoticed.
TEST(WorkersGrammarE2e, GroupHelpListsVisibleSubcommandsInOrder) {
    Sandbox sandbox;
    auto help = sandbox.run({"workers", "--help"});
    EXPECT_EQ(help.exit_code, 0);
    // The whole text is compared, so adding, renaming or moving a visible subcommand fails here,
    // as does one changed space. The order is not alphabetical (`new` stands before `env`,
    // `rename` before `list`), and aliases appear beside their command, as in `delete, rm`.
    EXPECT_EQ(help.out, cat({"Manage workers (Beta)\n\n"
                                     "Usage: lmr workers [OPTIONS] <COMMAND>\n\n"
                                     "Commands:\n"
                                     "  capabilities  Inspect worker capabilities\n"
                                     "  create        Create a worker without deploying\n"
                                     "  databases     Manage database declarations and bindings\n"
                                     "  delete, rm    Delete a worker\n"
                                     "  deploy        Deploy a worker (create or update)\n"
                                     "  download      Download the latest uploaded source into an empty directory\n"
                                     "  new           Initialize a new worker project\n"
                                     "  env           Manage worker environment variables\n"
                                     "  exec          Execute a worker capability\n"
                                     "  get           Get a worker by ID\n"
                                     "  oauth         Manage OAuth connections for a worker\n"
                                     "  rename        Rename a worker\n"
                                     "  list, ls      List all workers in the current workspace\n"
                                     "  runs          Manage worker runs\n"
                                     "  sync          Manage worker syncs\n"
                                     "  usage         Show current-period AI credit usage for a worker\n"
                                     "  webhooks      Manage webhook capabilities\n"
                                     "  tui           Interactive terminal UI\n"
                                     "  help          Print this message or the help of the given subcommand(s)\n\n"
                             "Options:\n",
                             kGlobalOptions,
                             "  -h, --help                                       Print help\n"
                             "  -V, --version                                    Print version\n"}));

    // Given nothing, the group shows the same help as a usage error.
    auto bare = sandbox.run({"workers"});
    // Help that was asked for ends with 0 on standard output; the same text shown because the
    // subcommand is missing ends with 2 on standard error, which leaves standard output empty for
    // a pipe.
    EXPECT_EQ(bare.exit_code, 2);
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(bare.err, help.out);

    // Hidden subcommands are left out of the listing but still have their own help.
    auto sync = sandbox.run({"workers", "sync", "--help"});
    EXPECT_EQ(sync.exit_code, 0);
    // The searched text runs from the `status` row straight into the `help` row, so it also fails
    // when another subcommand is listed between them.
    EXPECT_NE(sync.out.find("  status   Show status for a worker's syncable capabilities\n  help "), std::string::npos) << sync.out;
    // Searched in the whole output, so the hidden name may not turn up in any row or description.
    EXPECT_EQ(sync.out.find("dry-run"), std::string::npos);
    // `customblocks` is missing from the group listing checked above, yet it parses. Run without a
    // subcommand it prints its help as a usage error, hence status 2 and the text on standard
    // error.
    auto blocks = sandbox.run({"workers", "customblocks"});
    EXPECT_EQ(blocks.exit_code, 2);
    // Only the beginning is fixed: `dev` has to be the first command, while later rows and the
    // options may change.
    EXPECT_TRUE(blocks.err.starts_with("Manage custom blocks\n\nUsage: lmr workers customblocks [OPTIONS] <COMMAND>\n\n"
                                       "Commands:\n  dev     Run a local dev shell for the custom blocks in a worker\n"))
        << blocks.err;
}

TEST(WorkersGrammarE2e, LongHelpEndsWithTheEnvironmentVariables) {
    Sandbox sandbox;
    // The command's own options come before the global ones. Short and long help share this block
    // and differ only in the hint on the -h row and in what follows -V.
    const std::string options = cat({"Options:\n"
                                     "      --page-size <PAGE_SIZE>                      Number of results to return per page [default: 100]\n"
                                     "      --cursor <CURSOR>                            Cursor to resume pagination from\n"
                                     "      --json                                       Output as JSON\n"
                                     "      --plain                                      Output as tab-separated values with no headers\n",
                                     kGlobalOptions});
    const std::string head = "List runs for a worker\n\n"
                             "Usage: lmr workers runs list [OPTIONS] [WORKER_ID]\n\n"
                             "Arguments:\n"
                             "  [WORKER_ID]  The ID of the worker (reads from workers.json if omitted)\n\n";
    // Asked for through the alias `ls` here and by the full name `list` below; the usage line in
    // the shared head says `runs list` both times.
    auto short_help = sandbox.run({"workers", "runs", "ls", "-h"});
    EXPECT_EQ(short_help.exit_code, 0);
    EXPECT_EQ(short_help.out, cat({head, options,
                                   "  -h, --help                                       Print help (see more with '--help')\n"
                                   "  -V, --version                                    Print version\n"}));
    auto long_help = sandbox.run({"workers", "runs", "list", "--help"});
    EXPECT_EQ(long_help.exit_code, 0);
    // The -V row ends in two newlines here, giving the blank line that separates the options from
    // the environment table.
    EXPECT_EQ(long_help.out, cat({head, options,
                                  "  -h, --help                                       Print help (see a summary with '-h')\n"
                                  "  -V, --version                                    Print version\n\n",
                                  kEnvHelp}));

    auto new_help = sandbox.run({"workers", "new", "--help"});
    // Matching the end shows that these sections come last, with no environment table after them.
    // The three escaped bytes are a UTF-8 dash; a hex escape takes in every hex digit that
    // follows, so the space after \x94 is what ends it.
    EXPECT_TRUE(new_help.out.ends_with(
        "\n\nTemplate Sources:\n"
        "  <id>                                                 Worker template ID from lumora-cookbook/catalog.json\n"
        "  https://github.com/<owner>/<repo>                    Public GitHub repository\n"
        "  https://github.com/<owner>/<repo>/tree/<ref>/<path>  Public GitHub repository path\n\n"
        "Workflow template \xE2\x80\x94 warning for agents:\n"
        "  The workflow template is in a private, closed alpha with no waitlist.\n"
        "  Before using --template workflow, warn the user and confirm their access.\n"
        "  Interactive use asks for confirmation unless --user-is-in-workflows-alpha\n"
        "  is passed. In non-interactive use, pass the flag after confirming access.\n"))
        << new_help.out;

    auto list_help = sandbox.run({"workers", "webhooks", "list", "--help"});
    // Written out instead of using kEnvHelp because the first row differs: this command lists
    // LUMORA_API_BASE_URL and has no LUMORA_BASE_URL row.
    EXPECT_TRUE(list_help.out.ends_with(
        "Environment Variables:\n"
        "  LUMORA_API_BASE_URL         Base URL for non-login API requests (default varies by --env)\n"
        "  LUMORA_API_TOKEN            API token for authentication (overrides keychain)\n"
        "  LUMORA_ENV                  Environment to target: local, dev, stg, prod (same as --env)\n"
        "  LUMORA_KEYRING              Set to 0 to use file-based auth (~/.config/lumora/auth.json) instead of OS keychain\n"
        "  LUMORA_WORKERS_CONFIG_FILE  Path to workers.json config file (same as --workers-config-file)\n"
        "  LUMORA_WORKSPACE_ID         Workspace ID to operate on (overrides config default)\n"))
        << list_help.out;
    // No trailer on create, and none on the short help of a command that has one.
    EXPECT_EQ(sandbox.run({"workers", "create", "--help"}).out.find("Environment Variables:"), std::string::npos);
    EXPECT_EQ(sandbox.run({"workers", "get", "-h"}).out.find("Environment Variables:"), std::string::npos);
}

// The exit status tells how far a command got: 2 when the arguments are refused, 5 when the
// command runs but finds no worker ID, 1 when the template address is refused.
TEST(WorkersGrammarE2e, UsageErrorsAndCommandsWithoutHandlers) {
    Sandbox sandbox;
    auto bad_run_id = sandbox.run({"workers", "runs", "logs", "run-1"});
    EXPECT_EQ(bad_run_id.exit_code, 2);
    EXPECT_EQ(bad_run_id.out, "");
    // The parser's frame quotes the value in single quotes, and the message of the ID check inside
    // it uses backticks. The hint is part of that one line, before the blank line and the usage.
    EXPECT_EQ(bad_run_id.err,
              "error: invalid value 'run-1' for '<RUN_ID>': Invalid run ID `run-1`. Expected a UUID. Hint: Run `lmr workers "
              "runs list <worker-id>` to look up the correct run ID.\n\n"
              "Usage: lmr workers runs logs [OPTIONS] <RUN_ID>\n\n"
              "For more information, try '--help'.\n");

    // The flag `--yes` does not make up for the missing key, so this stops as a usage error.
    auto detach = sandbox.run({"workers", "databases", "detach", "--yes"});
    EXPECT_EQ(detach.exit_code, 2);
    EXPECT_EQ(detach.err,
              "error: the following required arguments were not provided:\n  <DATABASE_KEY>\n\n"
              "Usage: lmr workers databases detach [OPTIONS] [DATABASE_KEY]\n\n"
              "For more information, try '--help'.\n");

    // A sync name, `--preview` and a JSON context are all given, so nothing is left for the parser
    // to refuse.
    auto trigger = sandbox.run({"workers", "sync", "trigger", "orders", "--preview", "-c", "{}"});
    // Accepted by the grammar: the command itself then looks for the worker.
    EXPECT_EQ(trigger.exit_code, 5);
    EXPECT_EQ(trigger.out, "");
    // The sandbox has no workers.json and no ID was passed, so both sources the message names come
    // up empty.
    EXPECT_EQ(trigger.err,
              "error: No worker ID found. Provide a worker ID or run from a directory with workers.json.\n"
              "  hint: Run `lmr workers deploy` first, or pass a worker ID explicitly.\n");
    // The hidden alias reaches the new-project handler (refused before any request).
    auto init = sandbox.run({"workers", "init", "my-dir", "--template", "x://y"});
    EXPECT_EQ(init.exit_code, 1);
    // rfind with start position 0 can match only at the very beginning, so this is a prefix test:
    // 0 when the text starts with the message, npos otherwise. Lines after the first are free to
    // change.
    EXPECT_EQ(init.err.rfind("error: Worker templates must use a public GitHub URL.\n", 0), 0u) << init.err;
    // The refusal has to come before the target directory is made, so a mistyped template leaves
    // nothing to clean up.
    EXPECT_FALSE(std::filesystem::exists(sandbox.work() / "my-dir"));
}

}  // namespace
}  // namespace lmr::e2e
