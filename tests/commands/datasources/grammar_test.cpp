// The command line of `datasources query` and `datasources resolve`, parsed
// through a tree that mounts them the way the top level will.
#include "commands/datasources/grammar.hpp"

#include <gtest/gtest.h>

#include "cli/parser.hpp"

namespace lmr::commands::datasources {
namespace {

using Kind = cli::UsageError::Kind;

// The hyphenated form, which the URL in the first test, carrying the same 32 digits without
// hyphens, must be turned into.
const std::string kId = "11111111-2222-3333-4444-555555555555";

// Built once, on the first call, and shared by all tests, which only read it. The extra top level
// matters because `parse` steps down through it to reach the group's matches.
const cli::Command& root() {
    static const cli::Command tree = [] {
        cli::Command lmr("lmr");
        cli::Command datasources = cli::Command("datasources").about("Manage data sources").requires_subcommand();
        build_datasources_subcommands(datasources);
        lmr.add_subcommand(std::move(datasources));
        return lmr;
    }();
    return tree;
}

// Gives back either the command read or the kind of refusal. The default environment is an empty
// map, so variables set on the machine running the tests can't change a result.
std::variant<DatasourcesCommand, Kind> parse(std::vector<std::string> words, const EnvVars& env = MapEnv{}) {
    words.insert(words.begin(), {"lmr", "datasources"});
    auto outcome = cli::parse(root(), words, env);
    if (auto* error = std::get_if<cli::UsageError>(&outcome)) return error->kind;
    auto& matches = std::get<cli::Matches>(outcome);
    return read_datasources_command(*matches.subcommand());
}

// GoogleTest's ASSERT macros need a function returning void, so a refusal is recorded with EXPECT
// and default arguments are returned. The caller's comparisons then go on instead of `std::get`
// throwing.
QueryArgs query_of(std::vector<std::string> words, const EnvVars& env = MapEnv{}) {
    words.insert(words.begin(), "query");
    auto parsed = parse(std::move(words), env);
    EXPECT_TRUE(std::holds_alternative<DatasourcesCommand>(parsed));
    if (!std::holds_alternative<DatasourcesCommand>(parsed)) return {};
    return std::get<QueryArgs>(std::get<DatasourcesCommand>(parsed));
}

TEST(DatasourcesGrammar, QueryDefaultsAndEveryOption) {
    QueryArgs plain = query_of({"https://www.lumora.so/ws/Tasks-" + std::string("11111111222233334444555555555555")});
    // Compares the whole struct, so every option not given must also be left at its default.
    EXPECT_EQ(plain, (QueryArgs{.id = kId}));

    // `-s` and `--sort` fill one list in the order given. The last word of `Due Date desc` is
    // taken as the direction, leaving `Due Date` as the name.
    QueryArgs full = query_of({kId, "--limit", "+50", "--start-cursor", "c", "-s", "Name", "--sort", "Due Date desc",
                               "--filter-file", "-", "--json"},
                              MapEnv{{"LUMORA_API_VERSION", "2026-03-11"}});
    EXPECT_EQ(full.limit, 50u);
    EXPECT_EQ(full.start_cursor, "c");
    EXPECT_EQ(full.sort, (std::vector<ids::SortSpec>{{"Name", false}, {"Due Date", true}}));
    EXPECT_EQ(full.filter_file, std::filesystem::path("-"));
    EXPECT_EQ(full.lumora_version, "2026-03-11");
    EXPECT_TRUE(full.json);
    // The option wins over the environment variable, and a variable set to nothing counts as not
    // set.
    EXPECT_EQ(query_of({kId, "--lumora-version", "x"}, MapEnv{{"LUMORA_API_VERSION", "y"}}).lumora_version, "x");
    EXPECT_EQ(query_of({kId}, MapEnv{{"LUMORA_API_VERSION", ""}}).lumora_version, std::nullopt);
    // A comma is part of the property name and does not separate two sorts.
    EXPECT_EQ(query_of({kId, "-s", "a,b"}).sort, (std::vector<ids::SortSpec>{{"a,b", false}}));
}

// Unlike `query`, which refuses `nope` as an invalid value, `resolve` accepts an id of any shape
// at this stage.
TEST(DatasourcesGrammar, ResolveTakesAnyText) {
    auto parsed = parse({"resolve", "not an id", "--plain"});
    ASSERT_TRUE(std::holds_alternative<DatasourcesCommand>(parsed));
    EXPECT_EQ(std::get<ResolveArgs>(std::get<DatasourcesCommand>(parsed)), (ResolveArgs{.id = "not an id", .plain = true}));
}

TEST(DatasourcesGrammar, Refusals) {
    // `00` is refused like `0`, so the limit is judged by its value and not its spelling. `Due
    // Date` fails because the word after the space is not a direction, though the same name with
    // `desc` passes.
    const std::pair<std::vector<std::string>, Kind> cases[] = {
        {{}, Kind::DisplayHelp},
        {{"query"}, Kind::MissingRequiredArgument},
        {{"query", "nope"}, Kind::InvalidValue},
        {{"query", kId, "--limit", "0"}, Kind::InvalidValue},
        {{"query", kId, "--limit", "00"}, Kind::InvalidValue},
        {{"query", kId, "--sort", "Due Date"}, Kind::InvalidValue},
        {{"query", kId, "--filter", "{}", "--filter-file", "f"}, Kind::ArgumentConflict},
        {{"query", kId, "--json", "--plain"}, Kind::ArgumentConflict},
        {{"query", kId, "extra"}, Kind::UnknownArgument},
        {{"resolve"}, Kind::MissingRequiredArgument},
        {{"resolve", "x", "--json", "--plain"}, Kind::ArgumentConflict},
    };
    // The words are printed with each failure, as the line number alone would not tell which case
    // broke.
    for (const auto& [words, kind] : cases) {
        auto parsed = parse(words);
        ASSERT_TRUE(std::holds_alternative<Kind>(parsed)) << ::testing::PrintToString(words);
        EXPECT_EQ(std::get<Kind>(parsed), kind) << ::testing::PrintToString(words);
    }
}

TEST(DatasourcesGrammar, LongHelpHasItsTwentyOneLines) {
    const std::string& help = datasources_after_long_help();
    // The last line has no newline after it, so 21 lines hold 20 of them.
    EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 20);
    // The headings carry their terminal escapes in the text itself: `1;4` is bold and underlined,
    // `0` resets.
    EXPECT_TRUE(help.starts_with("\x1b[1;4mExamples:\x1b[0m\n  lmr datasources query <url-or-data-source-id>\n"));
    EXPECT_NE(help.find("\n\n\x1b[1;4mNotes:\x1b[0m\n"), std::string::npos);
    EXPECT_TRUE(help.ends_with("  XDG_CONFIG_HOME             XDG base directory for config/auth state (fallback)"));
}

}  // namespace
}  // namespace lmr::commands::datasources
