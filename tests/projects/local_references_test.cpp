// The check for local or workspace packages in a manifest or lockfile: texts,
// member names and a "workspaces" member, read as events over JSON and over
// every document of a YAML stream, stopping at the first name found.
#include "projects/local_references.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/unique_fd.hpp"
#include "support/alias_lockfiles.hpp"
#include "support/temp_dir.hpp"

namespace lmr::projects {
namespace {

// `text` as a file of its own, in memory.
platform::UniqueFd memory_file(const std::string& text) {
    platform::UniqueFd fd(::memfd_create("lockfile", MFD_CLOEXEC));
    EXPECT_TRUE(fd.valid());
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return fd;
}

// The verdict on `text` as a YAML file, or the failure's description.
std::expected<bool, std::string> yaml_verdict(const std::string& text) {
    const auto fd = memory_file(text);
    auto found = yaml_names_local_package(fd.get());
    if (found) return *found;
    return std::unexpected(found.error().description);
}

std::string shown(const std::expected<bool, std::string>& verdict) {
    return verdict ? (*verdict ? "found" : "none") : "failed: " + verdict.error();
}

TEST(JsonLocalReferences, TextsMemberNamesAndWorkspaces) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {R"({"dependencies":{"shared":"file:../shared"}})", true},
        {R"({"dependencies":{"a":"link:../a"}})", true},
        {R"({"dependencies":{"a":"workspace:*"}})", true},
        {R"({"workspaces":[]})", true},
        {R"({"packages":{"x":{"workspaces":null}}})", true},
        {R"({"importers":{"file:../shared":{}}})", true},
        {R"(["a", ["b", "file:c"]])", true},
        // Either value of a member named twice counts.
        {R"({"a":"file:x","a":"1"})", true},
        {R"({"dependencies":{"a":"^1.0.0","b":"File:../b","c":"npm:file@1"}})", false},
        {R"({"version":1,"flag":true,"none":null,"n":-1.5e3,"w":["workspaces"]})", false},
        // The first name found ends the reading: what follows is not read.
        {R"({"a":"link:x"} trailing)", true},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(json_names_local_package(text), expected) << text;
}

// The reading keeps a stack of its own, a bit a level: a manifest may nest a
// million deep, as JSON lets it.
TEST(JsonLocalReferences, NestingHundredsOfThousandsDeep) {
    constexpr std::size_t kDepth = 300'000;
    auto arrays = [&](const std::string& leaf) { return std::string(kDepth, '[') + leaf + std::string(kDepth, ']'); };
    std::string objects;
    for (std::size_t i = 0; i < kDepth; ++i) objects += R"({"a":)";
    objects += R"({"workspaces":1})" + std::string(kDepth, '}');
    const std::pair<std::string, bool> cases[] = {{arrays(R"("file:x")"), true}, {arrays(R"("x")"), false}, {objects, true}};
    for (const auto& [text, expected] : cases) EXPECT_EQ(json_names_local_package(text), expected);
}

TEST(JsonLocalReferences, TheReadersOwnErrorsAreItsText) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"a":)", "[json.exception.parse_error.101] parse error at line 1, column 6: syntax error while parsing value - "
                     "unexpected end of input; expected '[', '{', or a literal"},
        {"[1e999]", "[json.exception.out_of_range.406] number overflow parsing '1e999'"},
        {"", "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
             "unexpected end of input; expected '[', '{', or a literal"},
    };
    for (const auto& [text, message] : cases) {
        auto found = json_names_local_package(text);
        ASSERT_FALSE(found) << text;
        EXPECT_EQ(found.error(), message);
    }
}

