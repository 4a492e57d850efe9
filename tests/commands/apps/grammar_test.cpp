// The `apps` grammar through the real command tree with the apps experiment
// on: each row is a command line after `lmr apps` and the option record its
// bound arguments read into, or the usage error the parser gives ("<help>"
// for a group given nothing).
#include <gtest/gtest.h>

#include "cli/help.hpp"
#include "cli/parser.hpp"
#include "commands/apps/link.hpp"
#include "commands/apps/workflows/trigger.hpp"
#include "commands/apps/workflows/workflows.hpp"
#include "commands/shared/env_help.hpp"
#include "main/startup.hpp"

namespace lmr::commands::apps {
namespace {

using Record = std::variant<LinkArgs, WorkflowListArgs, WorkflowKeyArgs, WorkflowTriggerArgs>;
using Outcome = std::variant<Record, std::string>;

// One UUID in both letter cases. The rows expect it back as typed, so the parser accepts either
// case and folds neither.
constexpr char kUpper[] = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
constexpr char kLower[] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";

// Built once for the tests in this file, from the real tree with the experiment set holding
// "apps".
const cli::Command& apps_tree() {
    static const cli::Command root = main::adjust_command_tree_for_experiments(config::ExperimentSet{"apps"});
    return root;
}

// Folds the parser's outcomes into two: matches, or a text that a row can name. The help shown for
// a bare group becomes "<help>", help that was asked for "<help request>", so one cannot pass for
// the other.
std::variant<cli::Matches, std::string> parse_apps(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"lmr", "apps"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto outcome = cli::parse(apps_tree(), argv, MapEnv{});
    if (auto* e = std::get_if<cli::UsageError>(&outcome)) {
        return e->kind == cli::UsageError::Kind::DisplayHelp ? "<help>" : e->message;
    }
    if (std::holds_alternative<cli::HelpRequest>(outcome)) return "<help request>";
    // Moved out of a local variant, so the matches are not copied on return.
    return std::move(std::get<cli::Matches>(outcome));
}

// The chosen leaf read into the record type of `want`, after checking that
// every argument the leaf declares fills a field of that record.
Outcome read_as(const std::vector<std::string>& args, const Outcome& want) {
    auto parsed = parse_apps(args);
    if (auto* error = std::get_if<std::string>(&parsed)) return *error;
    const cli::Matches* leaf = &std::get<cli::Matches>(parsed);
    while (leaf->subcommand()) leaf = leaf->subcommand();
    // The expected outcome also picks the record type to read into. If the row expects an error
    // but the line parsed, "parsed" comes back, which equals no row's text, and the row fails.
    const auto* record = std::get_if<Record>(&want);
    if (!record) return "parsed";
    return std::visit(
        [&](const auto& expected) -> Outcome {
            using R = std::decay_t<decltype(expected)>;
            // Checked before reading: an argument declared on the leaf but bound to no field of
            // the record would otherwise be accepted on the command line and dropped without a
            // sign.
            for (const cli::Arg& arg : leaf->command().args()) {
                if (!arg.is_bound_to<R>()) return "argument not bound to the record: " + std::string(arg.id());
            }
            return Record{cli::read<R>(*leaf)};
        },
        *record);
}

// The order of `a` and `b` is the parser's, not the user's: `pause k --plain --json` is still
// reported as '--json' against '--plain'.
std::string conflict(std::string_view a, std::string_view b) {
    return "the argument '" + std::string(a) + "' cannot be used with '" + std::string(b) + "'";
}

TEST(AppsGrammar, CommandLinesAndTheirRecords) {
    const std::string bad_worker = "invalid value 'my-app' for '--worker-id <WORKER_ID>': Invalid worker ID `my-app`. Expected a "
                                   "UUID. Hint: Pass the worker ID, not the worker name. Run `lmr workers list` to look up the "
                                   "correct ID.";
    struct Row {
        std::vector<std::string> args;
        Outcome expected;
    };
    // Groups given nothing show help, and `ls` reads into the same record as `list`. --timeout is
    // refused without --wait; "10m" is stored in seconds, 10 * 60 = 600, and "721h" goes past the
    // limit of 720h.
    std::vector<Row> rows = {
        {{}, "<help>"},
        {{"workflows"}, "<help>"},
        {{"workflows", "runs"}, "<help>"},
        {{"link", kUpper}, LinkArgs{.worker_id = kUpper}},
        {{"link", kLower, "--workspace-id", kUpper}, LinkArgs{.worker_id = kLower, .workspace_id = kUpper}},
        {{"link"}, "the following required arguments were not provided:\n  <WORKER_ID>"},
        {{"workflows", "ls"}, WorkflowListArgs{}},
        {{"workflows", "list", "--worker-id", kUpper, "--json"}, WorkflowListArgs{.worker_id = kUpper, .json = true}},
        {{"workflows", "list", "--worker-id", "my-app"}, bad_worker},
        {{"workflows", "list", "--page-size", "5"}, "unexpected argument '--page-size' found"},
        {{"workflows", "get", "k", "--plain"}, WorkflowKeyArgs{.workflow_key = "k", .plain = true}},
        {{"workflows", "get", "k", "--json", "--plain"}, conflict("--json", "--plain")},
        {{"workflows", "get"}, "the following required arguments were not provided:\n  <WORKFLOW_KEY>"},
        {{"workflows", "pause", "k"}, WorkflowKeyArgs{.workflow_key = "k"}},
        {{"workflows", "resume", "k", "--worker-id", kLower}, WorkflowKeyArgs{.workflow_key = "k", .worker_id = kLower}},
        {{"workflows", "pause", "k", "--plain", "--json"}, conflict("--json", "--plain")},
        {{"workflows", "resume"}, "the following required arguments were not provided:\n  <WORKFLOW_KEY>"},
        {{"workflows", "trigger", "k"}, WorkflowTriggerArgs{.workflow_key = "k"}},
        {{"workflows", "trigger", "k", "--wait"}, WorkflowTriggerArgs{.workflow_key = "k", .wait = true}},
        {{"workflows", "trigger", "k", "-d", R"({"a":1})", "--wait", "--timeout", "10m"},
         WorkflowTriggerArgs{.workflow_key = "k", .data = R"({"a":1})", .wait = true, .timeout = 600}},
        {{"workflows", "trigger", "k", "--timeout", "10m"},
         "the following required arguments were not provided:\n  --wait"},
        {{"workflows", "trigger", "k", "--wait", "--timeout", "721h"},
         "invalid value '721h' for '--timeout <TIMEOUT>': duration '721h' is too long; the maximum is 720h"},
        {{"workflows", "trigger"}, "the following required arguments were not provided:\n  <WORKFLOW_KEY>"},
    };
    for (const auto& row : rows) {
        std::string line;
        for (const auto& a : row.args) line += " " + a;
        // Gives either a record or a text. A text is compared only with a text and printed on
        // failure, so a row that expected a record still shows the parser's message.
        Outcome actual = read_as(row.args, row.expected);
        if (auto* text = std::get_if<std::string>(&actual)) {
            auto* want = std::get_if<std::string>(&row.expected);
            EXPECT_TRUE(want && *want == *text) << "apps" << line << "\n  gave: " << *text;
        } else {
            // Reached only with a record; comparing the variants checks the record's type as well
            // as its fields.
            EXPECT_TRUE(actual == row.expected) << "apps" << line << "\n  gave a record that differs";
        }
    }
}

TEST(AppsGrammar, WaitTimeoutValues) {
    // Starts with the quote that closes the value, so each expected message is built as the
    // opening words, the value and this.
    const std::string invalid = "'; use a positive number with an optional s, m, or h suffix";
    struct Case {
        std::string text;
        std::expected<std::uint64_t, std::string> expected;
    };
    // The limit is 720h = 720 * 3600 = 2592000 seconds, and the same length in minutes or seconds
    // still passes, while 43201m is 60 seconds over. 18446744073709551615 is the largest 64-bit
    // number: it reads, but times 3600 it would overflow, so it must be reported as too long and
    // not wrap round. 99999999999999999999 does not fit in 64 bits at all and is invalid instead.
    std::vector<Case> cases = {
        {"90s", 90},
        {"90", 90},
        {"+90", 90},
        {"10m", 600},
        {"1h", 3600},
        {"007m", 420},
        {"720h", 2592000},
        {"43200m", 2592000},
        {"2592000", 2592000},
        {"721h", std::unexpected("duration '721h' is too long; the maximum is 720h")},
        {"43201m", std::unexpected("duration '43201m' is too long; the maximum is 720h")},
        {"2592001s", std::unexpected("duration '2592001s' is too long; the maximum is 720h")},
        {"18446744073709551615h", std::unexpected("duration '18446744073709551615h' is too long; the maximum is 720h")},
        {"99999999999999999999", std::unexpected("invalid duration '99999999999999999999" + invalid)},
    };
    // Zero, a unit or sign without digits, a minus, a fraction, an upper-case unit, blanks on
    // either side, an unknown unit, no text and a doubled plus. A single plus, as in "+90", is
    // allowed.
    for (std::string bad : {"0", "0s", "h", "+", "-5m", "1.5h", "1H", " 5m", "5ms", "", "++5", "5 "}) {
        cases.push_back({bad, std::unexpected("invalid duration '" + bad + invalid)});
    }
    // The expected type holds either the seconds or the message, so one comparison covers both
    // kinds of case.
    for (const auto& c : cases) EXPECT_EQ(parse_wait_timeout_arg(c.text), c.expected) << "'" << c.text << "'";
}

TEST(AppsGrammar, LongHelpEndings) {
    // Only --help shows the ending; -h stops after the arguments.
    auto long_help = [](std::vector<std::string> args) {
        // Put last, after the subcommand words, so that it asks for help on the innermost command
        // and not on the group.
        args.push_back("--help");
        std::vector<std::string> argv{"lmr", "apps"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto outcome = cli::parse(apps_tree(), argv, MapEnv{{"NO_COLOR", "1"}});
        const auto* request = std::get_if<cli::HelpRequest>(&outcome);
        // A line that gives no help request yields a marker in which the searches below would not
        // find their text.
        return request ? cli::render_help(request->path, request->kind) : std::string("<no help>");
    };
    // The block's last line, wherever its styled heading stands.
    const std::string section = "  LUMORA_WORKSPACE_ID         Workspace ID to operate on (overrides config default)";
    const std::string list = long_help({"workflows", "list"});
    // These commands document the apps config file, and the workers one must not appear beside it.
    EXPECT_NE(list.find("  LUMORA_APPS_CONFIG_FILE     Path to app.json config file (same as --apps-config-file)\n"), std::string::npos);
    EXPECT_EQ(list.find("  LUMORA_WORKERS_CONFIG_FILE  "), std::string::npos);
    // Ending with this text also shows that nothing is printed after the environment block.
    EXPECT_TRUE(list.ends_with(section + "\n")) << list;
    std::string get = long_help({"workflows", "get"});
    EXPECT_NE(get.find("Human output lists the manual input fields; use --json for the raw JSON Schema.\n\n"), std::string::npos);
    EXPECT_TRUE(get.ends_with(section + "\n"));
    EXPECT_NE(long_help({"workflows", "trigger"}).find("and 8 when --timeout elapses first."), std::string::npos);
    for (std::string name : {"pause", "resume"}) {
        // Both commands must close their own text with a blank line before the environment block
        // follows.
        std::string help = long_help({"workflows", name});
        EXPECT_NE(help.find("continue normally.\n\n"), std::string::npos) << name;
        EXPECT_TRUE(help.ends_with(section + "\n")) << name;
    }
    std::string link = long_help({"link"});
    // `link` words this variable in its own way, since --workspace-id overrides it there.
    EXPECT_NE(link.find("  LUMORA_WORKSPACE_ID         Workspace ID to link (overridden by --workspace-id)\n"), std::string::npos)
        << link;
    // A group's help has no environment section even in the long form; only the commands under it
    // do.
    EXPECT_EQ(long_help({"workflows", "runs"}).find("Environment Variables"), std::string::npos);
}

}  // namespace
}  // namespace lmr::commands::apps
