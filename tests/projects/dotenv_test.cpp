// The `.env` format: reading, writing, merging pulled variables, plans; and
// what we write read back by another reader (node) where the machine has one
// that can.
#include <gtest/gtest.h>

#include "output/console.hpp"
#include "platform/process.hpp"
#include "projects/dotenv.hpp"
#include "support/temp_dir.hpp"

namespace lmr::projects {
namespace {

// Both shorthands return DotenvEntry, so expected entries can be compared directly with parsed
// ones: a pair that was understood, or a line kept word for word.
DotenvEntry kv(std::string key, std::string value) { return DotenvKeyValue{std::move(key), std::move(value)}; }
DotenvEntry raw(std::string line) { return DotenvRaw{std::move(line)}; }

TEST(Dotenv, ReadsEachLineAsOneEntry) {
    // A line without a name before "=" or without any "=" is kept raw. White space around key and
    // value is trimmed, and quotes come off only when the same one stands at both ends. Escapes
    // are decoded in double quotes alone; an unknown one loses its backslash (\q gives q), while a
    // backslash with nothing after it stays. "#" after a value and "export" before a key get no
    // special treatment.
    const std::vector<std::pair<std::string, DotenvEntry>> cases = {
        {"KEY=", kv("KEY", "")},
        {"=value", raw("=value")},
        {"  # note", raw("  # note")},
        {"JUSTAWORD", raw("JUSTAWORD")},
        {"   ", raw("   ")},
        {"  KEY = value  ", kv("KEY", "value")},
        {"export A=1", kv("export A", "1")},
        {"A='a b'", kv("A", "a b")},
        {"A='a\\nb'", kv("A", "a\\nb")},
        {"A=\"a\\nb\"", kv("A", "a\nb")},
        {"A=\"a\\qb\"", kv("A", "aqb")},
        {"A=\"x\\\"", kv("A", "x\\")},
        {"A='", kv("A", "'")},
        {"A='x\"", kv("A", "'x\"")},
        {"A=1 # note", kv("A", "1 # note")},
        {"A=\"t\\tr\\r\\\\\"", kv("A", "t\tr\r\\")},
    };
    for (const auto& [line, entry] : cases) {
        auto parsed = parse_dotenv(line);
        ASSERT_EQ(parsed.size(), 1u) << line;
        EXPECT_EQ(parsed[0], entry) << line;
    }
    EXPECT_TRUE(parse_dotenv("").empty());
    // The \r of a \r\n goes with the line ending, but one in the middle of a line belongs to the
    // value. The final newline does not start another entry.
    EXPECT_EQ(parse_dotenv("A=1\r\nB=2\rx\n"), (std::vector<DotenvEntry>{kv("A", "1"), kv("B", "2\rx")}));
}

TEST(Dotenv, VariableNames) {
    // ASCII letters, digits and underscores are accepted, as long as a digit does not come first.
    for (std::string_view name : {"A", "_", "a1", "_1_", "NODE_OPTIONS", "lower_Case9"}) EXPECT_TRUE(is_env_variable_name(name)) << name;
    for (std::string_view key : {"", "1A", "9", "A-B", "A B", " A", "A=B", "#C", "A.B", "export A", "EVIL\nNODE_OPTIONS",
                                 "A\r", "ESC\x1b", "C1\xc2\x9b", "caf\u00e9", "\xff"}) {
        EXPECT_FALSE(is_env_variable_name(key)) << key;
    }
    // The length is given because the view would otherwise end at the NUL, and the name tested
    // would be "A", which is valid.
    EXPECT_FALSE(is_env_variable_name(std::string_view("A\0B", 3)));
}

// A value is written bare when the reader gives it back as it is, inner spaces and backslashes
// included, since escapes mean nothing without quotes. White space at either end, a leading quote,
// a double quote, a line break or a "#" brings double quotes. Inside them newline, tab and the
// double quote are escaped, whereas a vertical tab or form feed is written raw.
TEST(Dotenv, WritesValuesSoTheyReadBackUnchanged) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "\"\""},
        {"two words", "two words"},
        {"a\\b", "a\\b"},
        {" lead", "\" lead\""},
        {"tail ", "\"tail \""},
        {"\tx", "\"\\tx\""},
        {"x\t", "\"x\\t\""},
        {"'q", "\"'q\""},
        {"a#b", "\"a#b\""},
        {"a\"b", "\"a\\\"b\""},
        {"line1\nline2", "\"line1\\nline2\""},
        {"1 # note", "\"1 # note\""},
        // Every white space the reader trims, not only space and tab.
        {"\u00a0nbsp", "\"\u00a0nbsp\""},
        {"vt\v", "\"vt\v\""},
        {"ff\f", "\"ff\f\""},
        {"ideo\u3000", "\"ideo\u3000\""},
        {"caf\u00e9", "caf\u00e9"},
    };
    for (const auto& [value, written] : cases) {
        EXPECT_EQ(quote_dotenv_value(value), written) << value;
        // Reading the written text back is the actual promise; the literal comparison above only
        // fixes the form it takes.
        auto back = parse_dotenv("K=" + written);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0], kv("K", value)) << value;
    }
}

