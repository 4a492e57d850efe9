// Options bound where they are declared: cli::read fills the record from the
// matched command's bound arguments, by the field's type.
#include <gtest/gtest.h>

#include "cli/matches.hpp"
#include "cli/parser.hpp"

namespace lmr::cli {
namespace {

// Has one field for each kind of value that read can fill here. The last is bound to no argument
// and starts as true, so a read that reset unbound fields would show.
struct Opts {
    bool json = false;
    std::optional<std::string> name;
    std::string key;
    std::vector<std::string> vars;
    std::optional<std::filesystem::path> file;
    std::optional<int> count;
    bool untouched = true;
};

// Shares the field name json with Opts, so a binding that went by name instead of by record type
// would mix the two.
struct Other {
    bool json = false;
};

// Accepts a word that no ordinary number conversion would, so a count of 3 proves that this parser
// ran.
std::expected<int, std::string> parse_count(std::string_view text) {
    if (text == "three") return 3;
    return std::unexpected("not a count");
}

// One command carries arguments for two records. The required key is declared before the repeated
// positional, so of k a b the first goes to key and the rest to vars.
Command tree() {
    return Command("lmr").subcommand(Command("run")
                                         .arg(Arg::flag("json").bind(&Opts::json))
                                         .arg(Arg::option("name").bind(&Opts::name))
                                         .arg(Arg::option("file").bind(&Opts::file))
                                         .arg(Arg::option("count").parse_with(parse_count).bind(&Opts::count))
                                         .arg(Arg::positional("key").required().bind(&Opts::key))
                                         .arg(Arg::positional("vars").multiple().bind(&Opts::vars))
                                         .arg(Arg::flag("other").bind(&Other::json)));
}

TEST(Bind, ReadsEachFieldByItsType) {
    const Command root = tree();
    MapEnv env;
    std::vector<std::string> words = {"lmr", "run", "--json", "--name", "n", "--file", "f.txt", "--count", "three",
                                      "k", "a", "b", "--other"};
    auto outcome = parse(root, words, env);
    // std::get throws if parsing gave some other outcome, which fails the test at this point.
    const auto& m = std::get<Matches>(outcome);
    Opts o = read<Opts>(*m.subcommand());
    EXPECT_TRUE(o.json);
    EXPECT_EQ(o.name, "n");
    EXPECT_EQ(o.file, std::filesystem::path("f.txt"));
    EXPECT_EQ(o.count, 3);
    EXPECT_EQ(o.key, "k");
    EXPECT_EQ(o.vars, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(o.untouched);
    EXPECT_TRUE(read<Other>(*m.subcommand()).json) << "an argument bound to another record fills only that one";
    EXPECT_FALSE(m.fault());

    // Gives just the required key. Absent options must leave their fields at the defaults and must
    // not count as a type mismatch.
    words = {"lmr", "run", "k"};
    auto bare = parse(root, words, env);
    Opts none = read<Opts>(*std::get<Matches>(bare).subcommand());
    EXPECT_FALSE(none.json || none.name || none.file || none.count);
    EXPECT_TRUE(none.vars.empty());
    EXPECT_FALSE(std::get<Matches>(bare).fault());
}

// A field whose type the value does not have is the matches' fault (the
// internal error), never a crash.
TEST(Bind, AMismatchedFieldIsAFault) {
    struct Wrong {
        std::optional<int> name;
    };
    // The option has no parser of its own, so its value is text, which cannot fill an optional
    // int.
    const Command root = Command("lmr").subcommand(Command("run").arg(Arg::option("name").bind(&Wrong::name)));
    MapEnv env;
    std::vector<std::string> words = {"lmr", "run", "--name", "x"};
    auto outcome = parse(root, words, env);
    const auto& m = std::get<Matches>(outcome);
    // The read goes through the subcommand's matches, yet the fault is then found on the root's,
    // so a caller can check one place after reading. The field itself stays empty.
    EXPECT_EQ(read<Wrong>(*m.subcommand()).name, std::nullopt);
    ASSERT_TRUE(m.fault());
    EXPECT_NE(m.fault()->find("`name`"), std::string::npos) << *m.fault();
}

}  // namespace
}  // namespace lmr::cli
