// The real tree builds only the branch a run takes: version output, root
// help, top-level suggestions and completion of top-level names declare no
// command group at all.
#include <gtest/gtest.h>

#include "cli/complete.hpp"
#include "cli/parser.hpp"
#include "main/startup.hpp"

namespace lmr::main {
namespace {

// The groups with a real declaration cost, all deferred.
const std::vector<std::string_view> kDeferred = {"api",    "auth",  "datasources", "tools",       "login",  "logout",
                                                 "whoami", "completions", "debug",  "doctor", "experiments",
                                                 "nuke",   "update", "apps",       "workers", "tabrix"};

std::vector<std::string> built_groups(const cli::Command& root) {
    std::vector<std::string> out;
    for (std::string_view name : kDeferred) {
        const cli::Command* group = root.find_subcommand(name);
        if (!group) {
            ADD_FAILURE() << "no top-level command " << name;
            continue;
        }
        if (group->is_built()) out.emplace_back(name);
    }
    return out;
}

void parse(const cli::Command& root, std::vector<std::string> words) {
    words.insert(words.begin(), "lmr");
    MapEnv env;
    auto outcome = cli::parse(root, words, env);
    if (auto* help = std::get_if<cli::HelpRequest>(&outcome)) (void)cli::render_help(help->path, help->kind);
    if (auto* error = std::get_if<cli::UsageError>(&outcome)) (void)error->render();
}

using Names = std::vector<std::string>;

TEST(DeferredGroups, TopLevelWorkBuildsNone) {
    const cli::Command root = adjust_command_tree_for_experiments({"tabrix", "skills", "agent-tools"});
    for (auto words : std::vector<std::vector<std::string>>{{"--version"}, {"-h"}, {"--help"}, {"help"}, {}, {"wrokers"}, {"-v"}}) {
        parse(root, words);
    }
    MapEnv env;
    for (auto words : std::vector<std::vector<std::string>>{{"lmr", "wor"}, {"lmr", ""}, {"lmr", "--"}, {"lmr", "-v", "t"}}) {
        (void)cli::complete(root, cli::CompletionContext{words, env, std::nullopt});
    }
    EXPECT_EQ(built_groups(root), Names{});
}

TEST(DeferredGroups, ACommandBuildsItsOwnBranch) {
    const cli::Command root = adjust_command_tree_for_experiments({});
    parse(root, {"workers", "list", "--json"});
    EXPECT_EQ(built_groups(root), Names{"workers"});
    const cli::Command& workers = *root.find_subcommand("workers");
    EXPECT_TRUE(workers.find_subcommand("list")->is_built());
    EXPECT_FALSE(workers.find_subcommand("sync")->is_built());
    EXPECT_FALSE(workers.find_subcommand("deploy")->is_built());

    // A mistyped name inside a group builds that group to suggest from it.
    parse(root, {"auth", "tokn"});
    EXPECT_EQ(built_groups(root), (Names{"auth", "workers"}));
}

}  // namespace
}  // namespace lmr::main
