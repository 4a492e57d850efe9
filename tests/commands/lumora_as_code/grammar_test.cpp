/*
 * Checks the command-line grammar of the lumora-as-code group without running a command. Each test
 * passes words through parse, which puts the program and group names in front and parses them
 * against one shared command tree. The outcome is either matches, a usage error or a help request.
 * Matches are followed down to the deepest command and read into its argument record, usage errors
 * are compared by kind, and help requests are rendered to text and searched.
 */
#include <gtest/gtest.h>

#include "cli/help.hpp"
#include "cli/parser.hpp"
#include "cli/style.hpp"
#include "commands/lumora_as_code/grammar.hpp"

namespace lmr::commands::lumora_as_code {
namespace {

// The tree is built on the first call and kept in a static, so the reference stays valid for later
// calls and all tests parse against the same commands.
const cli::Command& root() {
    static const cli::Command tree = [] {
        cli::Command lmr("lmr");
        lmr.add_subcommand(cli::Command("lumora-as-code")
                               .about("Manage Lumora-as-Code projects (alpha). Not publicly available")
                               .deferred(build_lumora_as_code_subcommands));
        return lmr;
    }();
    return tree;
}

using Outcome = cli::ParseOutcome;

// Callers give just the words after the group name: {"apply", "p"} is parsed as "lmr
// lumora-as-code apply p". Without an env argument the environment is empty, so variables set on
// the machine can't change a result.
Outcome parse(std::vector<std::string> words, const EnvVars& env = MapEnv{}) {
    words.insert(words.begin(), {"lmr", "lumora-as-code"});
    return cli::parse(root(), words, env);
}

// The matches of the deepest chosen command, and the chosen names.
const cli::Matches& leaf(const cli::Matches& m, std::string& names) {
    // Names are appended to the caller's string, which should start empty. For "state ls" it ends
    // as "lumora-as-code state list", since the command's own name is recorded and not the alias
    // typed. The returned reference points into the matches passed in, so those must outlive it.
    const cli::Matches* at = &m;
    while (at->subcommand()) {
        names += std::string(names.empty() ? "" : " ") + std::string(at->subcommand_name());
        at = at->subcommand();
    }
    return *at;
}

// Parses the words, checks which command they reached and returns its arguments as a Record. The
// expected path is written without the group name.
template <class Record>
Record read_as(std::vector<std::string> words, std::string expected_path, const EnvVars& env = MapEnv{}) {
    auto outcome = parse(words, env);
    auto* matches = std::get_if<cli::Matches>(&outcome);
    // The ASSERT macros can't be used in a function that returns a value, so the failure is added
    // by hand and an empty record goes back to the caller.
    if (!matches) {
        ADD_FAILURE() << words.front() << ": " << std::get<cli::UsageError>(outcome).message;
        return {};
    }
    std::string names;
    const cli::Matches& found = leaf(*matches, names);
    EXPECT_EQ(names, "lumora-as-code " + expected_path);
    // The record is read from the deepest command, while the fault is looked up on the outermost
    // matches.
    Record record = cli::read<Record>(found);
    EXPECT_FALSE(matches->fault()) << *matches->fault();
    return record;
}

TEST(AsCodeGrammar, ApplyRecord) {
    auto plain = read_as<ApplyArgs>({"apply", "./my-project"}, "apply");
    EXPECT_EQ(plain.script, "./my-project");
    EXPECT_EQ(plain.name, "default");
    EXPECT_EQ(plain.state, std::nullopt);
    EXPECT_EQ(plain.lumora_version, std::nullopt);
    EXPECT_FALSE(plain.json);

    // The name has a default, yet giving --state alone is accepted. Giving both --name and --state
    // is a conflict, as the table in UsageErrors shows.
    auto with_state = read_as<ApplyArgs>({"apply", "intents.json", "--state", "./state.json", "--json"}, "apply");
    EXPECT_EQ(with_state.state, std::filesystem::path("./state.json"));
    EXPECT_EQ(with_state.name, "default") << "the default does not conflict with --state";
    EXPECT_TRUE(with_state.json);

    // The option wins over the environment variable: "v1" is kept although the variable says
    // "from-env". Without the option the variable is used, and an empty variable counts as not
    // set.
    auto named = read_as<ApplyArgs>({"apply", "p", "--name", "", "--lumora-version", "v1"}, "apply",
                                    MapEnv{{"LUMORA_API_VERSION", "from-env"}});
    EXPECT_EQ(named.name, "") << "the name is the handler's to check";
    EXPECT_EQ(named.lumora_version, "v1");
    EXPECT_EQ(read_as<ApplyArgs>({"apply", "p"}, "apply", MapEnv{{"LUMORA_API_VERSION", "from-env"}}).lumora_version, "from-env");
    EXPECT_EQ(read_as<ApplyArgs>({"apply", "p"}, "apply", MapEnv{{"LUMORA_API_VERSION", ""}}).lumora_version, std::nullopt);
}

TEST(AsCodeGrammar, StateRecordsAndAliases) {
    // The same record serves the short form and the one under state. The second string is the path
    // with aliases resolved, so "ls" is expected to arrive as "list".
    for (auto words : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"list", "--all-workspaces", "--json"}, "list"},
             {{"ls", "--all-workspaces", "--json"}, "list"},
             {{"state", "list", "--all-workspaces", "--json"}, "state list"},
             {{"state", "ls", "--all-workspaces", "--json"}, "state list"}}) {
        auto args = read_as<StateListArgs>(words.first, words.second);
        EXPECT_TRUE(args.all_workspaces && args.json && !args.plain) << words.second;
    }
    auto list = read_as<StateListArgs>({"list", "--plain"}, "list");
    EXPECT_TRUE(list.plain && !list.json && !list.all_workspaces);
    auto show = read_as<StateShowArgs>({"state", "show", "deploy1", "--plain"}, "state show");
    EXPECT_EQ(show.name, "deploy1");
    EXPECT_TRUE(show.plain);
    auto rm = read_as<StateRmArgs>({"state", "rm", "", "--yes"}, "state rm");
    EXPECT_EQ(rm.name, "");
    EXPECT_TRUE(rm.yes);
    // Only the command reached matters here, so the outcome is parsed directly and no record is
    // read: "create" leads to "new".
    std::string names;
    auto create = parse({"create", "dir"});
    ASSERT_TRUE(std::holds_alternative<cli::Matches>(create));
    leaf(std::get<cli::Matches>(create), names);
    EXPECT_EQ(names, "lumora-as-code new");
}

