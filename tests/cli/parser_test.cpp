// The parser against a small tree that has every feature the grammars use:
// argv in, the parsed record or the usage error out.
#include <gtest/gtest.h>

#include <charconv>

#include "cli/parser.hpp"
#include "cli/style.hpp"

namespace lmr::cli {
namespace {

// Parses an unsigned decimal number and refuses whatever is not one from end to end.
// `std::from_chars` takes no minus sign for an unsigned type, so `-5` fails at its first
// character.
std::expected<std::uint64_t, std::string> parse_count(std::string_view text) {
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The end check refuses trailing text: `1\n2` stops after the `1`, short of the end. The error
    // code covers a value too large for 64 bits.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::unexpected("not a number");
    return n;
}

// Counts bytes, not characters. The message quotes the text as typed, control characters included,
// which lets the rendering tests check that a value parser's own words are cleaned as well.
std::expected<std::string, std::string> parse_id(std::string_view text) {
    if (text.size() != 4) return std::unexpected("Invalid ID `" + std::string(text) + "`. Expected four characters.");
    return std::string(text);
}

// One small tree for the table tests, the suggestions and the rendering. The expected texts below
// quote its names, help order and value lists, so adding or moving a visible command also changes
// the error texts that list the subcommands.
Command test_tree() {
    // Makes a new option on each call, because `set` and `unset` each take one of their own.
    auto uuid_opt = [] { return Arg::option("worker_id").help("The worker").parse_with(parse_id); };
    return Command("lmr")
        .version("1.2.3")
        .about("Test CLI")
        .requires_subcommand()
        .arg(Arg::option("env")
                 .help("Environment to use")
                 .env("T_ENV")
                 .global()
                 .hidden()
                 .possible_values({{"local"}, {"dev", {"development"}}, {"stg", {"staging"}}, {"prod", {"production"}}}))
        .arg(Arg::flag("verbose").short_flag('v').help("Be loud").global())
        .arg(Arg::flag("unsafe_verbose").help("Be louder").global().hidden().requires_arg("verbose"))
        .arg(Arg::option("config_file").help("Config path").env("T_CONFIG").global())
        .subcommand(Command("whoami").about("Who am I"))
        .subcommand(
            Command("env")
                .about("Manage env")
                .requires_subcommand()
                .subcommand(Command("set")
                                .about("Set vars")
                                .arg(uuid_opt())
                                .arg(Arg::positional("vars").help("Pairs").required().multiple()))
                .subcommand(Command("list")
                                .alias("ls")
                                .about("List vars")
                                .arg(Arg::positional("worker_id").parse_with(parse_id))
                                .arg(Arg::flag("json").conflicts_with("plain"))
                                .arg(Arg::flag("plain").conflicts_with("json")))
                .subcommand(Command("unset").alias("delete").alias("rm").arg(uuid_opt()).arg(Arg::positional("key").required()))
                .subcommand(Command("pull")
                                .arg(Arg::positional("worker_id"))
                                .arg(Arg::option("file").default_value(".env").path())
                                .arg(Arg::flag("no_file").conflicts_with("file"))))
        .subcommand(Command("runs").subcommand(Command("list").arg(
            Arg::option("page_size").default_value("100").parse_with(parse_count)).arg(Arg::option("cursor"))))
        .subcommand(Command("apps").hidden().requires_subcommand().subcommand(Command("new").hidden_alias("init")))
        .subcommand(Command("detach")
                        .arg(Arg::positional("database_key").required_unless("data_source"))
                        .arg(Arg::option("data_source").conflicts_with("database_key")))
        .subcommand(Command("exec")
                        .arg(Arg::positional("key").required())
                        .arg(Arg::option("sort").short_flag('s').repeatable())
                        .arg(Arg::positional("rest").multiple().last()))
        .subcommand(Command("api")
                        .help_when_bare()
                        .subcommand_negates_reqs()
                        .arg(Arg::positional("path"))
                        .arg(Arg::positional("inputs").value_name("INPUT").multiple().requires_arg("path"))
                        .arg(Arg::option("method").short_flag('X').requires_arg("path"))
                        .subcommand(Command("ls").arg(Arg::flag("json"))))
        .subcommand(Command("later").about("Not built yet").accepts_any_args());
}

// A parse outcome as one line: the matches level by level, or what stopped.
std::string describe(const ParseOutcome& outcome) {
    // Turns each possible outcome into a string, so one table can hold successes, help, version
    // and errors side by side.
    if (auto* help = std::get_if<HelpRequest>(&outcome)) {
        // The path holds the commands themselves, not the words typed, so `help env ls` is shown
        // as `lmr env list`.
        return std::string(help->kind == HelpKind::Long ? "long help: " : "short help: ") + command_words(help->path);
    }
    // The rendered version ends in a line feed, which is why the expected texts for it do too.
    if (auto* version = std::get_if<VersionRequest>(&outcome)) return "version: " + render_version(version->path);
    if (auto* err = std::get_if<UsageError>(&outcome)) {
        // A bare command that needs more words is reported as a usage error of its own kind. It is
        // told apart here because what the user gets is the help, not an error message.
        if (err->kind == UsageError::Kind::DisplayHelp) return "bare help: " + command_words(err->path);
        // Only the message is compared in the tables; tips and the usage line have tests of their
        // own further down.
        return "error: " + err->message;
    }
    std::string out;
    // Starts at the root and follows the chosen subcommand at each level, until there is none.
    for (const Matches* m = &std::get<Matches>(outcome); m; m = m->subcommand()) {
        if (!out.empty()) out += " | ";
        out += m->command().name();
        const auto& args = m->command().args();
        // Slots share their index with the declared arguments, so values print in declaration
        // order, not in the order typed. `env pull --no-file` gives `file=.env(default) no_file`,
        // since `file` is declared first.
        for (std::size_t i = 0; i < args.size(); ++i) {
            const MatchedArg& slot = m->slot(i);
            // No source means that neither the line, the environment nor a default supplied the
            // argument, so it is left out of the text.
            if (!slot.source) continue;
            out += " " + std::string(args[i].id());
            // A flag that was given has a source but no raw text, so it prints as its name alone.
            if (!slot.raw.empty()) {
                out += "=";
                // Repeated values are joined with commas: `-s a -sb --sort=c` prints as
                // `sort=a,b,c`.
                for (std::size_t v = 0; v < slot.raw.size(); ++v) out += (v ? "," : "") + slot.raw[v];
            }
            // Values from the command line carry no mark; the two other sources are named, so a
            // test can tell a default from the same text typed by the user.
            if (slot.source == ValueSource::EnvVariable) out += "(env)";
            if (slot.source == ValueSource::Default) out += "(default)";
        }
        // The tilde marks words that were kept without being matched to an argument.
        for (const auto& w : m->unparsed()) out += " ~" + w;
        // An external subcommand has a name but no matches of its own, so the loop would end
        // without showing it. Its words belong to this level and are printed before it.
        if (!m->subcommand() && !m->subcommand_name().empty()) out += " | external " + std::string(m->subcommand_name());
    }
    return out;
}

// `argv` leaves out the program name. The environment comes last and defaults to empty, so most
// rows can omit it.
struct Case {
    std::vector<std::string> argv;
    std::string expected;
    MapEnv env = {};
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// `Case`. It makes a failing row show its command line.
void PrintTo(const Case& c, std::ostream* os) {
    for (const auto& a : c.argv) *os << a << ' ';
}

class ParseTable : public testing::TestWithParam<Case> {};

TEST_P(ParseTable, GivesRecordOrError) {
    // The tree and `argv` are named variables that outlive the outcome, which `describe` walks for
    // commands and their arguments.
    Command tree = test_tree();
    std::vector<std::string> argv{"lmr"};
    argv.insert(argv.end(), GetParam().argv.begin(), GetParam().argv.end());
    EXPECT_EQ(describe(parse(tree, argv, GetParam().env)), GetParam().expected);
}

// A global option may stand before or after the subcommand but is recorded at the root, so giving
// it once in each place counts as giving it twice. The command line wins over the variable: `--env
// dev` with `T_ENV` set to `prod` gives `dev`. A value from the variable is checked against the
// same set as a typed one. An alias such as `staging` is accepted and keeps its spelling in the
// raw text.
INSTANTIATE_TEST_SUITE_P(
    Globals, ParseTable,
    testing::Values(
        Case{{"whoami"}, "lmr | whoami"},
        Case{{"-v", "whoami"}, "lmr verbose | whoami"},
        Case{{"whoami", "-v", "--unsafe-verbose"}, "lmr verbose unsafe_verbose | whoami"},
        Case{{"-v", "whoami", "--unsafe-verbose"}, "lmr verbose unsafe_verbose | whoami"},
        Case{{"env", "list", "--env", "staging"}, "lmr env=staging | env | list"},
        Case{{"--env=dev", "whoami"}, "lmr env=dev | whoami"},
        Case{{"whoami"}, "lmr env=production(env) | whoami", MapEnv{{"T_ENV", "production"}}},
        Case{{"--env", "dev", "whoami"}, "lmr env=dev | whoami", MapEnv{{"T_ENV", "prod"}}},
        // An empty variable counts as absent.
        Case{{"whoami"}, "lmr | whoami", MapEnv{{"T_ENV", ""}}},
        Case{{"--env", "Prod", "whoami"}, "error: invalid value 'Prod' for '--env <ENV>'\n  [possible values: local, dev, stg, prod]"},
        Case{{"whoami"}, "error: invalid value 'bogus' for '--env <ENV>'\n  [possible values: local, dev, stg, prod]",
             MapEnv{{"T_ENV", "bogus"}}},
        Case{{"--unsafe-verbose", "whoami"}, "error: the following required arguments were not provided:\n  --verbose"},
        Case{{"--verbose", "--verbose", "whoami"}, "error: the argument '--verbose' cannot be used multiple times"},
        Case{{"-v", "whoami", "-v"}, "error: the argument '--verbose' cannot be used multiple times"},
        Case{{"-vv", "whoami"}, "error: the argument '--verbose' cannot be used multiple times"},
        Case{{"--verbose=yes", "whoami"}, "error: unexpected value 'yes' for '--verbose' found; no more were expected"},
        Case{{"--config-file", "c.json", "whoami"}, "lmr config_file=c.json | whoami"},
        Case{{"whoami"}, "lmr config_file=x.json(env) | whoami", MapEnv{{"T_CONFIG", "x.json"}}},
        Case{{"--config-file"}, "error: a value is required for '--config-file <CONFIG_FILE>' but none was supplied"},
        Case{{"--config-file", "--verbose", "whoami"},
             "error: a value is required for '--config-file <CONFIG_FILE>' but none was supplied"}));

// A command that needs a subcommand shows its help only when nothing at all was typed after it.
// With `-v` added the same command gives an error that lists its subcommands, and hidden `apps` is
// not among them. Words are read from left to right, so an unknown option before `--help` is
// reported, while one after it is never reached. For a nested command the version line joins the
// names with a dash: `lmr-env`.
INSTANTIATE_TEST_SUITE_P(
    HelpAndVersion, ParseTable,
    testing::Values(Case{{}, "bare help: lmr"}, Case{{"-v"}, "error: 'lmr' requires a subcommand but one was not provided\n  "
                                                              "[subcommands: whoami, env, runs, detach, exec, api, later, help]"},
                    Case{{"-h"}, "short help: lmr"}, Case{{"--help"}, "long help: lmr"}, Case{{"help"}, "long help: lmr"},
                    Case{{"help", "env", "ls"}, "long help: lmr env list"}, Case{{"env", "help", "set"}, "long help: lmr env set"},
                    Case{{"help", "nope"}, "error: unrecognized subcommand 'nope'"},
                    Case{{"env", "list", "-h"}, "short help: lmr env list"},
                    // Help ends the parse: what follows is not looked at.
                    Case{{"env", "--help", "--bogus"}, "long help: lmr env"},
                    Case{{"--bogus", "--help"}, "error: unexpected argument '--bogus' found"},
                    Case{{"-V"}, "version: lmr 1.2.3\n"}, Case{{"env", "--version"}, "version: lmr-env 1.2.3\n"},
                    Case{{"env"}, "bare help: lmr env"},
                    Case{{"env", "-v"}, "error: 'lmr env' requires a subcommand but one was not provided\n  "
                                        "[subcommands: set, list, unset, pull, help]"},
                    Case{{"apps"}, "bare help: lmr apps"}));

// Aliases, hidden ones included, are recorded under the declared name: `rm` and `delete` both give
// `unset`. Hiding a command affects what is listed, not what parses. `later` takes any words, yet
// the global `-v` among them is still picked out and recorded at the root, while the unknown
// options stay in the unparsed list in their typed order.
INSTANTIATE_TEST_SUITE_P(
    Subcommands, ParseTable,
    testing::Values(Case{{"wohami"}, "error: unrecognized subcommand 'wohami'"},
                    Case{{"env", "lst"}, "error: unrecognized subcommand 'lst'"},
                    Case{{"env", "ls", "abcd", "--json"}, "lmr | env | list worker_id=abcd json"},
                    Case{{"env", "rm", "KEY"}, "lmr | env | unset key=KEY"},
                    Case{{"env", "delete", "--worker-id", "abcd", "KEY"}, "lmr | env | unset worker_id=abcd key=KEY"},
                    Case{{"apps", "init"}, "lmr | apps | new"},
                    // Hidden commands parse.
                    Case{{"apps", "new"}, "lmr | apps | new"},
                    Case{{"later", "--json", "x", "-v", "--file", "f"}, "lmr verbose | later ~--json ~x ~--file ~f"}));

// A default does not count as given when conflicts are checked: `--no-file` alone passes beside
// the default `.env`, but typing `--file .env` conflicts although the value is the same. A
// separate `-5` reads as an option, so the value is missing; `--page-size=-5` does reach the value
// parser. `rest` takes words only after `--`, so `exec k x` fails. `api -X GET` needs a path,
// unless a subcommand follows and lifts that requirement. After a leading `--`, `whoami` is no
// longer taken as a subcommand.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ParseTable,
    testing::Values(
        Case{{"env", "set", "A=1", "B=2", "C"}, "lmr | env | set vars=A=1,B=2,C"},
        Case{{"env", "set", "--worker-id", "abcd", "A=1"}, "lmr | env | set worker_id=abcd vars=A=1"},
        Case{{"env", "set", "abcd", "A=1"}, "lmr | env | set vars=abcd,A=1"},
        Case{{"env", "set"}, "error: the following required arguments were not provided:\n  <VARS>..."},
        Case{{"env", "set", "--worker-id", "abc", "A=1"},
             "error: invalid value 'abc' for '--worker-id <WORKER_ID>': Invalid ID `abc`. Expected four characters."},
        Case{{"env", "list", "abcd", "--json", "--plain"}, "error: the argument '--json' cannot be used with '--plain'"},
        Case{{"env", "list", "abcd", "efgh"}, "error: unexpected argument 'efgh' found"},
        Case{{"env", "unset"}, "error: the following required arguments were not provided:\n  <KEY>"},
        Case{{"env", "pull"}, "lmr | env | pull file=.env(default)"},
        Case{{"env", "pull", "--no-file"}, "lmr | env | pull file=.env(default) no_file"},
        Case{{"env", "pull", "--no-file", "--file", ".env"}, "error: the argument '--no-file' cannot be used with '--file <FILE>'"},
        Case{{"env", "pull", "--jsno"}, "error: unexpected argument '--jsno' found"},
        Case{{"runs", "list"}, "lmr | runs | list page_size=100(default)"},
        Case{{"runs", "list", "--page-size", "-5"}, "error: a value is required for '--page-size <PAGE_SIZE>' but none was supplied"},
        Case{{"runs", "list", "--page-size=-5"}, "error: invalid value '-5' for '--page-size <PAGE_SIZE>': not a number"},
        Case{{"runs", "list", "--page-size="}, "error: invalid value '' for '--page-size <PAGE_SIZE>': not a number"},
        Case{{"runs", "list", "--cursor", "a", "--cursor", "b"}, "error: the argument '--cursor <CURSOR>' cannot be used multiple times"},
        Case{{"detach", "k"}, "lmr | detach database_key=k"},
        Case{{"detach", "--data-source", "d"}, "lmr | detach data_source=d"},
        Case{{"detach"}, "error: the following required arguments were not provided:\n  <DATABASE_KEY>"},
        Case{{"detach", "k", "--data-source", "d"}, "error: the argument '--data-source <DATA_SOURCE>' cannot be used with '<DATABASE_KEY>'"},
        Case{{"exec", "k", "-s", "a", "-sb", "--sort=c", "--", "x", "-y"}, "lmr | exec key=k sort=a,b,c rest=x,-y"},
        Case{{"exec", "k", "x"}, "error: unexpected argument 'x' found"},
        Case{{"api"}, "bare help: lmr api"},
        Case{{"api", "/v1/x", "a=1", "b:=2", "-X", "POST"}, "lmr | api path=/v1/x inputs=a=1,b:=2 method=POST"},
        Case{{"api", "ls", "--json"}, "lmr | api | ls json"},
        Case{{"api", "-X", "GET", "ls"}, "lmr | api method=GET | ls"},
        Case{{"api", "-X", "GET"}, "error: the following required arguments were not provided:\n  <PATH>"},
        Case{{"--", "whoami"}, "error: unexpected argument 'whoami' found"},
        Case{{"whoami", std::string("\xff")}, "error: invalid UTF-8 was detected in one or more arguments"}));

TEST(Parser, ExternalSubcommandKeepsTheRestUnexamined) {
    // Only the root is declared, so the parser knows nothing about `tabrix` and cannot judge its
    // options.
    Command pre = Command("lmr").external_subcommands().arg(Arg::flag("verbose").short_flag('v').global());
    std::vector<std::string> argv{"lmr", "-v", "tabrix", "--bogus", std::string("\xff")};
    // The word `\xff` is not valid UTF-8 and would stop an ordinary parse. After an external name
    // it is passed on as it came, as is the unknown option.
    EXPECT_EQ(describe(parse(pre, argv, MapEnv{})), "lmr verbose ~--bogus ~\xff | external tabrix");
}

// A path is any bytes the system hands over, and reaches its reader
// unchanged; a text value, and any other word, must be UTF-8.
TEST(Parser, PathValuesKeepTheirBytesTextValuesMustBeUtf8) {
    // Pairs path arguments with text ones, at the root and in the subcommand, so that each way of
    // passing a value can be tried on both kinds.
    const Command tree = Command("lmr")
                             .arg(Arg::option("config").env("T_CONFIG").global().path())
                             .arg(Arg::option("label").env("T_LABEL").global())
                             .subcommand(Command("import")
                                             .arg(Arg::positional("file").required().path())
                                             .arg(Arg::option("mapping").short_flag('m').path(PathCompletion::None))
                                             .arg(Arg::option("name")));
    // The paths as their reader gives them, or what stopped the parse.
    auto read = [&](std::vector<std::string> argv, MapEnv env) -> std::string {
        // Callers leave out the program name here too.
        argv.insert(argv.begin(), "lmr");
        auto outcome = parse(tree, argv, env);
        if (auto* err = std::get_if<UsageError>(&outcome)) return "error: " + err->message;
        const Matches& root = std::get<Matches>(outcome);
        // Each row that parses without an error names `import`, so there is a subcommand to
        // dereference.
        const Matches& import = *root.subcommand();
        // `native` gives the stored bytes without any conversion, so a replaced or dropped byte
        // shows in the comparison. A dash stands for an argument that was not given.
        std::string out = "file=" + import.path("file").value_or("-").native();
        out += " mapping=" + import.path("mapping").value_or("-").native();
        out += " config=" + root.path("config").value_or("-").native();
        // `label` is declared without `path`, so it is read as text.
        out += " label=" + root.text("label").value_or("-");
        return out;
    };
    const std::string refused = "error: invalid UTF-8 was detected in one or more arguments";
    // An overlong "/" and a lone continuation byte: neither may be mended.
    const std::string odd = "a\xc0\xaf\x80" "b";
    // The expected string holds either the four values or the error, so accepted and refused lines
    // share one table.
    struct Row {
        std::vector<std::string> argv;
        std::string expected;
        MapEnv env = {};
    };
    // The same odd bytes are tried as a separate word, after `=`, after a short option and from a
    // variable. Where a text value is spoiled, the source matters: from `T_LABEL` it is treated as
    // absent and the parse goes on, while `--label` on the line refuses the whole parse. One valid
    // path does not excuse another word: `import` with odd bytes for both the file and `--name` is
    // refused. A surplus word is refused for its bytes before it could be quoted as unexpected.
    const std::vector<Row> rows = {
        {{"import", odd}, "file=" + odd + " mapping=- config=- label=-"},
        {{"import", "f", "--mapping", odd}, "file=f mapping=" + odd + " config=- label=-"},
        {{"import", "f", "--mapping=" + odd}, "file=f mapping=" + odd + " config=- label=-"},
        {{"import", "f", "-m", odd}, "file=f mapping=" + odd + " config=- label=-"},
        {{"import", "f", "-m" + odd}, "file=f mapping=" + odd + " config=- label=-"},
        {{"--config", odd, "import", "f"}, "file=f mapping=- config=" + odd + " label=-"},
        {{"import", "f", "--config=" + odd}, "file=f mapping=- config=" + odd + " label=-"},
        {{"import", "f"}, "file=f mapping=- config=" + odd + " label=-", MapEnv{{"T_CONFIG", odd}}},
        // A variable holding text counts only as UTF-8.
        {{"import", "f"}, "file=f mapping=- config=- label=-", MapEnv{{"T_LABEL", odd}}},
        {{"--label", odd, "import", "f"}, refused},
        {{"import", "f", "--label=" + odd}, refused},
        {{"import", "f", "--name", odd}, refused},
        {{"import", odd, "--name", odd}, refused},
        // Bytes outside a path's value: a command, an option's name, a word
        // no argument takes.
        {{"imp\xffort", "f"}, refused},
        {{"import", "f", "--mapp\xffing=x"}, refused},
        {{"import", "f", "-\xff"}, refused},
        {{"import", "f", odd}, refused},
    };
    for (const auto& row : rows) {
        // Prints the command line of the failing row, as several rows expect the same text.
        EXPECT_EQ(read(row.argv, row.env), row.expected) << testing::PrintToString(row.argv);
    }
}

TEST(Parser, SuggestsSimilarNames) {
    Command tree = test_tree();
    // Takes words without the program name and returns only the tips.
    auto tips = [&](std::vector<std::string> argv) {
        argv.insert(argv.begin(), "lmr");
        auto outcome = parse(tree, argv, MapEnv{});
        // If the parse gives anything but a usage error, `std::get` throws and the test fails. The
        // tips are returned by value, since the outcome ends with this call.
        return std::get<UsageError>(outcome).tips;
    };
    EXPECT_EQ(tips({"wohami"}), std::vector<std::string>{"a similar subcommand exists: 'whoami'"});
    // Suggestions come from the level where the word stood: `lsit` is compared with the
    // subcommands of `env`, not those of the root.
    EXPECT_EQ(tips({"env", "lsit"}), std::vector<std::string>{"a similar subcommand exists: 'list'"});
    EXPECT_EQ(tips({"env", "list", "--jsno"}), std::vector<std::string>{"a similar argument exists: '--json'"});
    // Values have suggestions too, taken from the option's declared set.
    EXPECT_EQ(tips({"--env", "stgg", "whoami"}), std::vector<std::string>{"a similar value exists: 'stg'"});
    // Hidden commands are never suggested.
    EXPECT_EQ(tips({"appss"}), std::vector<std::string>{});
}

TEST(Parser, TypedValuesReachTheReader) {
    Command tree = test_tree();
    std::vector<std::string> argv{"lmr", "runs", "list", "--page-size", "7"};
    auto outcome = parse(tree, argv, MapEnv{});
    // Refers into `outcome`, so `outcome` has to stay alive and unchanged while `list` is read.
    const Matches& list = *std::get<Matches>(outcome).subcommand()->subcommand();
    // Reads what `parse_count` returned, not the raw text, so the type asked for must be the one
    // the value parser produces.
    EXPECT_EQ(list.required<std::uint64_t>("page_size"), 7u);
    // An optional argument that was not given reads as empty and is not a fault, which the next
    // line confirms.
    EXPECT_EQ(list.text("cursor"), std::nullopt);
    // Must come before the mismatched read below: that read leaves a fault behind, and this check
    // would then fail.
    EXPECT_FALSE(list.fault());
    // Reads that the declarations cannot satisfy are faults, not crashes.
    EXPECT_EQ(list.text("page_size"), std::nullopt);
    EXPECT_EQ(*list.fault(), "Mismatch between definition and access of `page_size`. Could not downcast to the requested type");
    // An id that no argument has reads as false.
    EXPECT_FALSE(std::get<Matches>(outcome).flag("nope"));
}

TEST(Parser, UsageErrorRendering) {
    Command tree = test_tree();
    // `lsit` fails inside `env`, so the usage line shown is that of `env`, the last command found,
    // and not that of the root.
    std::vector<std::string> argv{"lmr", "env", "lsit"};
    auto outcome = parse(tree, argv, MapEnv{});
    // Checks the complete layout once: message, tip, usage and closing hint, with a blank line
    // between them. The styling is stripped here and is checked byte for byte in the next test.
    EXPECT_EQ(strip_escapes(std::get<UsageError>(outcome).render()),
              "error: unrecognized subcommand 'lsit'\n"
              "\n"
              "  tip: a similar subcommand exists: 'list'\n"
              "\n"
              "Usage: lmr env [OPTIONS] <COMMAND>\n"
              "\n"
              "For more information, try '--help'.\n");
}

// Whatever the user typed is shown with each control by its code point, a
// line feed too, and never cut inside a character; the label and tip
// styling of our own stay, as do the names we declare.
TEST(Parser, UsageErrorsShowHostileWordsCleaned) {
    Command tree = test_tree();
    // Styling is written out in bytes because this test must not use `strip_escapes`: it would
    // also remove an escape sequence that came from the typed words, and hide the very thing being
    // checked.
    const std::string label = "\x1b[1m\x1b[31merror:\x1b[0m ";
    const std::string tip = "  \x1b[32mtip:\x1b[0m ";
    // The rendered error up to its usage line.
    auto shown = [&](std::vector<std::string> argv, const MapEnv& env) {
        argv.insert(argv.begin(), "lmr");
        // The rendered text is copied into a string before the temporary outcome goes away.
        std::string text = std::get<UsageError>(parse(tree, argv, env)).render();
        // Cuts at the line feed just before the usage line. The blank line above it is made of two
        // line feeds, and the first stays, which is why each expected text ends in one.
        return text.substr(0, text.find("\n\x1b[1;4mUsage:"));
    };
    // The variable column is used by just the last row; the others leave it empty.
    struct Row {
        std::vector<std::string> argv;
        std::string expected;
        MapEnv env = {};
    };
    // Some literals are split, as in `"\x9b" "2J"`, because a hex escape takes every hex digit
    // that follows it. The controls count when similar names are looked for: one extra character
    // in `stg` still gives the tip, and the same four extra ones leave `whoami` suggested but not
    // the shorter `prod`. A tip quotes the declared name, never the typed one, except where it
    // explains how to pass the typed word as a value. In `-v\xc3\xa9` the `-v` is taken first, and
    // the two bytes left are reported as one character.
    const std::vector<Row> rows = {
        // Unknown long options: a title change, an 8-bit CSI (C2 9B), a screen
        // clear (in the tip's words too), an ESC or a line feed in a known name.
        {{"whoami", "--x\x1b]0;TITLE\x07"}, label + "unexpected argument '--x\\u{1b}]0;TITLE\\u{7}' found\n"},
        {{"whoami", "--x\xc2\x9b[31mRED"}, label + "unexpected argument '--x\\u{9b}[31mRED' found\n"},
        {{"env", "pull", "--\x1b[2J"},
         label + "unexpected argument '--\\u{1b}[2J' found\n\n" + tip + "to pass '--\\u{1b}[2J' as a value, use '-- --\\u{1b}[2J'\n"},
        {{"whoami", "--he\x1blp"}, label + "unexpected argument '--he\\u{1b}lp' found\n\n" + tip + "a similar argument exists: '--help'\n"},
        {{"whoami", "--he\nlp"}, label + "unexpected argument '--he\\u{a}lp' found\n\n" + tip + "a similar argument exists: '--help'\n"},
        // Unknown subcommands, on the line and after `help`, and a word no
        // command takes.
        {{"wh\x1b[2Joami"},
         label + "unrecognized subcommand 'wh\\u{1b}[2Joami'\n\n" + tip + "a similar subcommand exists: 'whoami'\n"},
        {{"help", "x\xc2\x9b" "2J"}, label + "unrecognized subcommand 'x\\u{9b}2J'\n"},
        {{"whoami", "x\ty"}, label + "unexpected argument 'x\\u{9}y' found\n"},
        // A value given to a flag.
        {{"whoami", "--verbose=\x1b[2J"}, label + "unexpected value '\\u{1b}[2J' for '--verbose' found; no more were expected\n"},
        // A lone 0x9B is no UTF-8: refused without being shown.
        {{"whoami", "\x9b[2J"}, label + "invalid UTF-8 was detected in one or more arguments\n"},
        {{"whoami", "-\x9b"}, label + "invalid UTF-8 was detected in one or more arguments\n"},
        // Short options are taken apart by characters.
        {{"whoami", "-\xc3\xa9"}, label + "unexpected argument '-\xc3\xa9' found\n"},
        {{"whoami", "-v\xc3\xa9"}, label + "unexpected argument '-\xc3\xa9' found\n"},
        {{"whoami", "-v\xe2\x82\xac"}, label + "unexpected argument '-\xe2\x82\xac' found\n"},
        // A control is named by its code point, never dropped to a bare dash.
        {{"whoami", "-\x1b"}, label + "unexpected argument '-\\u{1b}' found\n"},
        {{"whoami", "-\xc2\x9b"}, label + "unexpected argument '-\\u{9b}' found\n"},
        {{"whoami", "-v\x7f"}, label + "unexpected argument '-\\u{7f}' found\n"},
        {{"whoami", "-\t"}, label + "unexpected argument '-\\u{9}' found\n"},
        // Invalid values: from a value set (with the tip to the value meant),
        // from a value parser (whose own words quote it too), from a variable.
        {{"--env", "pr\x1b[2Jod", "whoami"},
         label + "invalid value 'pr\\u{1b}[2Jod' for '--env <ENV>'\n  [possible values: local, dev, stg, prod]\n"},
        {{"--env", "st\x1bg", "whoami"},
         label + "invalid value 'st\\u{1b}g' for '--env <ENV>'\n  [possible values: local, dev, stg, prod]\n\n" + tip +
             "a similar value exists: 'stg'\n"},
        {{"env", "set", "--worker-id", "\x1b]0;T\x07x", "A=1"},
         label +
             "invalid value '\\u{1b}]0;T\\u{7}x' for '--worker-id <WORKER_ID>': Invalid ID `\\u{1b}]0;T\\u{7}x`. Expected four "
             "characters.\n"},
        {{"runs", "list", "--page-size", "1\n2"}, label + "invalid value '1\\u{a}2' for '--page-size <PAGE_SIZE>': not a number\n"},
        {{"whoami"}, label + "invalid value 'x\\u{9b}1m' for '--env <ENV>'\n  [possible values: local, dev, stg, prod]\n",
         MapEnv{{"T_ENV", "x\xc2\x9b" "1m"}}},
    };
    for (const auto& row : rows) {
        // `PrintToString` escapes control characters, so a failing row does not send them to the
        // terminal raw.
        EXPECT_EQ(shown(row.argv, row.env), row.expected) << testing::PrintToString(row.argv);
    }
}

}  // namespace
}  // namespace lmr::cli
