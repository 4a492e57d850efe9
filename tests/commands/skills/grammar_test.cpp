/*
 * Runs `lmr skills` command lines through the real parser and checks the records, usage errors and
 * help text that come out. Two helpers put `lmr skills` in front of a test's words, parse them
 * against one shared command tree, and reduce the outcome to something comparable: a record or
 * usage error, or rendered help without escapes. The environment is handed in as a map, so a test
 * chooses which variables the parser is given. The tests share just that const tree and two ID
 * constants, and do not depend on running in a certain order.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "cli/parser.hpp"
#include "cli/style.hpp"
#include "commands/skills/grammar.hpp"

namespace lmr::commands::skills {
namespace {

// The static local is built on the first call and the same tree is returned from then on. The
// subcommands of `skills` come from `build_skills_subcommands` through `deferred`, so the tests
// exercise that builder and not a copy of the grammar.
const cli::Command& root() {
    static const cli::Command tree = [] {
        cli::Command lmr("lmr");
        lmr.add_subcommand(cli::Command("skills").about("Manage skills (alpha)").deferred(build_skills_subcommands));
        return lmr;
    }();
    return tree;
}

// `lmr skills <words>`: the record, or the usage error.
std::variant<SkillsCommand, cli::UsageError> parse(std::vector<std::string> words, const EnvVars& env = MapEnv{}) {
    // The parser is given the whole line, program name included: {"create", id} becomes {"lmr",
    // "skills", "create", id}. `words` is taken by value, so the caller's list, often a table row,
    // stays as it was.
    words.insert(words.begin(), {"lmr", "skills"});
    auto outcome = cli::parse(root(), words, env);
    if (auto* error = std::get_if<cli::UsageError>(&outcome)) return *error;
    // An outcome that is neither an error nor matches is folded into a DisplayHelp usage error
    // with a default message. Callers then have two cases to tell apart instead of three.
    auto* matches = std::get_if<cli::Matches>(&outcome);
    if (!matches) {
        cli::UsageError help;
        help.kind = cli::UsageError::Kind::DisplayHelp;
        return help;
    }
    SkillsCommand command = read_skills_command(*matches->subcommand());
    // The streamed operand is evaluated only when the check fails, which is when fault() holds
    // something to dereference. EXPECT does not return, so the record still reaches the caller.
    EXPECT_FALSE(matches->fault()) << *matches->fault();
    return command;
}

// Both constants name the same page: the 32 hex digits before `?` in the link are this ID in upper
// case without hyphens. The records below expect the lower-case, hyphenated form whichever one was
// typed.
const std::string kId = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const std::string kLink = "https://www.lumora.so/acme/My-Skill-0A1B2C3D4E5F4A6B8C7D9E0F1A2B3C4D?pvs=4";

TEST(SkillsGrammar, ReadsEachSubcommandIntoItsRecord) {
    // Fields not named in a designated initialiser keep their defaults, so comparing whole records
    // also shows that no other option was set by accident.
    const std::pair<std::vector<std::string>, SkillsCommand> cases[] = {
        {{"create", kLink, "./my-skill", "--json"},
         SkillsCreateArgs{.db = kId, .directory = "./my-skill", .json = true}},
        {{"create", kId}, SkillsCreateArgs{.db = kId}},
        {{"create", kId, "--plain", "--lumora-version", "2026-01-01"},
         SkillsCreateArgs{.db = kId, .lumora_version = "2026-01-01", .plain = true}},
        {{"upload"}, SkillsUploadArgs{}},
        {{"upload", "dir", "--page", kLink, "--allow-deleting-content", "--plain"},
         SkillsUploadArgs{.directory = "dir", .page = kId, .allow_deleting_content = true, .plain = true}},
        {{"download", kId, "out", "--force"}, SkillsDownloadArgs{.page = kId, .directory = "out", .force = true}},
        {{"download", kLink}, SkillsDownloadArgs{.page = kId}},
    };
    for (const auto& [words, expected] : cases) {
        auto parsed = parse(words);
        ASSERT_TRUE(std::holds_alternative<SkillsCommand>(parsed)) << words.front() << ": " << std::get<cli::UsageError>(parsed).message;
        // The modulus picks the second word if there is one and the first otherwise: for
        // {"upload"} 1 % 1 is 0, for longer rows it is 1. A plain at(1) would throw on the
        // one-word row.
        EXPECT_EQ(std::get<SkillsCommand>(parsed), expected) << words.front() << " " << words.at(1 % words.size());
    }
}

TEST(SkillsGrammar, TheVersionVariableIsTheDefault) {
    MapEnv env{{"LUMORA_API_VERSION", "env-version"}};
    auto from_env = std::get<SkillsCommand>(parse({"download", kId}, env));
    EXPECT_EQ(std::get<SkillsDownloadArgs>(from_env).lumora_version, "env-version");
    // With both given, the flag beats the variable.
    auto from_flag = std::get<SkillsCommand>(parse({"upload", "--lumora-version", "flag-version"}, env));
    EXPECT_EQ(std::get<SkillsUploadArgs>(from_flag).lumora_version, "flag-version");
    // A variable that is set but empty counts as unset: the field is nullopt, not an empty string.
    auto empty = std::get<SkillsCommand>(parse({"create", kId}, MapEnv{{"LUMORA_API_VERSION", ""}}));
    EXPECT_EQ(std::get<SkillsCreateArgs>(empty).lumora_version, std::nullopt);
}

TEST(SkillsGrammar, UsageErrors) {
    using Kind = cli::UsageError::Kind;
    // `download` has neither --json nor --plain, so these are unknown arguments there, while
    // `create` and `upload` know both and report a conflict. A third word after `download` is
    // unknown too, since it takes a page and a directory.
    const std::pair<std::vector<std::string>, Kind> cases[] = {
        {{"create"}, Kind::MissingRequiredArgument},
        {{"download"}, Kind::MissingRequiredArgument},
        {{"create", kId, "--json", "--plain"}, Kind::ArgumentConflict},
        {{"upload", "--json", "--plain"}, Kind::ArgumentConflict},
        {{"download", kId, "--json"}, Kind::UnknownArgument},
        {{"download", kId, "--plain"}, Kind::UnknownArgument},
        {{"download", kId, "out", "extra"}, Kind::UnknownArgument},
        {{"create", "not-a-database"}, Kind::InvalidValue},
        {{"upload", "--page", "hello"}, Kind::InvalidValue},
        {{"install"}, Kind::InvalidSubcommand},
        {{}, Kind::DisplayHelp},
    };
    for (const auto& [words, kind] : cases) {
        auto parsed = parse(words);
        // The bare row has no last word, and back() on an empty vector is undefined, hence the
        // stand-alone label.
        ASSERT_TRUE(std::holds_alternative<cli::UsageError>(parsed)) << (words.empty() ? "(bare)" : words.back());
        EXPECT_EQ(std::get<cli::UsageError>(parsed).kind, kind) << (words.empty() ? "(bare)" : words.back());
    }
    // The message has to name the argument as the user typed it: `--page <PAGE>` for the option of
    // `upload`, and `<PAGE>` for the positional of `download`.
    auto bad_page = std::get<cli::UsageError>(parse({"upload", "--page", "hello"}));
    EXPECT_NE(bad_page.message.find("Invalid page `hello`. Expected a Lumora page ID or a link to a Lumora page. Hint: "
                                    "Copy the page link from Lumora with \"Copy link\"."),
              std::string::npos)
        << bad_page.message;
    EXPECT_NE(bad_page.message.find("--page <PAGE>"), std::string::npos) << bad_page.message;
    auto bad_download = std::get<cli::UsageError>(parse({"download", "hello"}));
    EXPECT_NE(bad_download.message.find("<PAGE>"), std::string::npos) << bad_download.message;
}

std::string help(std::vector<std::string> words) {
    words.insert(words.begin(), {"lmr", "skills"});
    auto outcome = cli::parse(root(), words, MapEnv{});
    auto* request = std::get_if<cli::HelpRequest>(&outcome);
    if (!request) return "(no help)";
    // The path and kind recorded by the parser decide which command is described and whether the
    // long or the short text is rendered.
    return cli::strip_escapes(cli::render_help(request->path, request->kind));
}

TEST(SkillsGrammar, TheLongHelpEndsWithTheEpilogue) {
    const std::string& epilogue = skills_after_help();
    // The epilogue is checked here with its raw escapes, in which headings are bold and
    // underlined.
    EXPECT_TRUE(epilogue.starts_with("\x1b[1;4mScope:\x1b[0m\n  `lmr skills` moves skills")) << epilogue;
    EXPECT_NE(epilogue.find("\n\n\x1b[1;4mEnvironment Variables:\x1b[0m\n  LUMORA_API_BASE_URL         Base URL"),
              std::string::npos);
    EXPECT_NE(epilogue.find("  lmr skills create <database-url-or-id>                                     # skill "
                            "directory defaults to .\n"),
              std::string::npos);
    EXPECT_TRUE(epilogue.ends_with("XDG_CONFIG_HOME             XDG base directory for config/auth state (fallback)"));
    // Stripped in the same way as help() strips the rendered text, otherwise the escapes would
    // keep the substring search from matching.
    std::string plain = cli::strip_escapes(epilogue);
    for (auto words : std::vector<std::vector<std::string>>{{"--help"}, {"download", "--help"}, {"upload", "--help"}, {"create", "--help"}}) {
        std::string text = help(words);
        EXPECT_NE(text.find(plain), std::string::npos) << words.front();
        // Swapping just the last word turns {"upload", "--help"} into {"upload", "-h"}. The short
        // help must leave the epilogue out, and its first heading serves as the marker.
        words.back() = "-h";
        EXPECT_EQ(help(words).find("Scope:"), std::string::npos) << words.front();
    }
    std::string download = help({"download", "--help"});
    EXPECT_NE(download.find("Skill page ID or Lumora URL"), std::string::npos);
    EXPECT_NE(download.find("LUMORA_API_VERSION"), std::string::npos);
    // The page is listed before the directory. A missing `<PAGE>` would make the left side npos,
    // the largest value, and fail the comparison.
    EXPECT_LT(download.find("<PAGE>"), download.find("[DIRECTORY]")) << download;
}

}  // namespace
}  // namespace lmr::commands::skills