TEST(AsCodeGrammar, UsageErrors) {
    using Kind = cli::UsageError::Kind;
    // A group named without a subcommand yields a usage error of kind DisplayHelp, not a help
    // request. An empty script or state path is rejected while parsing, whereas an empty name
    // passes, as the tests above show.
    const std::pair<std::vector<std::string>, Kind> cases[] = {
        {{}, Kind::DisplayHelp},
        {{"state"}, Kind::DisplayHelp},
        {{"apply"}, Kind::MissingRequiredArgument},
        {{"apply", ""}, Kind::InvalidValue},
        {{"apply", "p", "--state", ""}, Kind::InvalidValue},
        {{"apply", "p", "--name", "n", "--state", "s.json"}, Kind::ArgumentConflict},
        {{"apply", "p", "--json", "--json"}, Kind::ArgumentUsedMultipleTimes},
        {{"apply", "p", "q"}, Kind::UnknownArgument},
        {{"list", "--json", "--plain"}, Kind::ArgumentConflict},
        {{"state", "list", "--json", "--plain"}, Kind::ArgumentConflict},
        {{"state", "show", "x", "--json", "--plain"}, Kind::ArgumentConflict},
        {{"state", "show"}, Kind::MissingRequiredArgument},
        {{"state", "rm"}, Kind::MissingRequiredArgument},
        {{"state", "rm", "x", "--json"}, Kind::UnknownArgument},
        {{"destroy"}, Kind::InvalidSubcommand},
    };
    for (const auto& [words, kind] : cases) {
        auto parsed = parse(words);
        // The words are joined to label a failure; the row without words has an empty label.
        std::string shown;
        for (const auto& w : words) shown += w + " ";
        ASSERT_TRUE(std::holds_alternative<cli::UsageError>(parsed)) << shown;
        EXPECT_EQ(std::get<cli::UsageError>(parsed).kind, kind) << shown;
    }
}

// Returns the rendered help, or a marker when the words did not lead to a help request, so that a
// search for expected text then fails.
std::string help(std::vector<std::string> words) {
    auto outcome = parse(std::move(words));
    auto* request = std::get_if<cli::HelpRequest>(&outcome);
    if (!request) return "(no help)";
    return cli::render_help(request->path, request->kind);
}

TEST(AsCodeGrammar, TheAfterHelpBlockEndsTheLongHelpOfTheGroupAndApplyOnly) {
    const std::string& block = lumora_as_code_after_help();
    // The size counts bytes, escape sequences included. Any edit to the block, even one the checks
    // below don't notice, has to change this number too.
    EXPECT_EQ(block.size(), 1437u);
    EXPECT_TRUE(block.starts_with("\x1b[1;4mExamples:\x1b[0m\n  lmr lumora-as-code new my-project\n"));
    EXPECT_NE(block.find("\n\n\x1b[1;4mEnvironment Variables:\x1b[0m\n  LUMORA_API_BASE_URL         Base URL for public"),
              std::string::npos);
    EXPECT_TRUE(block.ends_with("\n  XDG_CONFIG_HOME             XDG base directory for config/auth state (fallback)"));
    // Escapes are removed from both the block and the help, so the comparison is about the text
    // and not the styling.
    const std::string plain = cli::strip_escapes(block);
    for (auto words : std::vector<std::vector<std::string>>{{"--help"}, {"apply", "--help"}}) {
        EXPECT_NE(cli::strip_escapes(help(words)).find(plain), std::string::npos) << words.front();
        // The same command is asked again with -h in place of --help; the short help must leave
        // the block out. The loop works on a copy of the words, so the change stays within this
        // pass.
        words.back() = "-h";
        EXPECT_EQ(help(words).find("Examples:"), std::string::npos) << words.front();
    }
    // Neither the subcommands nor the nested state group inherit the block from their parent.
    for (auto words : std::vector<std::vector<std::string>>{{"list", "--help"}, {"state", "--help"}, {"state", "show", "--help"}}) {
        EXPECT_EQ(help(words).find("Examples:"), std::string::npos) << words.front();
    }
    std::string group = cli::strip_escapes(help({"--help"}));
    EXPECT_NE(group.find("Create a new Lumora-as-Code project from the template (alpha)"), std::string::npos) << group;
    EXPECT_NE(group.find("create"), std::string::npos) << "visible alias";
    std::string state_list = cli::strip_escapes(help({"state", "list", "--help"}));
    EXPECT_NE(state_list.find("Output as tab-separated values"), std::string::npos) << state_list;
}

}  // namespace
}  // namespace lmr::commands::lumora_as_code
