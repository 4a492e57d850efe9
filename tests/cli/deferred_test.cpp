// Commands whose declaration is deferred: what each consumer builds, and
// that a deferred command reads exactly as one declared at once.
#include <gtest/gtest.h>

#include "cli/complete.hpp"
#include "cli/parser.hpp"
#include "cli/style.hpp"

namespace lmr::cli {
namespace {

// Counts each run of `build_group`, including the direct call in `eager_tree`. It is shared by the
// tests in this file, so a test that reads it must set it to zero first.
int g_group_builds = 0;

// Used in two ways: as the deferred builder in `test_tree` and as a plain call in `eager_tree`.
// Both trees therefore get the same contents from one place, and a change here reaches both sides
// of the comparison.
void build_group(Command& group) {
    ++g_group_builds;
    // Dropped: the header a parent shows is the one declared up front.
    group.set_about("About set by the builder");
    // Unlike the about text, these notes are not part of the header, so the builder's value is
    // kept and shows at the end of the long help.
    group.set_after_long_help("Group notes.");
    group.add_arg(Arg::flag("dry_run").help("Only show what would change"));
    group.add_subcommand(Command("status").about("Show status").arg(Arg::flag("json").help("Output as JSON")));
    group.add_subcommand(Command("state").about("Manage state"));
}

// The required positional makes `other` on its own a usage error, and that error can only be
// worded once the builder has run.
void build_other(Command& other) { other.add_arg(Arg::positional("name").help("A name").required()); }

// What is chained before `deferred` is the header: name, about text, alias, hidden mark and the
// need for a subcommand. A parent can read it without running the builder. `--first` is declared
// there as well, to show how it is ordered against the builder's own options.
Command test_tree() {
    return Command("lmr")
        .version("1.2.3")
        .requires_subcommand()
        .arg(Arg::flag("verbose").short_flag('v').help("Be loud").global())
        .subcommand(Command("group")
                        .about("A group")
                        .alias("grp")
                        .requires_subcommand()
                        .arg(Arg::flag("first").help("Declared before the builder"))
                        .deferred(build_group))
        .subcommand(Command("other").about("Another command").hidden().deferred(build_other));
}

// The same tree declared at once: every output must match it.
Command eager_tree() {
    // `--first` is added before `build_group` runs, which gives the option order the deferred tree
    // must show too.
    Command group = Command("group").about("A group").alias("grp").requires_subcommand().arg(
        Arg::flag("first").help("Declared before the builder"));
    build_group(group);
    // On a command that is not deferred the builder's about text does take effect, so the header
    // text has to be put back, and only after the builder has run.
    group.set_about("A group");
    Command other = Command("other").about("Another command").hidden();
    build_other(other);
    return Command("lmr")
        .version("1.2.3")
        .requires_subcommand()
        .arg(Arg::flag("verbose").short_flag('v').help("Be loud").global())
        .subcommand(std::move(group))
        .subcommand(std::move(other));
}

// What a parse prints, as start-up would print it.
std::string outcome_text(const Command& root, std::vector<std::string> words) {
    // Callers leave out the program name, which the parser expects as the first word.
    words.insert(words.begin(), "lmr");
    MapEnv env;
    auto outcome = parse(root, words, env);
    // Styling is stripped, so the comparisons cover the wording and layout of help and errors, not
    // their colours.
    if (auto* help = std::get_if<HelpRequest>(&outcome)) return strip_escapes(render_help(help->path, help->kind));
    if (auto* version = std::get_if<VersionRequest>(&outcome)) return render_version(version->path);
    if (auto* error = std::get_if<UsageError>(&outcome)) return strip_escapes(error->render());
    std::string out;
    // Joins the declared names from the root down to the deepest match, so `grp --dry-run state`
    // gives `lmr;group;state;` although an alias was typed.
    for (const Matches* m = &std::get<Matches>(outcome); m; m = m->subcommand()) out += std::string(m->command().name()) + ";";
    return out;
}

// Joins value and help as `group:A group`, so a wrong about text fails the comparison as well as a
// wrong name.
std::vector<std::string> completion(const Command& root, std::vector<std::string> words) {
    MapEnv env;
    std::vector<std::string> out;
    for (const auto& c : complete(root, CompletionContext{words, env, std::nullopt})) out.push_back(c.value + ":" + c.help);
    return out;
}

TEST(Deferred, TheParentsOwnWorkBuildsNothing) {
    Command root = test_tree();
    // Looking a command up by its alias must work from the header alone. Both references are kept
    // so that the built state can be checked at the end, after all the calls on the same tree.
    const Command& group = *root.find_subcommand("grp");
    const Command& other = *root.find_subcommand("other");
    g_group_builds = 0;
    // The texts of these four calls are not looked at. They are made for their effect on the
    // counter: version, help, and the error for `-v` without a subcommand.
    outcome_text(root, {"--version"});
    outcome_text(root, {"-h"});
    outcome_text(root, {"help"});
    outcome_text(root, {"-v"});
    // A mistyped name is suggested from the headers alone.
    EXPECT_NE(outcome_text(root, {"grop"}).find("tip: a similar subcommand exists: 'group'"), std::string::npos);
    EXPECT_EQ(completion(root, {"lmr", "g"}), std::vector<std::string>{"group:A group"});
    EXPECT_EQ(completion(root, {"lmr", "--"}), (std::vector<std::string>{"--verbose:Be loud", "--help:Print help",
                                                                         "--version:Print version"}));
    EXPECT_EQ(g_group_builds, 0);
    // The counter tells only about `build_group`; `build_other` has none, so `is_built` is what
    // covers the second command.
    EXPECT_FALSE(group.is_built());
    EXPECT_FALSE(other.is_built());
}

TEST(Deferred, DescendingBuildsThatBranchOnce) {
    Command root = test_tree();
    g_group_builds = 0;
    EXPECT_EQ(outcome_text(root, {"group", "status", "--json"}), "lmr;group;status;");
    EXPECT_EQ(outcome_text(root, {"grp", "--dry-run", "state"}), "lmr;group;state;");
    // Two parses went down this branch, one by name and one by alias, yet the builder ran once:
    // the built contents stay with the tree for later parses.
    EXPECT_EQ(g_group_builds, 1);
    EXPECT_TRUE(root.find_subcommand("group")->is_built());
    // Going down one branch leaves its sibling deferred.
    EXPECT_FALSE(root.find_subcommand("other")->is_built());
}

// Every consumer, on a fresh deferred tree each time (so that no consumer
// profits from another's build), against the tree declared at once.
TEST(Deferred, ReadsAsTheTreeDeclaredAtOnce) {
    const std::vector<std::vector<std::string>> lines = {
        {"group"},          {"group", "-h"},       {"group", "--help"},  {"help", "group"},         {"help", "grp", "status"},
        {"group", "stat"},  {"group", "--dry"},    {"grp", "status"},    {"other"},                 {"other", "--help"},
        {"other", "a", "b"}, {"group", "status", "-V"}, {"-v", "group", "state"}, {"group", "help", "status"},
    };
    for (const auto& line : lines) {
        // Both trees are temporaries that last until the end of the statement, and `outcome_text`
        // returns a string of its own, so nothing refers to a tree that is gone. The first and
        // last words name the failing line.
        EXPECT_EQ(outcome_text(test_tree(), line), outcome_text(eager_tree(), line)) << line.front() << " " << line.back();
    }
    const std::vector<std::vector<std::string>> completions = {
        {"lmr", "group", ""}, {"lmr", "group", "-"}, {"lmr", "grp", "status", "--"}, {"lmr", "other", "--"}, {"lmr", "help", "group", ""},
    };
    // Each entry has at least two words, which the `words[1]` in the message relies on.
    for (const auto& words : completions) {
        EXPECT_EQ(completion(test_tree(), words), completion(eager_tree(), words)) << words[1] << " " << words.back();
    }
    // The declared header stays; what was chained before the deferral comes first.
    std::string help = outcome_text(test_tree(), {"group", "--help"});
    EXPECT_TRUE(help.starts_with("A group\n")) << help;
    // Arguments chained before `deferred` keep their place ahead of those the builder adds.
    EXPECT_LT(help.find("--first"), help.find("--dry-run")) << help;
    EXPECT_TRUE(help.ends_with("Group notes.\n")) << help;
}

TEST(Deferred, ChangesToAFinishedTreeComeAfterTheBuilder) {
    Command root = test_tree();
    // Gives a pointer through which the command can be changed, on a tree whose builder has not
    // run yet.
    Command* group = root.subcommand_named("group");
    // The builder sets this same field to `Group notes.`. If it ran after this call it would
    // overwrite the new text, and the check on the end of the help would fail.
    group->set_after_long_help("Adjusted notes.");
    group->add_arg(Arg::flag("last").help("Added by an adjustment"));
    std::string help = outcome_text(root, {"group", "--help"});
    EXPECT_TRUE(help.ends_with("Adjusted notes.\n")) << help;
    // The added option must be listed after the builder's own, just as if the group had been built
    // before the change.
    EXPECT_LT(help.find("--dry-run"), help.find("--last")) << help;
}

}  // namespace
}  // namespace lmr::cli
