// The completion engine over the real command tree: words typed so far in,
// candidates out.
#include <gtest/gtest.h>

#include <fstream>

#include "cli/complete.hpp"
#include "main/startup.hpp"

namespace lmr::cli {
namespace {

namespace fs = std::filesystem;

// Keeps only the text of each candidate, in the order the engine gave it. The tests compare whole
// vectors, so a change in that order fails them just as a missing candidate does. Help text is
// dropped here and is not covered by the checks that use this helper.
std::vector<std::string> values(const std::vector<Candidate>& candidates) {
    std::vector<std::string> out;
    for (const auto& c : candidates) out.push_back(c.value);
    return out;
}

// The last word is the one being completed, so an empty last word asks for everything possible at
// that place. The defaults mean no experiments and no working directory; the tests that read the
// file system pass their own.
std::vector<std::string> complete_words(std::vector<std::string> words, const config::ExperimentSet& experiments = {},
                                        std::optional<fs::path> cwd = std::nullopt) {
    // A fresh tree for each call, so an experiment switched on in one check cannot reveal a
    // command in the next.
    Command root = main::adjust_command_tree_for_experiments(experiments);
    MapEnv env;
    return values(complete(root, CompletionContext{words, env, std::move(cwd)}));
}

using Words = std::vector<std::string>;

TEST(Complete, SubcommandsOptionsAndValueSets) {
    EXPECT_EQ(complete_words({"lmr", "wor"}), Words{"workers"});
    EXPECT_EQ(complete_words({"lmr", "d"}), (Words{"datasources", "doctor"}));
    // The expected list is not alphabetical, and `help` comes last.
    EXPECT_EQ(complete_words({"lmr", ""}), (Words{"api", "auth", "datasources", "files", "pages", "lumora-as-code", "login", "logout",
                                                  "whoami", "doctor", "update", "workers", "help"}));
    // Hidden commands and options are never offered; experiments reveal them.
    EXPECT_EQ(complete_words({"lmr", "tab"}), Words{});
    EXPECT_EQ(complete_words({"lmr", "tab"}, {"tabrix"}), Words{"tabrix"});
    // As the last word, `--` is a prefix to complete, not the end of the options. Only long names
    // start with it, so the short forms are absent.
    EXPECT_EQ(complete_words({"lmr", "--"}), (Words{"--verbose", "--workers-config-file", "--help", "--version"}));
    EXPECT_EQ(complete_words({"lmr", "--e"}), Words{});
    // A hidden option still takes its values.
    EXPECT_EQ(complete_words({"lmr", "--env", ""}), (Words{"local", "dev", "stg", "prod"}));
    // With an attached value the candidate is the whole word, `--env=` included. The part after
    // the sign is what is matched: `s` leaves only `stg`.
    EXPECT_EQ(complete_words({"lmr", "--env=s"}), Words{"--env=stg"});
    EXPECT_EQ(complete_words({"lmr", "completions", ""}), (Words{"bash", "elvish", "fish", "powershell", "zsh"}));
    // Global options after the command words; options already given are not offered again.
    EXPECT_EQ(complete_words({"lmr", "workers", "env", "list", "--json", "--"}),
              (Words{"--plain", "--verbose", "--workers-config-file", "--help", "--version"}));
    // A single dash matches both spellings, and the short one is listed just before its long one.
    // `--worker-id` is missing because the line already has it.
    EXPECT_EQ(complete_words({"lmr", "workers", "env", "rm", "--worker-id", "x", "-"}),
              (Words{"-v", "--verbose", "--workers-config-file", "-h", "--help", "-V", "--version"}));
    // After `help` the words are followed as a command path, so `pu` is matched against the
    // subcommands of `workers env`.
    EXPECT_EQ(complete_words({"lmr", "help", "workers", "env", "pu"}), (Words{"pull", "push"}));
}

TEST(Complete, PathArgumentsOfferTheFileSystem) {
    // The process id keeps test processes that run at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("lmr-complete-" + std::to_string(::getpid()));
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "sub" / "a.env").put('x');
    std::ofstream(dir / ".hidden").put('x');
    std::ofstream(dir / "b.env").put('x');
    // One level is listed at a time: `sub/` keeps its slash and `a.env` inside it is not shown.
    // The dot file is left out until the typed word itself starts with a dot, as two checks below.
    EXPECT_EQ(complete_words({"lmr", "workers", "env", "pull", "--file", ""}, {}, dir), (Words{"b.env", "sub/"}));
    EXPECT_EQ(complete_words({"lmr", "workers", "env", "pull", "--file", "sub/"}, {}, dir), Words{"sub/a.env"});
    EXPECT_EQ(complete_words({"lmr", "workers", "env", "pull", "--file", "."}, {}, dir), Words{".hidden"});
    // An absolute prefix comes back absolute, again with the option name in front.
    EXPECT_EQ(complete_words({"lmr", "--workers-config-file=" + (dir / "b").string()}, {}, dir),
              Words{"--workers-config-file=" + (dir / "b.env").string()});
    // A failed EXPECT does not end the test, so the directory is removed after a mismatch too.
    fs::remove_all(dir);
}

TEST(Complete, AttachedCompleterSeesTheWholeLine) {
    // The completer captures this by reference and fills it when it is called, so it must outlive
    // the call to `complete`.
    std::vector<std::string> seen;
    Command root = Command("lmr").subcommand(Command("tables").arg(
        Arg::positional("table_id").completer([&](const CompletionContext& ctx, std::string_view current) {
            seen.assign(ctx.words.begin(), ctx.words.end());
            std::vector<Candidate> out;
            // The match is case-sensitive: with `tbl` typed, `tbl_1` passes and `TBL_2` does not.
            for (std::string id : {"tbl_1", "TBL_2"}) {
                if (id.starts_with(current)) out.push_back({id, "Orders"});
            }
            return out;
        })));
    MapEnv env;
    std::vector<std::string> words{"lmr", "tables", "tbl"};
    auto candidates = complete(root, CompletionContext{words, env, std::nullopt});
    // Whole candidates are compared here, so the help text set by the completer must come through
    // as well.
    EXPECT_EQ(candidates, (std::vector<Candidate>{{"tbl_1", "Orders"}}));
    // The completer is given the program name and the unfinished last word too, not just the words
    // before it.
    EXPECT_EQ(seen, words);
}

}  // namespace
}  // namespace lmr::cli
