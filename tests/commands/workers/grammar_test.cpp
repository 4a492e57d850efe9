// The `workers` grammar through the real command tree: each row is a command
// line after `lmr workers` and the option record its bound arguments read
// into (every argument of the chosen command bound to that record), or the usage
// error the parser gives ("<help>" for a group given nothing).
#include <gtest/gtest.h>

#include "cli/parser.hpp"
#include "commands/shared/env_help.hpp"
#include "commands/workers/basic.hpp"
#include "commands/workers/capabilities/command.hpp"
#include "commands/workers/custom_block/command.hpp"
#include "commands/workers/databases/command.hpp"
#include "commands/workers/deploy/command.hpp"
#include "commands/workers/exec/command.hpp"
#include "commands/workers/new.hpp"
#include "commands/workers/oauth/command.hpp"
#include "commands/workers/runs/command.hpp"
#include "commands/workers/sync/command.hpp"
#include "commands/workers/webhooks/command.hpp"
#include "main/startup.hpp"

namespace lmr::commands::workers {
namespace {

// What a command with no options is read into.
struct NoOptions {
    // An empty struct compares equal to any other of its type, so a NoOptions row passes once the
    // command line parses and its leaf declares no arguments. The operator has to exist because
    // std::variant can be compared only when every alternative has ==, and expect_rows compares
    // whole outcomes.
    bool operator==(const NoOptions&) const = default;
};

using Record = std::variant<NoOptions, ListArgs, GetArgs, CreateArgs, RenameArgs, DeleteArgs, UsageArgs, DeployArgs,
                            DownloadArgs, NewArgs, ExecArgs, DatabasesListArgs, DatabasesAttachArgs, DatabasesDetachArgs,
                            CapabilitiesListArgs, OauthKeyArgs, RunsListArgs, RunsLogsArgs, WebhooksListArgs,
                            WebhookVerificationArgs, SyncKeyArgs, SyncStatusArgs, SyncTriggerArgs, SyncStateGetArgs,
                            SyncStateResetArgs, SyncDryRunArgs, SyncForceRunArgs, CustomBlockDevArgs, CustomBlockMakeArgs,
                            CustomBlockSampleArgs>;
using Outcome = std::variant<Record, std::string>;

// The same 32 hex digits in three spellings. Worker and run IDs are expected back exactly as
// typed, so kUpper stays upper case, while `get` refuses kCompact although it names the same UUID.
// Database and page links carry the compact form and are expected back as kLower, with the hyphens
// put in.
constexpr char kUpper[] = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
constexpr char kLower[] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
constexpr char kCompact[] = "3f2504e04f8911d39a0c0305e82c3301";
// The shared end of the refusal. Rows put the part that differs in front of it, the argument's
// display name and the refused value, because the value is quoted twice: once by the parser and
// once by the ID check.
const std::string kWorkerIdRefusal = "Expected a UUID. Hint: Pass the worker ID, not the worker name. Run `lmr workers list` to look up the correct ID.";

// The chosen leaf read into the record type of `want`, after checking that
// every argument the leaf declares fills a field of that record.
Outcome read_leaf(const cli::Matches& leaf, const Record& want) {
    // Only the type held by `want` matters here, never its values: visit turns the alternative
    // into the compile-time type R, which selects the record to read. A row for ListArgs{.json =
    // true} therefore reads a fresh ListArgs from the leaf, and the comparison is left to
    // expect_rows.
    return std::visit(
        [&](const auto& expected) -> Outcome {
            using R = std::decay_t<decltype(expected)>;
            // This runs before the read and looks at the arguments the leaf declares, not at those
            // the row typed. A new option that is not bound to R therefore fails even the rows
            // that never use it. The first mismatch comes back as text, which cannot equal the
            // record the row expects.
            for (const cli::Arg& arg : leaf.command().args()) {
                if constexpr (std::is_same_v<R, NoOptions>) {
                    return "unexpected argument declared: " + std::string(arg.id());
                } else if (!arg.is_bound_to<R>()) {
                    return "argument not bound to the record: " + std::string(arg.id());
                }
            }
            // The branch is chosen at compile time, so cli::read is never instantiated for
            // NoOptions, which has no fields to fill.
            if constexpr (std::is_same_v<R, NoOptions>) {
                return Record{NoOptions{}};
            } else {
                return Record{cli::read<R>(leaf)};
            }
        },
        want);
}

// Runs one command line through the real parser and reduces the result to an Outcome: text for a
// usage error, a help request or a fault, otherwise the record read from the chosen leaf. `want`
// serves to pick the record type and is not compared here. `env` is what the parser is given to
// look up variables in.
Outcome parse_workers(const std::vector<std::string>& args, const EnvVars& env, const Outcome& want) {
    // Built on the first call and shared by all later ones, so the many rows do not each rebuild
    // the tree. Because it is shared, it is const and every row sees the same commands.
    static const cli::Command root = main::adjust_command_tree_for_experiments({});
    // The parser expects the program name as the first word, as in main. A row with no words thus
    // becomes just `lmr workers`, which is the first case in TreeAndGroups.
    std::vector<std::string> argv{"lmr", "workers"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto outcome = cli::parse(root, argv, env);
    // Help shown for a group given nothing arrives as a usage error of its own kind. It is cut
    // down to a marker so that rows need not repeat the help text; other errors keep their full
    // message, which is compared exactly.
    if (auto* e = std::get_if<cli::UsageError>(&outcome)) {
        return e->kind == cli::UsageError::Kind::DisplayHelp ? "<help>" : e->message;
    }
    // Help that was asked for gets a different marker from the one above, so it cannot pass for a
    // group that was given nothing.
    if (std::holds_alternative<cli::HelpRequest>(outcome)) return "<help request>";
    // The matches nest one level per subcommand, so the loop goes down until no subcommand is
    // left; for `sync state get` it ends at `get`. The pointer leads into `outcome`, which must
    // stay alive and unmoved until the read below is done.
    const cli::Matches* leaf = &std::get<cli::Matches>(outcome);
    while (leaf->subcommand()) leaf = leaf->subcommand();
    // A row that expects an error holds a string and so names no record type to read into. If its
    // command line parses after all, this fixed word comes back and shows up in the failure
    // message in place of the expected error.
    const auto* record = std::get_if<Record>(&want);
    if (!record) return "parsed";
    Outcome read = read_leaf(*leaf, *record);
    // The fault is asked for only after read_leaf has run, and it wins over whatever was read,
    // including a complaint about an unbound argument. Keep this order so that a fault noted
    // during the read is not missed.
    if (leaf->fault()) return "fault: " + *leaf->fault();
    return read;
}

// Uses an empty environment, so variables set on the machine running the tests do not reach the
// rows. With LUMORA_API_VERSION passed through, for example, the plain `customblocks make` row
// would get a lumora_version and no longer equal CustomBlockMakeArgs{}.
Outcome parse_workers(const std::vector<std::string>& args, const Outcome& want) { return parse_workers(args, MapEnv{}, want); }

// `display` is the argument as usage text shows it: `<KEY>` for a positional, `--dir <DIR>` for an
// option with a value, `--preview` for a flag. Since the whole message is compared, a row using
// this also checks that no second argument is reported missing.
std::string missing(std::string_view display) {
    return "the following required arguments were not provided:\n  " + std::string(display);
}
// The order of the two names is part of the expected text and does not follow the order typed:
// `--json --plain` and `--plain --json` both expect `--json` first. An option that takes a value
// is named with its placeholder, as in `--dotenv <DOTENV>`.
std::string conflict(std::string_view a, std::string_view b) {
    return "the argument '" + std::string(a) + "' cannot be used with '" + std::string(b) + "'";
}
// Serves for unknown flags and for surplus positionals alike, since the parser words both the same
// way.
std::string unexpected(std::string_view word) { return "unexpected argument '" + std::string(word) + "' found"; }

struct Row {
    // One element per word, as a shell would hand them over after quoting, so "New name" is a
    // single argument.
    std::vector<std::string> args;
    // Rows give either an options struct, which converts through Record, or text, which becomes
    // the string alternative. A struct has to be listed in Record before a row can use it.
    Outcome expected;
};

// Used for failure messages only. Words are joined without quotes, so an argument with a space in
// it looks like two words here.
std::string joined(const std::vector<std::string>& args) {
    std::string out = "workers";
    for (const auto& a : args) out += " " + a;
    return out;
}

// Uses EXPECT rather than ASSERT, so one failing row does not hide the ones after it, and each
// failure prints the command line it belongs to.
void expect_rows(const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        Outcome actual = parse_workers(row.args, row.expected);
        if (auto* text = std::get_if<std::string>(&actual)) {
            auto* want = std::get_if<std::string>(&row.expected);
            // `want` is null when the row expects a record but text came back, so it is tested
            // before it is dereferenced; the row then fails and prints the text it got.
            EXPECT_TRUE(want && *want == *text) << joined(row.args) << "\n  gave: " << *text;
        } else {
            // Variant equality compares which alternative is held first and then the values, so
            // every field of the record counts, including those the row leaves at their defaults.
            // The message says only that the record differs, not in which field.
            EXPECT_TRUE(actual == row.expected) << joined(row.args) << "\n  gave a record "
                                                << (std::holds_alternative<std::string>(row.expected) ? "instead of an error" : "that differs");
        }
    }
}

// Groups called with nothing give help, but a group given a flag does not: `runs --json` fails on
// the unknown flag, while `-v` is accepted there and the failure is the missing subcommand. The
// aliases `ls` and `ui` are expected to read the same record as the full names.
TEST(WorkersGrammar, TreeAndGroups) {
    expect_rows({
        {{}, "<help>"},
        {{"capabilities"}, "<help>"},
        {{"databases"}, "<help>"},
        {{"oauth"}, "<help>"},
        {{"runs"}, "<help>"},
        {{"sync"}, "<help>"},
        {{"sync", "state"}, "<help>"},
        {{"webhooks"}, "<help>"},
        {{"webhooks", "verification"}, "<help>"},
        {{"customblocks"}, "<help>"},
        {{"env"}, "<help>"},
        {{"runs", "--json"}, unexpected("--json")},
        {{"runs", "-v"}, "'lmr workers runs' requires a subcommand but one was not provided\n  [subcommands: list, logs, help]"},
        {{"frobnicate"}, "unrecognized subcommand 'frobnicate'"},
        {{"tui"}, NoOptions{}},
        {{"ui"}, NoOptions{}},
        {{"tui", "--json"}, unexpected("--json")},
        {{"list"}, ListArgs{}},
        {{"ls", "--json"}, ListArgs{.json = true}},
        {{"list", "--plain"}, ListArgs{.plain = true}},
        {{"list", "--json", "--plain"}, conflict("--json", "--plain")},
        {{"list", "--plain", "--json"}, conflict("--json", "--plain")},
        {{"list", "--json=true"}, "unexpected value 'true' for '--json' found; no more were expected"},
    });
}

// Commands whose main operand is the worker take its ID as a positional, and `get` refuses
// `--worker-id`. `rename` needs its positional for the name, so there the ID moves to
// `--worker-id` and a second positional is refused. Leaving the ID out is accepted where it is
// optional.
TEST(WorkersGrammar, BasicSubcommands) {
    expect_rows({
        {{"get"}, GetArgs{}},
        {{"get", kUpper, "--json"}, GetArgs{.worker_id = kUpper, .json = true}},
        {{"get", "my-worker"}, "invalid value 'my-worker' for '<WORKER_ID>': Invalid worker ID `my-worker`. " + kWorkerIdRefusal},
        {{"get", kCompact}, "invalid value '" + std::string(kCompact) + "' for '<WORKER_ID>': Invalid worker ID `" + kCompact + "`. " + kWorkerIdRefusal},
        {{"get", "--worker-id", kLower}, unexpected("--worker-id")},
        {{"get", kLower, kLower}, unexpected(kLower)},
        {{"usage"}, UsageArgs{}},
        {{"usage", "--all"}, UsageArgs{.all = true}},
        {{"usage", "--all", kLower}, conflict("--all", "<WORKER_ID>")},
        {{"usage", kLower, "--all"}, conflict("--all", "<WORKER_ID>")},
        {{"usage", kLower, "--plain"}, UsageArgs{.worker_id = kLower, .plain = true}},
        {{"create"}, CreateArgs{}},
        {{"create", "--name", "my worker"}, CreateArgs{.name = "my worker"}},
        {{"create", "my-worker"}, unexpected("my-worker")},
        {{"create", "--json", "--plain"}, conflict("--json", "--plain")},
        {{"delete"}, DeleteArgs{}},
        {{"rm", kLower, "--yes"}, DeleteArgs{.worker_id = kLower, .yes = true}},
        {{"rename"}, missing("<NAME>")},
        {{"rename", "New name"}, RenameArgs{.name = "New name"}},
        {{"rename", "n", kLower}, unexpected(kLower)},
        {{"rename", "n", "--worker-id", kUpper, "--json"}, RenameArgs{.name = "n", .worker_id = kUpper, .json = true}},
        {{"rename", "n", "--worker-id", "w"}, "invalid value 'w' for '--worker-id <WORKER_ID>': Invalid worker ID `w`. " + kWorkerIdRefusal},
    });
}

// Checks stop at the grammar: `exec -d "not json"` is accepted and the text is kept as it is.
// `download` still asks for `--dir` when a worker ID is given. `--git` with `--no-git`, and
// `--install` with `--no-install`, exclude each other, yet each is also a field of its own in
// NewArgs.
TEST(WorkersGrammar, ProjectSubcommands) {
    expect_rows({
        {{"deploy"}, DeployArgs{}},
        {{"deploy", "--name", "n", "--local-build", "--no-git", "--yes", "--plain"},
         DeployArgs{.name = "n", .local_build = true, .no_git = true, .yes = true, .plain = true}},
        {{"deploy", "--json", "--plain"}, conflict("--json", "--plain")},
        {{"deploy", "--description", "d"}, unexpected("--description")},
        {{"download"}, missing("--dir <DIR>")},
        {{"download", kLower}, missing("--dir <DIR>")},
        {{"download", "--dir", "out"}, DownloadArgs{.dir = "out"}},
        {{"download", kUpper, "--dir", "out", "--json"}, DownloadArgs{.worker_id = kUpper, .dir = "out", .json = true}},
        {{"download", "--dir", "out", "--json", "--plain"}, conflict("--json", "--plain")},
        {{"download", "my-worker", "--dir", "out"},
         "invalid value 'my-worker' for '<WORKER_ID>': Invalid worker ID `my-worker`. " + kWorkerIdRefusal},
        {{"new"}, NewArgs{}},
        {{"init", "my-dir"}, NewArgs{.directory = "my-dir"}},
        {{"new", "my-dir", "--git", "--no-install", "--force", "--template", "workflow", "--user-is-in-workflows-alpha"},
         NewArgs{.directory = "my-dir", .force = true, .git = true, .no_install = true, .template_source = "workflow",
                 .user_is_in_workflows_alpha = true}},
        {{"new", "--no-git", "--install"}, NewArgs{.no_git = true, .install = true}},
        {{"new", "--git", "--no-git"}, conflict("--git", "--no-git")},
        {{"new", "--no-install", "--install"}, conflict("--install", "--no-install")},
        {{"new", "a", "b"}, unexpected("b")},
        {{"new", "--template"}, "a value is required for '--template <ID_OR_URL>' but none was supplied"},
        {{"exec"}, missing("<KEY>")},
        {{"exec", "k", "-l"}, ExecArgs{.key = "k", .local = true}},
        {{"exec", "k", "-d", "not json"}, ExecArgs{.key = "k", .data = "not json"}},
        {{"exec", "k", "--data", "not json"}, ExecArgs{.key = "k", .data = "not json"}},
        {{"exec", "k", "--stream", "--worker-id", kUpper, "--dotenv", "missing.env"},
         ExecArgs{.key = "k", .stream = true, .worker_id = kUpper, .dotenv = "missing.env"}},
        {{"exec", "k", "--no-dotenv"}, ExecArgs{.key = "k", .no_dotenv = true}},
        {{"exec", "k", "--dotenv", "a.env", "--no-dotenv"}, conflict("--dotenv <DOTENV>", "--no-dotenv")},
        {{"exec", "k", "--stream", "--stream"}, "the argument '--stream' cannot be used multiple times"},
        {{"exec", "k", "--worker-id", "my-worker"},
         "invalid value 'my-worker' for '--worker-id <WORKER_ID>': Invalid worker ID `my-worker`. " + kWorkerIdRefusal},
    });
}

TEST(WorkersGrammar, DatabasesCapabilitiesAndOauth) {
    // The ID is the run of 32 hex digits at the end of the path; the title before it and the query
    // after it are dropped. The rows below therefore expect kLower,
    // 3f2504e0-4f89-11d3-9a0c-0305e82c3301. `detach` wants either a key or `--data-source`: with
    // both it reports a conflict in either order, with neither it names only `<DATABASE_KEY>`.
    const std::string link = "https://www.lumora.so/team/Tasks-" + std::string(kCompact) + "?v=abc";
    expect_rows({
        {{"databases", "ls", kLower}, DatabasesListArgs{.worker_id = kLower}},
        {{"databases", "list"}, DatabasesListArgs{}},
        {{"databases", "list", "--worker-id", kLower}, unexpected("--worker-id")},
        {{"databases", "attach", "main"}, missing("<DATABASE>")},
        {{"databases", "attach", "Main Key", link, "--worker-id", kUpper, "--yes"},
         DatabasesAttachArgs{.database_key = "Main Key", .database = kLower, .worker_id = kUpper, .yes = true}},
        {{"databases", "attach", "main", "tasks"},
         "invalid value 'tasks' for '<DATABASE>': Invalid database `tasks`. Expected a Lumora data source ID or a link to a "
         "Lumora database. Hint: Copy the database link from Lumora, or run `lmr datasources resolve <database-id>` to look up "
         "its data source ID."},
        {{"databases", "attach", "main", kLower, kLower}, unexpected(kLower)},
        {{"databases", "detach", "main"}, DatabasesDetachArgs{.database_key = "main"}},
        {{"databases", "detach", "--data-source", link}, DatabasesDetachArgs{.data_source = kLower}},
        {{"databases", "detach", "main", "--data-source", link}, conflict("--data-source <DATABASE>", "<DATABASE_KEY>")},
        {{"databases", "detach", "--data-source", link, "main"}, conflict("--data-source <DATABASE>", "<DATABASE_KEY>")},
        {{"databases", "detach"}, missing("<DATABASE_KEY>")},
        {{"databases", "detach", "main", kLower}, unexpected(kLower)},
        {{"databases", "detach", "main", "--worker-id", kLower, "--json"},
         DatabasesDetachArgs{.database_key = "main", .worker_id = kLower, .json = true}},
        {{"capabilities", "ls"}, CapabilitiesListArgs{}},
        {{"capabilities", "list", kLower, "--plain"}, CapabilitiesListArgs{.worker_id = kLower, .plain = true}},
        {{"capabilities", "list", "--worker-id", kLower}, unexpected("--worker-id")},
        {{"oauth", "show-redirect-url"}, NoOptions{}},
        {{"oauth", "show-redirect-url", kLower}, unexpected(kLower)},
        {{"oauth", "start"}, missing("<KEY>")},
        {{"oauth", "start", "github"}, OauthKeyArgs{.key = "github"}},
        {{"oauth", "start", "github", kLower}, unexpected(kLower)},
        {{"oauth", "start", "github", "--worker-id", kLower, "--json"},
         OauthKeyArgs{.worker_id = kLower, .key = "github", .json = true}},
        {{"oauth", "start", "github", "--json", "--plain"}, conflict("--json", "--plain")},
        {{"oauth", "token"}, missing("<KEY>")},
        {{"oauth", "token", "github", "--plain"}, OauthKeyArgs{.key = "github", .plain = true}},
    });
}

// Page sizes run from 1 to 100 inclusive: 100 is read, 0 and 101 share the range message, and
// `ten` gets a different one because it is no number. A leading plus is allowed, so `+7` reads as
// 7. `enable` and `disable` fill the same record type, so an equal record does not tell which of
// the two was chosen.
TEST(WorkersGrammar, RunsAndWebhooks) {
    expect_rows({
        {{"runs", "list"}, RunsListArgs{}},
        {{"runs", "ls", kUpper, "--page-size", "+7", "--cursor", "c1", "--json"},
         RunsListArgs{.worker_id = kUpper, .page_size = 7, .cursor = "c1", .json = true}},
        {{"runs", "list", "--page-size", "100"}, RunsListArgs{.page_size = 100}},
        {{"runs", "list", "--page-size", "0"}, "invalid value '0' for '--page-size <PAGE_SIZE>': page size must be between 1 and 100"},
        {{"runs", "list", "--page-size", "101"}, "invalid value '101' for '--page-size <PAGE_SIZE>': page size must be between 1 and 100"},
        {{"runs", "list", "--page-size", "ten"}, "invalid value 'ten' for '--page-size <PAGE_SIZE>': page size must be a positive integer"},
        {{"runs", "list", "--worker-id", kLower}, unexpected("--worker-id")},
        {{"runs", "list", "--plain", "--json"}, conflict("--json", "--plain")},
        {{"runs", "logs"}, missing("<RUN_ID>")},
        {{"runs", "logs", kUpper}, RunsLogsArgs{.run_id = kUpper}},
        {{"runs", "logs", kUpper, "--worker-id", kLower, "--plain"},
         RunsLogsArgs{.worker_id = kLower, .run_id = kUpper, .plain = true}},
        {{"runs", "logs", kUpper, kLower}, unexpected(kLower)},
        {{"runs", "logs", "run-1"},
         "invalid value 'run-1' for '<RUN_ID>': Invalid run ID `run-1`. Expected a UUID. Hint: Run `lmr workers runs list "
         "<worker-id>` to look up the correct run ID."},
        {{"runs", "logs", kUpper, "--json", "--plain"}, conflict("--json", "--plain")},
        // The positional worker ID of `webhooks list` is checked by the command, not here.
        {{"webhooks", "ls", "my-worker"}, WebhooksListArgs{.worker_id = "my-worker"}},
        {{"webhooks", "list", "--json", "--plain"}, conflict("--json", "--plain")},
        {{"webhooks", "verification", "enable", "hook", "--json"},
         WebhookVerificationArgs{.key = "hook", .json = true}},
        {{"webhooks", "verification", "disable", "hook", "--worker-id", kUpper},
         WebhookVerificationArgs{.key = "hook", .worker_id = kUpper}},
        {{"webhooks", "verification", "disable"}, missing("<KEY>")},
        {{"webhooks", "verification", "enable", "hook", "--worker-id", "my-worker"},
         "invalid value 'my-worker' for '--worker-id <WORKER_ID>': Invalid worker ID `my-worker`. " + kWorkerIdRefusal},
        {{"webhooks", "verification", "enable", "hook", "--plain", "--json"}, conflict("--json", "--plain")},
        {{"webhooks", "verification", "toggle"}, "unrecognized subcommand 'toggle'"},
    });
}

// `trigger` options depend on each other in a chain: `--context` and `--local` need `--preview`,
// and `--dotenv` needs `--local`, so the error names the next link that is lacking. The interval
// is an unsigned 64-bit number: 18446744073709551615 fits, one more is too large, and 0 is
// accepted. Minus one is written `--interval=-1` so that it arrives as a value and not as a flag.
TEST(WorkersGrammar, Sync) {
    expect_rows({
        {{"sync", "pause"}, missing("<KEY>")},
        {{"sync", "pause", "my_key", "--worker-id", kLower}, SyncKeyArgs{.key = "my_key", .worker_id = kLower}},
        {{"sync", "pause", "--worker-id", kLower, "my_key"}, SyncKeyArgs{.key = "my_key", .worker_id = kLower}},
        {{"sync", "pause", "my_key", kLower}, unexpected(kLower)},
        {{"sync", "pause", "my_key", "--json", "--plain"}, conflict("--json", "--plain")},
        {{"sync", "pause", "my_key", "--interval", "5"}, unexpected("--interval")},
        {{"sync", "resume", "my_key", "--plain"}, SyncKeyArgs{.key = "my_key", .plain = true}},
        {{"sync", "status"}, SyncStatusArgs{}},
        {{"sync", "status", "my_key", "--interval", "10", "--no-watch"},
         SyncStatusArgs{.capability_key = "my_key", .no_watch = true, .interval = 10}},
        {{"sync", "status", "--interval", "0"}, SyncStatusArgs{.interval = 0}},
        {{"sync", "status", "--interval", "+5", "--json"}, SyncStatusArgs{.json = true, .interval = 5}},
        {{"sync", "status", "--interval", "18446744073709551615"}, SyncStatusArgs{.interval = UINT64_MAX}},
        {{"sync", "status", "--interval=-1"}, "invalid value '-1' for '--interval <INTERVAL>': invalid digit found in string"},
        {{"sync", "status", "--interval", "1.5"}, "invalid value '1.5' for '--interval <INTERVAL>': invalid digit found in string"},
        {{"sync", "status", "--interval", "2s"}, "invalid value '2s' for '--interval <INTERVAL>': invalid digit found in string"},
        {{"sync", "status", "--interval", "18446744073709551616"},
         "invalid value '18446744073709551616' for '--interval <INTERVAL>': number too large to fit in target type"},
        {{"sync", "status", "--no-watch=true"}, "unexpected value 'true' for '--no-watch' found; no more were expected"},
        {{"sync", "trigger", "k"}, SyncTriggerArgs{.key = "k"}},
        {{"sync", "trigger", "k", "--context", "{}"}, missing("--preview")},
        {{"sync", "trigger", "k", "--preview", "-c", "{\"page\":2}"}, SyncTriggerArgs{.key = "k", .preview = true, .context = "{\"page\":2}"}},
        {{"sync", "trigger", "k", "--local"}, missing("--preview")},
        {{"sync", "trigger", "k", "--preview", "--local"}, SyncTriggerArgs{.key = "k", .preview = true, .local = true}},
        {{"sync", "trigger", "k", "--preview", "--dotenv", "a.env"}, missing("--local")},
        {{"sync", "trigger", "k", "--preview", "-l", "--no-dotenv"},
         SyncTriggerArgs{.key = "k", .preview = true, .local = true, .no_dotenv = true}},
        {{"sync", "trigger", "k", "--preview", "-l", "--dotenv", "a.env", "--json"},
         SyncTriggerArgs{.key = "k", .preview = true, .local = true, .dotenv = "a.env", .json = true}},
        {{"sync", "trigger", "k", "--preview", "-l", "--dotenv", "a.env", "--no-dotenv"}, conflict("--dotenv <DOTENV>", "--no-dotenv")},
        {{"sync", "state", "get", "my_key"}, SyncStateGetArgs{.key = "my_key"}},
        {{"sync", "state", "get", "my_key", "--json", "--worker-id", kLower},
         SyncStateGetArgs{.worker_id = kLower, .key = "my_key", .json = true}},
        {{"sync", "state", "get", "my_key", "--plain"}, unexpected("--plain")},
        {{"sync", "state", "reset", "my_key"}, SyncStateResetArgs{.key = "my_key"}},
        {{"sync", "state", "reset", "my_key", "--json"}, unexpected("--json")},
        {{"sync", "dry-run", "k", "-c", "{}"}, SyncDryRunArgs{.key = "k", .context = "{}"}},
        {{"sync", "dry-run", "k", "--preview"}, unexpected("--preview")},
        {{"sync", "force-run", "k", "--worker-id", kLower}, SyncForceRunArgs{.worker_id = kLower, .key = "k"}},
        {{"sync", "force-run"}, missing("<KEY>")},
    });
}

TEST(WorkersGrammar, CustomBlocks) {
    // The same kind of link as in the databases test but without a query; `make` also records that
    // the ID came from the path. In the rows below a port must fit 16 bits, so 65535 is read and
    // 65536 refused, and words after `--` are forwarded even when they look like flags. A sort of
    // `Due Date desc` splits off only its last word, giving {"Due Date", true}, while plain `Name`
    // gives false.
    const std::string page = "https://www.lumora.so/team/Plan-" + std::string(kCompact);
    expect_rows({
        {{"customblocks", "dev"}, CustomBlockDevArgs{}},
        {{"customblocks", "dev", "--", "--inspect", "x"}, CustomBlockDevArgs{.passthrough = {"--inspect", "x"}}},
        {{"customblocks", "dev", "./w", "--port", "65535", "--", "a"},
         CustomBlockDevArgs{.path = "./w", .port = 65535, .passthrough = {"a"}}},
        {{"customblocks", "dev", "--port", "0"}, CustomBlockDevArgs{.port = 0}},
        // Forwarded words and the worker's directory are handed on as bytes;
        // anywhere else they must be text.
        {{"customblocks", "dev", "--", "\xff\xfe"}, CustomBlockDevArgs{.passthrough = {"\xff\xfe"}}},
        {{"customblocks", "dev", "\xff"}, CustomBlockDevArgs{.path = "\xff"}},
        {{"customblocks", "dev", "--port", "1\xff"}, "invalid UTF-8 was detected in one or more arguments"},
        {{"customblocks", "dev", "./worker", "extra"}, unexpected("extra")},
        {{"customblocks", "dev", "--port", "65536"}, "invalid value '65536' for '--port <PORT>': number too large to fit in target type"},
        {{"customblocks", "dev", "--port", "-1"}, "a value is required for '--port <PORT>' but none was supplied"},
        {{"customblocks", "make"}, CustomBlockMakeArgs{}},
        {{"customblocks", "make", "--target", page, "--key", "chart", "--lumora-version", "2025-09-03", "--json"},
         CustomBlockMakeArgs{.target = CustomBlockTarget{kLower, false, TargetLinkKind::Path},
                                    .key = "chart",
                                    .lumora_version = "2025-09-03",
                                    .json = true}},
        {{"customblocks", "make", "--target", "not-an-id"},
         "invalid value 'not-an-id' for '--target <ID_OR_URL>': Invalid ID or URL `not-an-id`. Expected a UUID or a Lumora URL."},
        {{"customblocks", "make", "--json", "--plain"}, conflict("--json", "--plain")},
        {{"customblocks", "sample"}, missing("<ID_OR_URL>")},
        {{"customblocks", "sample", kCompact}, CustomBlockSampleArgs{.id = kLower}},
        {{"customblocks", "sample", page, "--limit", "50", "-s", "Name", "--sort", "Due Date desc", "--out", "data/t.json",
          "--overwrite", "--filter", "{}"},
         CustomBlockSampleArgs{.id = kLower,
                                      .limit = 50,
                                      .sort = {{"Name", false}, {"Due Date", true}},
                                      .filter = "{}",
                                      .out = "data/t.json",
                                      .overwrite = true}},
        {{"customblocks", "sample", kLower, "--schema-only", "--row-only", "--filter-file", "-"},
         CustomBlockSampleArgs{.id = kLower, .schema_only = true, .row_only = true, .filter_file = "-"}},
        {{"customblocks", "sample", kLower, "--limit", "0"}, "invalid value '0' for '--limit <LIMIT>': limit must be between 1 and 50"},
        {{"customblocks", "sample", kLower, "--filter", "{}", "--filter-file", "f.json"}, conflict("--filter <JSON>", "--filter-file <PATH>")},
        {{"customblocks", "sample", "tasks"},
         "invalid value 'tasks' for '<ID_OR_URL>': Invalid database or data source `tasks`. Expected a UUID or a link to a Lumora "
         "database."},
    });
}

TEST(WorkersGrammar, LumoraVersionFromTheEnvironment) {
    MapEnv env({{"LUMORA_API_VERSION", "2025-01-01"}});
    // Takes the words by value because it puts the subcommand in front of them. std::get throws if
    // the parse gave text instead of a record, so an unexpected usage error fails the test rather
    // than yielding an empty version.
    auto make = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"customblocks", "make"});
        auto outcome = parse_workers(args, env, Record{CustomBlockMakeArgs{}});
        return std::get<CustomBlockMakeArgs>(std::get<Record>(outcome)).lumora_version;
    };
    EXPECT_EQ(make({}), "2025-01-01");
    // A version on the command line wins over the variable, which fills the field only when the
    // option is absent.
    EXPECT_EQ(make({"--lumora-version", "2026-02-02"}), "2026-02-02");
    // `sample` reads the same variable, so its binding is checked separately from that of `make`.
    auto sample = std::get<CustomBlockSampleArgs>(
        std::get<Record>(parse_workers({"customblocks", "sample", kLower}, env, Record{CustomBlockSampleArgs{}})));
    EXPECT_EQ(sample.lumora_version, "2025-01-01");
}

TEST(WorkersGrammar, EnvironmentVariableHelpBlock) {
    const std::string& help = workers_env_vars_help();
    // The length is counted in bytes, escape sequences included. It covers the lines between the
    // two ends checked below, so adding or dropping a variable there changes it and this number
    // has to be updated along with the text.
    EXPECT_EQ(help.size(), 582u);
    // The heading is wrapped in terminal codes for bold and underline and then reset, so the
    // variable list itself is plain. The matching check on the end also shows that the text has no
    // trailing newline.
    EXPECT_TRUE(help.starts_with("\x1b[1;4mEnvironment Variables:\x1b[0m\n  LUMORA_API_TOKEN            API token"));
    EXPECT_TRUE(help.ends_with("  LUMORA_WORKSPACE_ID         Workspace ID to operate on (overrides config default)"));
}

}  // namespace
}  // namespace lmr::commands::workers
