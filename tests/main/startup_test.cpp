// Start-up as a whole, in process: experiments, completion requests, the
// gate, the parse and its output, the dispatch and its exit status.
#include <gtest/gtest.h>

#include "main/root_command.hpp"
#include "main/startup.hpp"

namespace lmr::main {
namespace {

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

// Table rows fill this by position, so a row that needs a later field puts `{}` in the places
// before it: `{{"apps", "deploy"}, {}, {}, "nope"}` has no variables, no experiments and a failing
// loader. The default initialisers let a row stop early, as `{{"-h"}}` does.
struct Setup {
    std::vector<std::string> args;
    MapEnv env = {};
    // What the experiment loader gives: names, or the error text of an unknown name.
    config::ExperimentSet experiments = {};
    // When set, the loader fails with this name and `experiments` is ignored.
    std::optional<std::string> experiment_error = std::nullopt;
};

// Runs one command line through dispatch_command with nothing taken from the real process: output
// goes to memory, variables come from `setup.env` alone, and both start-up services are stubs.
// With the default empty environment no home directory is known, so a command that gets as far as
// needing one stops at "Could not determine config directory". Several rows use that error as
// proof that the command was reached.
Outcome run(const Setup& setup) {
    output::StringSink out, err;
    output::Console console{out, err, false, setup.env};
    StartupServices services;
    // The loader reports its error only if dispatch_command calls it and uses the result, which
    // lets the tables show which commands depend on the experiment set. The return type is spelled
    // out because the two returns have different types. Capturing by reference is enough, since
    // `services` does not outlive this call.
    services.load_experiments = [&]() -> Result<config::ExperimentSet> {
        if (setup.experiment_error) {
            return fail(CliError::user("Unknown experiment: " + *setup.experiment_error,
                                       "Known experiments: apps, skills, agent-tools, tabrix"));
        }
        return setup.experiments;
    };
    // No project file ever names an environment here, so files in the directory the tests run from
    // cannot change a result.
    services.project_environment = [](const auto&) { return std::optional<config::Environment>(); };
    // The program name is added here, so `args` holds only what follows it and empty `args` means
    // a bare `lmr`. Completion rows carry a second `lmr` of their own after `--`, as the first
    // word of the line being completed.
    std::vector<std::string> argv{"lmr"};
    argv.insert(argv.end(), setup.args.begin(), setup.args.end());
    int code = dispatch_command(argv, console, services);
    return {code, out.text(), err.text()};
}

// Compared byte for byte, as the short help, as the base of the long help and as the error text of
// a bare run. A new command, a changed description or a longer command name therefore has to be
// entered here as well: descriptions start two spaces after the longest name, `lumora-as-code`.
// Commands behind an experiment are absent, and so is `completions`, which runs without one but is
// not listed.
const std::string kShortRootHelp =
    "Lumora CLI (Beta)\n"
    "\n"
    "Usage: lmr [OPTIONS] <COMMAND>\n"
    "\n"
    "Commands:\n"
    "  api             Call the public Lumora API (beta)\n"
    "  auth            Inspect authentication credentials\n"
    "  datasources     Manage data sources\n"
    "  files           Manage file uploads (beta)\n"
    "  pages           Manage pages\n"
    "  lumora-as-code  Manage Lumora-as-Code projects (alpha). Not publicly available\n"
    "  login           Log in to Lumora\n"
    "  logout          Log out of Lumora\n"
    "  whoami          Show the authenticated Lumora user\n"
    "  doctor          Check the health of your Lumora CLI setup\n"
    "  update          Update lmr to the latest version\n"
    "  workers         Manage workers (Beta)\n"
    "  help            Print this message or the help of the given subcommand(s)\n"
    "\n"
    "Options:\n"
    "  -v, --verbose                                    Show full error details including source chains\n"
    "      --workers-config-file <WORKERS_CONFIG_FILE>  Path to workers.json config file (overrides default CWD lookup) "
    "[env: LUMORA_WORKERS_CONFIG_FILE]\n"
    "  -h, --help                                       Print help (see more with '--help')\n"
    "  -V, --version                                    Print version\n";

// The long help is built from the short one, by swapping the hint on the `--help` line and adding
// the variables block, so that text common to both is written down once.
TEST(RootHelp, ShortAndLong) {
    EXPECT_EQ(run({{"-h"}}).out, kShortRootHelp);
    std::string long_help = kShortRootHelp;
    // 24 is the length of "(see more with '--help')". If the hint's wording changes in the
    // constant, find gives npos and replace throws, so the search text and the count must change
    // with it.
    long_help.replace(long_help.find("(see more with '--help')"), 24, "(see a summary with '-h')");
    long_help +=
        "\n"
        "Environment Variables:\n"
        "  FORCE_HYPERLINK             Set to 1 to emit terminal hyperlinks, or 0 to disable them\n"
        "  NO_COLOR                    Disable color and automatic terminal hyperlinks\n"
        "  NO_HYPERLINK                Set to 1 to disable terminal hyperlinks unless forced\n"
        "  LUMORA_API_BASE_URL         Base URL for separate API-host requests (default varies by --env)\n"
        "  LUMORA_API_TOKEN            API token for authentication (overrides keychain)\n"
        "  LUMORA_BASE_URL             Base URL for login and workers requests (default varies by --env)\n"
        "  LUMORA_ENV                  Environment to target: local, dev, stg, prod (same as --env)\n"
        "  LUMORA_KEYRING              Set to 0 to use file-based auth (~/.config/lumora/auth.json) instead of OS keychain\n"
        "  LUMORA_WORKERS_CONFIG_FILE  Path to workers.json config file (same as --workers-config-file)\n"
        "  LUMORA_WORKSPACE_ID         Workspace ID to operate on (overrides config default)\n";
    EXPECT_EQ(run({{"--help"}}).out, long_help);
    // The word `help` without a command gives the long form, not the short one.
    EXPECT_EQ(run({{"help"}}).out, long_help);
    // Bare: the short help as a usage error.
    Outcome bare = run({});
    EXPECT_EQ(bare.code, 2);
    // The help goes to standard error in this case, so a reader of standard output gets nothing.
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(bare.err, kShortRootHelp);
}

// The expected text is one unbroken run of lines, so it fixes both the order and that nothing
// stands between them: `skills` and `apps` come after `update`, and `tabrix` after `workers`. The
// names are enabled in a different order from the one displayed.
TEST(RootHelp, ExperimentsRevealCommandsInTheirPlace) {
    Outcome o = run({{"-h"}, {}, {"tabrix", "apps", "skills"}});
    EXPECT_NE(o.out.find("  update          Update lmr to the latest version\n"
                         "  skills          Manage skills (alpha)\n"
                         "  apps            Manage apps (experimental)\n"
                         "  workers         Manage workers (Beta)\n"
                         "  tabrix          Manage Lumora Tabrix (alpha)\n"),
              std::string::npos)
        << o.out;
    // The option belongs to the `apps` experiment: it shows up together with the command, and
    // enabling only `tabrix` does not bring it in.
    EXPECT_NE(o.out.find("--apps-config-file <APPS_CONFIG_FILE>"), std::string::npos);
    EXPECT_EQ(run({{"-h"}, {}, {"tabrix"}}).out.find("--apps-config-file"), std::string::npos);
}

// The `env` commands exist under both `workers` and `apps`. The help has to name the file and the
// variable of the group it was reached through: workers.json and LUMORA_WORKERS_CONFIG_FILE for
// one, app.json and LUMORA_APPS_CONFIG_FILE for the other.
TEST(EnvHelp, AppsMountGetsAppWording) {
    Outcome workers = run({{"workers", "env", "set", "--help"}});
    EXPECT_NE(workers.out.find("Set one or more environment variables for a worker\n"), std::string::npos);
    EXPECT_NE(workers.out.find("  LUMORA_WORKERS_CONFIG_FILE  Path to workers.json"), std::string::npos);
    Outcome apps = run({{"apps", "env", "pull", "--help"}, {}, {"apps"}});
    EXPECT_EQ(apps.code, 0);
    EXPECT_TRUE(apps.out.starts_with("Pull remote environment variables into a local .env file\n")) << apps.out;
    EXPECT_NE(apps.out.find("[WORKER_ID]  The ID of the app's worker (reads from app.json if omitted)"), std::string::npos);
    // The padding is part of the check. The name has 23 characters and five spaces follow, which
    // puts the description in column 28, where the 26 characters of LUMORA_WORKERS_CONFIG_FILE and
    // two spaces put it too.
    EXPECT_NE(apps.out.find("  LUMORA_APPS_CONFIG_FILE     Path to app.json config file (same as --apps-config-file)\n"),
              std::string::npos);
    // The variables block closes the long help, so its last entry must also be the last line of
    // the output.
    EXPECT_TRUE(apps.out.ends_with("  LUMORA_WORKSPACE_ID         Workspace ID to operate on (overrides config default)\n"));
    // The short help has no variables block.
    EXPECT_EQ(run({{"apps", "env", "set", "-h"}, {}, {"apps"}}).out.find("Environment Variables"), std::string::npos);
}

// One table row: a command line with its surroundings, and the status and first line it must give.
struct Expect {
    Setup setup;
    int code;
    // The first line of standard error (standard output when `code` is 0).
    std::string first_line;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Expect.
// It makes a failing row show its command line instead of raw bytes. Variables and experiments are
// not shown, so the two `help tabrix` rows print alike.
void PrintTo(const Expect& e, std::ostream* os) {
    for (const auto& a : e.setup.args) *os << a << ' ';
}

class StartupTable : public testing::TestWithParam<Expect> {};

// The exit status selects the stream to look at, so a row with status 0 says nothing about
// standard error and a failing row says nothing about standard output.
TEST_P(StartupTable, ExitStatusAndFirstLine) {
    Outcome o = run(GetParam().setup);
    EXPECT_EQ(o.code, GetParam().code) << o.err;
    const std::string& text = GetParam().code == 0 ? o.out : o.err;
    // Without a line feed, find gives npos and substr returns the whole text. Empty output thus
    // compares equal to "", which the silent completion rows rely on.
    EXPECT_EQ(text.substr(0, text.find('\n')), GetParam().first_line) << text;
}

// A command whose experiment is off must look exactly like a name that does not exist, wherever it
// stands: first, after a global flag, or after `help`. The row with `apps` enabled passes the gate
// and fails later, inside the command, with status 1. The three "nope" rows show who needs a valid
// set: `apps` stops at the loader's error, while `workers` and `completions` carry on without it.
INSTANTIATE_TEST_SUITE_P(
    Gate, StartupTable,
    testing::Values(
        Expect{{{"tabrix", "status"}}, 2, "error: unrecognized subcommand 'tabrix'"},
        // Refused before its own arguments or help are looked at.
        Expect{{{"tabrix", "--help"}}, 2, "error: unrecognized subcommand 'tabrix'"},
        Expect{{{"tabrix", "--no-such-option"}}, 2, "error: unrecognized subcommand 'tabrix'"},
        Expect{{{"--verbose", "tools", "list"}}, 2, "error: unrecognized subcommand 'tools'"},
        Expect{{{"help", "tabrix"}}, 2, "error: unrecognized subcommand 'tabrix'"},
        Expect{{{"-v", "help", "skills"}}, 2, "error: unrecognized subcommand 'skills'"},
        Expect{{{"help", "tabrix"}, {}, {"tabrix"}}, 0, "Manage Lumora Tabrix (alpha)"},
        // When the pre-parse fails, help, version and errors inside the command are gated all the same.
        Expect{{{"--unsafe-verbose", "tabrix", "--help"}}, 2, "error: unrecognized subcommand 'tabrix'"},
        Expect{{{"--unsafe-verbose", "help", "tabrix"}}, 2, "error: unrecognized subcommand 'tabrix'"},
        Expect{{{"--unsafe-verbose", "apps", "env", "--version"}}, 2, "error: unrecognized subcommand 'apps'"},
        Expect{{{"--unsafe-verbose", "apps", "env", "set"}}, 2, "error: unrecognized subcommand 'apps'"},
        Expect{{{"--unsafe-verbose", "apps"}}, 2, "error: unrecognized subcommand 'apps'"},
        Expect{{{"apps", "deploy"}, {}, {"apps"}}, 1, "error: Could not determine config directory"},
        // A bad value before a disabled command reaches the full parse.
        Expect{{{"--env", "bogus", "tabrix", "status"}}, 2, "error: invalid value 'bogus' for '--env <ENV>'"},
        // An invalid set is reported only for gated commands.
        Expect{{{"apps", "deploy"}, {}, {}, "nope"}, 1, "error: Unknown experiment: nope"},
        Expect{{{"workers", "exec", "k"}, {}, {}, "nope"}, 5, "error: No worker ID found. Provide a worker ID or run from a directory with workers.json."},
        Expect{{{"completions", "bash"}, {}, {}, "nope"}, 0, "_lmr_complete() {"}));

// `--unsafe-verbose` needs `-v` beside it: alone it is a usage error, together they parse and the
// run gets as far as the failing download. A group without a subcommand prints its help as an
// error with status 2, whereas `-v` alone gives a message. For `apps` commands the workers config
// override is refused both as an option and as a variable, but an empty value counts as not given,
// so that row goes on to look for a worker ID.
INSTANTIATE_TEST_SUITE_P(
    ParseAndDispatch, StartupTable,
    testing::Values(
        Expect{{{"--version"}}, 0, "lmr 0.23.25"}, Expect{{{"workers", "--version"}}, 0, "lmr-workers 0.23.25"},
        Expect{{{"--unsafe-verbose", "doctor"}}, 2, "error: the following required arguments were not provided:"},
        Expect{{{"lumora-as-code", "new", "-v", "--unsafe-verbose"}, MapEnv{{"LUMORA_NAC_TEMPLATE_URL", "http://127.0.0.1:1/t.tar.gz"}}},
               5,
               "error: Failed to download template"},
        Expect{{{"--verbose", "--verbose", "doctor"}}, 2, "error: the argument '--verbose' cannot be used multiple times"},
        Expect{{{"-v"}}, 2, "error: 'lmr' requires a subcommand but one was not provided"},
        Expect{{{"datasources"}}, 2, "Manage data sources"},
        Expect{{{"workers", "env"}}, 2, "Manage worker environment variables"},
        Expect{{{"completions"}}, 2, "error: the following required arguments were not provided:"},
        Expect{{{"completions", "Bash"}}, 2, "error: invalid value 'Bash' for '<SHELL>'"},
        Expect{{{"logout", "--all-environments"}}, 1, "error: Could not determine config directory"},
        Expect{{{"tools", "ls"}, {}, {"agent-tools"}}, 1, "error: Could not determine config directory"},
        Expect{{{"apps", "init", "--bogus"}, {}, {"apps"}}, 2, "error: unexpected argument '--bogus' found"},
        Expect{{{"apps", "env", "ls", "--workers-config-file", "w.json"}, {}, {"apps"}},
               2,
               "error: The workers config override cannot be used with apps commands."},
        Expect{{{"apps", "env", "ls"}, MapEnv{{"LUMORA_WORKERS_CONFIG_FILE", "w.json"}}, {"apps"}},
               2,
               "error: The workers config override cannot be used with apps commands."},
        Expect{{{"apps", "env", "ls", "--workers-config-file="}, {}, {"apps"}},
               5,
               "error: No worker ID found. Provide a worker ID or run from a directory with app.json."}));

INSTANTIATE_TEST_SUITE_P(
    CompletionRequests, StartupTable,
    testing::Values(
        // An empty payload still ends the invocation, silently.
        Expect{{{"whoami"}, MapEnv{{"LMR_COMPLETE_PAYLOAD", ""}}}, 0, ""},
        Expect{{{"--", "lmr", "wor"}, MapEnv{{"COMPLETE", "bash"}}}, 0, "workers"},
        Expect{{{"--", "lmr", "tab"}, MapEnv{{"COMPLETE", "bash"}}, {"tabrix"}}, 0, "tabrix"},
        Expect{{{"--", "lmr", "tab"}, MapEnv{{"COMPLETE", "bash"}}}, 0, ""},
        Expect{{{}, MapEnv{{"COMPLETE", "fish"}}}, 0, "complete --command 'lmr' --erase"},
        Expect{{{"--", "lmr", ""}, MapEnv{{"COMPLETE", "tcsh"}}}, 2,
               "error: unknown shell 'tcsh', expected one of bash, elvish, fish, powershell, zsh"},
        // The variable's value is the user's: each control in it named by its
        // code point, so that none drives the terminal and no value reads as
        // a shell it is not.
        Expect{{{"--", "lmr", ""}, MapEnv{{"COMPLETE", "t\x1b]0;TITLE\x07" "csh\xc2\x9b"}}}, 2,
               "error: unknown shell 't\\u{1b}]0;TITLE\\u{7}csh\\u{9b}', expected one of bash, elvish, fish, powershell, zsh"},
        Expect{{{"--", "lmr", ""}, MapEnv{{"COMPLETE", "ba\x1bsh"}}}, 2,
               "error: unknown shell 'ba\\u{1b}sh', expected one of bash, elvish, fish, powershell, zsh"},
        Expect{{{"--version"}, MapEnv{{"COMPLETE", "0"}}}, 0, "lmr 0.23.25"}));

// Calls the two choosing functions directly, with a stub that knows a single project file,
// dev.json. The steps share `cli` and build on each other, so their order matters.
TEST(Startup, ApplicationOfTheProjectFileAndEnvironment) {
    StartupServices services;
    // Notes the path the stub was last asked about, to tell later whether it was called.
    std::optional<std::filesystem::path> asked;
    services.project_environment = [&](const std::optional<std::filesystem::path>& path) {
        asked = path;
        return path && *path == "dev.json" ? std::optional(config::Environment::Dev) : std::nullopt;
    };
    Cli cli;
    // The flag is true for `apps` commands. Only those have a default file name; for the others no
    // override means no project file is chosen.
    EXPECT_EQ(choose_project_file(cli, false), std::nullopt);
    EXPECT_EQ(choose_project_file(cli, true), std::filesystem::path("app.json"));
    // An empty override counts as not given, so the default name stays.
    cli.apps_config_file = "";
    EXPECT_EQ(choose_project_file(cli, true), std::filesystem::path("app.json"));
    cli.apps_config_file = "my-app.json";
    // With both overrides set, each kind of command must take its own.
    cli.workers_config_file = "dev.json";
    EXPECT_EQ(choose_project_file(cli, true), std::filesystem::path("my-app.json"));
    EXPECT_EQ(choose_project_file(cli, false), std::filesystem::path("dev.json"));

    EXPECT_EQ(choose_environment(cli, std::filesystem::path("dev.json"), services), config::Environment::Dev);
    // Without a project file and without `--env`, the choice falls back to Prod.
    EXPECT_EQ(choose_environment(cli, std::nullopt, services), config::Environment::Prod);
    cli.env = config::Environment::Stg;
    // Clears what the earlier calls recorded. The next call passes dev.json, so `asked` can stay
    // empty only if the stub is not called.
    asked.reset();
    EXPECT_EQ(choose_environment(cli, std::filesystem::path("dev.json"), services), config::Environment::Stg);
    EXPECT_EQ(asked, std::nullopt) << "the project file is not read when --env is given";
}

}  // namespace
}  // namespace lmr::main