// `merged` is the new file text, and `plan` lists the names added and then those changed. Lines
// the remote does not name stay, new names are appended in key order, and line endings become \n
// with one at the end.
TEST(Dotenv, MergesPulledVariablesAndPlans) {
    struct Case {
        std::string file;
        EnvMap remote;
        std::string merged;
        EnvChanges plan;
    };
    // With A given twice, every occurrence takes the remote value, but the last one decides the
    // plan: A=1, A=2 against a remote 2 rewrites the first line and reports no change, while a
    // remote 3 reports A once. Values are rewritten in normal form even without a remote, so A =
    // 'x' becomes A=x.
    const std::vector<Case> cases = {
        {"", {}, "", {}},
        {"# c\nZ=9\n", {{"B", "2"}, {"A", "1"}}, "# c\nZ=9\nA=1\nB=2\n", {{"A", "B"}, {}}},
        {"A=1\r\nB=2", {{"A", "1"}}, "A=1\nB=2\n", {}},
        {"A = 'x'", {}, "A=x\n", {}},
        {"A=1\nA=2\n", {{"A", "2"}}, "A=2\nA=2\n", {}},
        {"A=1\nA=2\n", {{"A", "3"}}, "A=3\nA=3\n", {{}, {"A"}}},
        {"\n", {}, "", {}},
        {"# keep\n\nX=a#b\n", {{"X", "a#b"}}, "# keep\n\nX=\"a#b\"\n", {}},
    };
    for (const auto& c : cases) {
        auto entries = parse_dotenv(c.file);
        EXPECT_EQ(merge_pulled_env(entries, c.remote), c.merged) << c.file;
        EXPECT_EQ(diff_pulled_env(entries, c.remote), c.plan) << c.file;
    }
    const std::string normal = "# c\nA=1\nB=\" x\"\n";
    EXPECT_EQ(merge_pulled_env(parse_dotenv(normal), {{"A", "1"}}), normal) << "a file in normal form comes back unchanged";

    // The first map is the local side, the second the remote. A is new and B differs; C exists
    // only remotely and is not mentioned, so the plan never announces a removal.
    EXPECT_EQ(diff_env_for_push({{"A", "1"}, {"B", "2"}}, {{"B", "3"}, {"C", "4"}}), (EnvChanges{{"A"}, {"B"}}));
}

TEST(Dotenv, PrintsThePlanColouredOrPlain) {
    EnvChanges changes{{"A", "B"}, {"C"}};
    // "+" marks an added name and "~" a changed one. In colour these are green (32) and yellow
    // (33), with the indent left outside the coloured part.
    EXPECT_EQ(format_env_changes(changes, false), "  + A\n  + B\n  ~ C\n");
    EXPECT_EQ(format_env_changes(changes, true),
              "  \x1b[32m+ A\x1b[0m\n  \x1b[32m+ B\x1b[0m\n  \x1b[33m~ C\x1b[0m\n");
}

// node reads simple `.env` files; values it reads differently by design
// (escapes in single quotes, "#" comments) are not compared.
TEST(Dotenv, NodeReadsWhatWeWrite) {
    platform::ProcessSpec probe;
    // An empty script run with the option and an empty file tells whether this node knows the
    // option. No node at all and a non-zero exit both lead to the skip.
    probe.argv = {"node", "--env-file=/dev/null", "-e", ""};
    auto supported = platform::run_process(probe);
    if (!supported || supported->exit_code != 0) GTEST_SKIP() << "this node cannot read .env files";

    const EnvMap values = {{"PLAIN", "two words"}, {"LEAD", " lead"}, {"TAIL", "tail "},
                           {"EMPTY", ""},          {"QUOTE", "'q"},   {"UNI", "caf\u00e9"}};
    testing::TempDir dir;
    // Merging into an empty list of entries writes every variable as a new one.
    auto file = dir.write(".env", merge_pulled_env({}, values));
    platform::ProcessSpec spec;
    // The brackets make white space at either end of a value visible in the output.
    spec.argv = {"node", "--env-file=" + file.string(), "-e",
                 "for (const k of ['PLAIN','LEAD','TAIL','EMPTY','QUOTE','UNI']) "
                 "process.stdout.write(k + '=[' + process.env[k] + ']\\n')"};
    auto r = platform::run_process(spec);
    ASSERT_TRUE(r && r->exit_code == 0) << (r ? r->err : r.error().text());
    std::string expected;
    // The names are listed in the order of the script above, because iterating the map would give
    // them sorted by key.
    for (const auto* k : {"PLAIN", "LEAD", "TAIL", "EMPTY", "QUOTE", "UNI"}) expected += std::string(k) + "=[" + values.at(k) + "]\n";
    EXPECT_EQ(r->out, expected);
}

}  // namespace
}  // namespace lmr::projects