TEST(YamlLocalReferences, EveryTextAndKeyOfEveryDocument) {
    const std::pair<std::string, bool> cases[] = {
        {"importers:\n  .:\n    dependencies:\n      s: {specifier: link:../s, version: link:../s}\n", true},
        {"a: [x, 'file:y']\n", true},
        {"a: \"workspace:*\"\n", true},
        {"a: !!str link:x\n", true},
        {"a: |\n  file:x\n", true},
        {"file:../x: 1\n", true},
        {"workspaces: []\n", true},
        {"\"workspaces\": 1\n", true},
        {"? workspaces\n", true},
        {"a: [{workspaces: 1}]\n", true},
        {"a: workspaces\nb: [workspaces]\nc: File:x\nd: npm:file@1\ne: ' link:x'\n", false},
        {"", false},
        {"# only a comment\n", false},
        // A key that is itself a collection counts by the texts inside it.
        {"? [link:x]\n: 1\n", true},
        {"? {workspaces: 1}\n: v\n", true},
        {"? [workspaces]\n: v\n", false},
        // A key met twice counts with either value.
        {"a: file:x\na: '1'\n", true},
        // An alias adds nothing: what it names was read at its anchor.
        {"? {a: &l link:../s}\n: 1\nb: *l\n", true},
        {"base: &b {x: 1}\nuse: *b\n<<: *b\n", false},
        // Every document of the stream, as pnpm writes its own pins first.
        {"---\nlockfileVersion: '9.0'\n---\nimporters:\n  .:\n    dependencies:\n      s: link:../s\n", true},
        {"a: 1\n---\nb: 2\n...\n---\nc: [workspace:^]\n", true},
        {"---\na: 1\n---\nb: 2\n", false},
        // A byte order mark, and lines ended by CR LF.
        {"\xEF\xBB\xBFimporters:\n  .: {dependencies: {s: link:../s}}\n", true},
        {"\xEF\xBB\xBFlockfileVersion: '9.0'\n", false},
        {"lockfileVersion: '9.0'\r\nimporters:\r\n  .:\r\n    dependencies:\r\n      s: link:../s\r\n", true},
        {"lockfileVersion: '9.0'\r\nimporters:\r\n  .: {}\r\n", false},
        // Aliases of aliases that double at every level cost their text.
        {testing::alias_bomb(60), false},
        {testing::alias_bomb_key(60), false},
        {testing::alias_bomb(60) + "z: link:x\n", true},
        {"a: &a [*a]\n", false},
        {testing::ordinary_pnpm_lockfile(500), false},
        {testing::ordinary_pnpm_lockfile(500) + "  local@1.0.0:\n    resolution: {directory: ../local, type: directory}\n"
                                                "    version: file:../local\n",
         true},
        // The first name found ends the reading: what follows is not read.
        {"a: link:x\nb: [unclosed\n", true},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.substr(0, 80));
        EXPECT_EQ(shown(yaml_verdict(text)), expected ? "found" : "none");
    }
}

TEST(YamlLocalReferences, TheReadersOwnErrorsWithTheirPlace) {
    const std::pair<std::string, std::string> cases[] = {
        {"importers: [unclosed\n",
         "while parsing a flow sequence at line 1, column 12: did not find expected ',' or ']' at line 2, column 1"},
        {"a: 1\n b: 2\n", "mapping values are not allowed in this context at line 2, column 3"},
        {"a: b\n\tc: d\n", "while scanning a plain scalar at line 1, column 4: found a tab character that violates "
                           "indentation at line 2, column 1"},
        {"a: 1\nb: \xFF\n", "invalid leading UTF-8 octet (#xFF) at line 2, column 4"},
        {"a: *\n", "while scanning an alias at line 1, column 4: did not find expected alphabetic or numeric character "
                   "at line 1, column 5"},
        // Nothing is found before the fault in the second document.
        {"---\na: 1\n---\n]\n", "while parsing a block node at line 4, column 1: did not find expected node content at line 4, "
                             "column 1"},
    };
    for (const auto& [text, description] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(shown(yaml_verdict(text)), "failed: " + description);
    }
}

// The reader checks every open collection at each token: nesting is held
// to 64 levels, flow or block, past which a file of a few megabytes of
// brackets would take hours.
TEST(YamlLocalReferences, NestingPastSixtyFourLevelsIsRefused) {
    auto sequences = [](std::size_t levels, std::string_view leaf) {
        std::string text(levels, '[');
        text.append(leaf).append(levels, ']');
        return text;
    };
    std::string block;
    for (int level = 0; level < 65; ++level) block.append(2 * level, ' ').append("-\n");
    const std::string deepest = sequences(64, "link:x"), value = "a: " + sequences(64, ""), past = sequences(65, "link:x");
    const std::pair<std::string, std::string> cases[] = {
        {deepest, "found"},
        {value, "failed: nesting deeper than 64 levels at line 1, column 67"},
        {past, "failed: nesting deeper than 64 levels at line 1, column 65"},
        {std::string(10'000'000, '['), "failed: nesting deeper than 64 levels at line 1, column 65"},
        {block, "failed: nesting deeper than 64 levels at line 65, column 129"},
    };
    for (const auto& [text, verdict] : cases) {
        SCOPED_TRACE(text.substr(0, 80));
        EXPECT_EQ(shown(yaml_verdict(text)), verdict);
    }
}

// The reader's own answer after the end (no event at all) is the end again.
TEST(YamlEvents, TheEndStaysTheEnd) {
    const auto fd = memory_file("a\n");
    auto events = platform::YamlEvents::open(fd.get());
    ASSERT_TRUE(events);
    std::vector<platform::YamlEvent::Kind> kinds;
    for (int i = 0; i < 8; ++i) kinds.push_back(events->next().value().kind);
    using Kind = platform::YamlEvent::Kind;
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::StreamStart, Kind::DocumentStart, Kind::Scalar, Kind::DocumentEnd, Kind::StreamEnd,
                                        Kind::StreamEnd, Kind::StreamEnd, Kind::StreamEnd}));
}

TEST(YamlLocalReferences, AFileThatCannotBeReadIsNoSyntaxError) {
    testing::TempDir dir;
    platform::UniqueFd directory(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto found = yaml_names_local_package(directory.get());
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().kind, platform::YamlFailure::Kind::Read);
    EXPECT_EQ(found.error().cause.text(), Cause::from_errno(EISDIR).text());
}

}  // namespace
}  // namespace lmr::projects
