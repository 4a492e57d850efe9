// A lockfile read into the value tree of the local-dependency check: aliases
// copied where they are used, within a budget that ordinary documents never
// reach and that refuses alias bombs, cycles and nesting deeper than the
// reader's own before they cost more than the file.
#include "projects/yaml_value_tree.hpp"

#include <gtest/gtest.h>

#include "support/alias_lockfiles.hpp"

namespace lmr::projects {
namespace {

std::string repeated(const std::string& text, std::size_t times, const std::string& separator = "") {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += (i ? separator : "") + text;
    return out;
}

// `inner` inside `levels` flow sequences.
std::string nested(std::size_t levels, const std::string& inner) { return repeated("[", levels) + inner + repeated("]", levels); }

nlohmann::json nested_json(std::size_t levels, nlohmann::json inner) {
    for (std::size_t i = 0; i < levels; ++i) inner = nlohmann::json::array({std::move(inner)});
    return inner;
}

TEST(YamlValueTree, AliasesThatExpandTooFarAreRefused) {
    const std::string two_deep_copies = "p: &p " + nested(240, "x") + "\nq: &q " + nested(240, "*p") + "\n";
    const std::pair<const char*, std::string> cases[] = {
        {"aliases of aliases 20 deep", testing::alias_bomb(20)},
        {"aliases of aliases 60 deep", testing::alias_bomb(60)},
        {"a mapping key of such aliases", testing::alias_bomb_key(20)},
        {"the same 60 deep", testing::alias_bomb_key(60)},
        {"a key that is an alias of them", testing::alias_bomb(24) + "? *a24\n: y\n"},
        {"a sequence that holds itself", "a: &a [*a]\n"},
        {"a mapping that holds itself", "a: &a {b: *a}\n"},
        {"a key that holds itself", "? &k [*k]\n: v\n"},
        // Each copy adds 240 levels to the one it holds: few copies, but
        // they nest past what the reader lets a document nest.
        {"nesting past the reader's depth", two_deep_copies + "r: " + nested(30, "*q") + "\n"},
        {"a key nesting past it", two_deep_copies + "? " + nested(30, "*q") + "\n: v\n"},
        // A sequence 240 deep written into keys 100 times: few nodes, but
        // each key's text grows with the square of the depth (6 MB in all).
        {"a deep sequence in many keys", "p: &p\n  " + repeated("- ", 240) + "x\n" + repeated("? *p\n: 1\n", 100)},
        // One scalar of 16 KiB written into keys 1,000 times: few nodes,
        // but 16 MiB of text.
        {"a long scalar in many keys",
         "s: &s " + std::string(16 * 1024, 'x') + "\n" + repeated("? [*s]\n: 1\n", 1000)},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        auto tree = yaml_value_tree(text);
        ASSERT_FALSE(tree) << tree->dump().substr(0, 200);
        EXPECT_EQ(tree.error(), kAliasesExpandTooFar);
    }
}

TEST(YamlValueTree, OrdinaryDocumentsReadAsBefore) {
    nlohmann::json copies = nlohmann::json::array();
    for (int i = 0; i < 1000; ++i) copies.push_back({"a", "b", "c"});
    nlohmann::json pairs = nlohmann::json::array();
    for (int i = 0; i < 40'000; ++i) pairs.push_back({{"~", nullptr}});
    const std::pair<std::string, nlohmann::json> cases[] = {
        {"base: &b {x: 1, y: [2]}\nuse: *b\n", {{"base", {{"x", "1"}, {"y", {"2"}}}}, {"use", {{"x", "1"}, {"y", {"2"}}}}}},
        // An alias is copied whole wherever it is used, so a reference
        // reached only through one is there to be found.
        {"? {a: &l link:../s}\n: 1\nb: *l\n", {{"{a: link:../s}", "1"}, {"b", "link:../s"}}},
        // A small document may use an alias a thousand times.
        {"v: &v [a, b, c]\nl: [" + repeated("*v", 1000, ", ") + "]\n", {{"v", {"a", "b", "c"}}, {"l", copies}}},
        // Copies may nest as deep as the reader lets a document nest.
        {"p: &p " + nested(240, "x") + "\nq: " + nested(240, "*p") + "\n", {{"p", nested_json(240, "x")}, {"q", nested_json(480, "x")}}},
        // A key met twice keeps its last value, whatever the first held.
        {"a: file:x\na: '1'\nb: {w: 1}\nb: 2\n", {{"a", "1"}, {"b", "2"}}},
        // A key that is not a scalar is named by its YAML text: a node it
        // holds twice written once, with an anchor.
        {"? [&x [1], *x]\n: c\n? - a\n  - b\n: d\n? {k: v}\n: e\n", {{"[&1 [1], *1]", "c"}, {"- a\n- b", "d"}, {"{k: v}", "e"}}},
        {"", nullptr},
        // Documents without aliases at their densest: three nodes in two
        // bytes, and keys nested in keys, whose text grows with the square
        // of their depth.
        {"[" + repeated(":", 40'000, ",") + "]", pairs},
        {repeated("? ", 450) + "a\n", nullptr},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.substr(0, 80));
        auto tree = yaml_value_tree(text);
        ASSERT_TRUE(tree) << tree.error();
        if (text.starts_with("? ? ")) {
            EXPECT_EQ(tree->size(), 1u);
            EXPECT_GT(tree->begin().key().size(), 100'000u) << "the key's own text, indented at every level";
        } else {
            EXPECT_EQ(*tree, expected);
        }
    }
}

TEST(YamlValueTree, AnOrdinaryLockfileReadsWhole) {
    const std::string text = testing::ordinary_pnpm_lockfile(2000);
    auto tree = yaml_value_tree(text);
    ASSERT_TRUE(tree) << tree.error();
    EXPECT_EQ((*tree)["lockfileVersion"], "9.0");
    EXPECT_EQ((*tree)["packages"].size(), 2000u);
    EXPECT_EQ((*tree)["snapshots"]["pkg-4-utility@5.4.4"]["dependencies"].size(), 3u);
}

TEST(YamlValueTree, TheReadersOwnErrorsAreItsText) {
    auto broken = yaml_value_tree("importers: [unclosed\n");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "yaml-cpp: error at line 2, column 1: end of sequence flow not found");
    auto deep = yaml_value_tree(nested(500, "x"));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "yaml-cpp: error at line 1, column 1: bad file") << "the reader's own bound on nesting";
}

}  // namespace
}  // namespace lmr::projects
