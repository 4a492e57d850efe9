/*
 * Exercises the life of a saved state, from JSON text through migration of two older mapping
 * fields to a file on disk and back. Parsing is tested on text held in tables, with the outcome
 * compared as compact JSON or as an exact error message. Saving, loading and listing run against
 * temporary directories, and home paths come from an environment map passed in by the test. Two
 * kinds of bad content are kept apart: text that does not have the state's shape gives a Json
 * error, while well-formed content that cannot be migrated gives a User error.
 */
#include "commands/lumora_as_code/state_file.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/temp_dir.hpp"

namespace lmr::commands::lumora_as_code {
namespace {

using nlohmann::json;

// The parse tests hand over the text themselves, so this path matters only because the error
// messages quote it.
const std::filesystem::path kPath = "/states/s.json";

struct MigrationCase {
    std::string name;
    // The JSON text itself, not a path to it.
    std::string file;
    // The pointers after the read, as compact JSON; empty when the read fails.
    std::string pointers;
    // The error message after "Failed to migrate state file /states/s.json: ".
    std::string detail = {};
};

// The default nlohmann object keeps its keys sorted at every level, so the dump does not depend on
// input order: a file that lists "b" before "a" still compares as
// {"a":3,"b":{"id":"1","type":"page"}}.
std::string pointers_of(const AsCodeState& state) {
    // Starting from an explicit object makes a state without pointers dump as {}; a default json
    // value would dump as null.
    json map = json::object();
    for (const auto& [key, pointer] : state.resource_pointers) map[key] = pointer;
    return map.dump();
}

TEST(AsCodeStateFile, LegacyMigration) {
    // A legacy pointer turns its "table" into "type", overwriting a "type" it already had, and
    // keeps extra keys such as "x". A legacy property is only an id, so it needs a workspace: from
    // the meta, from a "space" pointer (its spaceId, or its id when it has none), or from the
    // spaceId that all pointers agree on. With w4 and w5 both named there is no answer and the
    // read fails. An id already in the current map hides its legacy entries, even malformed ones.
    const MigrationCase cases[] = {
        {"EmptyObject", "{}", "{}"},
        {"CurrentMappingOnly", R"({"resourceIdToResourcePointers":{"b":{"type":"page","id":"1"},"a":3}})",
         R"({"a":3,"b":{"id":"1","type":"page"}})"},
        {"LegacyPointerRenamesTable",
         R"({"resourceIdToPointerMappings":{"r":{"table":"T","id":"R","spaceId":"W","x":1,"type":"old"}}})",
         R"({"r":{"id":"R","spaceId":"W","type":"T","x":1}})"},
        {"EmptyIdIsAccepted", R"({"resourceIdToPointerMappings":{"r":{"table":"T","id":"","spaceId":""}}})",
         R"({"r":{"id":"","spaceId":"","type":"T"}})"},
        {"CurrentWinsEvenOverAMalformedLegacyEntry",
         R"({"resourceIdToResourcePointers":{"r":{"type":"page"}},"resourceIdToPointerMappings":{"r":5},
             "resourceIdToPropertyIdMappings":{"r":7}})",
         R"({"r":{"type":"page"}})"},
        {"PropertiesBoundByMeta",
         R"({"resourceIdToPropertyIdMappings":{"p":"prop-1"},"meta":{"workspaceId":"ws","lastAppliedAtMs":1}})",
         R"({"p":{"id":"prop-1","spaceId":"ws","type":"collection_property"}})"},
        {"PropertiesBoundBySpacePointer",
         R"({"resourceIdToResourcePointers":{"s":{"type":"space","spaceId":"w2"}},"resourceIdToPropertyIdMappings":{"p":"x"}})",
         R"({"p":{"id":"x","spaceId":"w2","type":"collection_property"},"s":{"spaceId":"w2","type":"space"}})"},
        {"SpacePointerWithNonTextIdIsPassedOver",
         R"({"resourceIdToResourcePointers":{"a":{"type":"space","id":4,"spaceId":"no"},"b":{"type":"space","id":"w3"}},
             "resourceIdToPropertyIdMappings":{"p":"x"}})",
         R"({"a":{"id":4,"spaceId":"no","type":"space"},"b":{"id":"w3","type":"space"},"p":{"id":"x","spaceId":"w3","type":"collection_property"}})"},
        {"PropertiesBoundByTheOneSpaceIdNamed",
         R"({"resourceIdToPointerMappings":{"a":{"table":"block","id":"1","spaceId":"w4"},"b":{"table":"page","id":"2","spaceId":"w4"}},
             "resourceIdToPropertyIdMappings":{"p":"x"}})",
         R"({"a":{"id":"1","spaceId":"w4","type":"block"},"b":{"id":"2","spaceId":"w4","type":"page"},"p":{"id":"x","spaceId":"w4","type":"collection_property"}})"},
        {"TwoWorkspacesGiveNoBinding",
         R"({"resourceIdToPointerMappings":{"a":{"table":"block","id":"1","spaceId":"w4"},"b":{"table":"page","id":"2","spaceId":"w5"}},
             "resourceIdToPropertyIdMappings":{"p":"x"}})",
         "", "legacy property mappings cannot be migrated because the state has no workspace binding."},
        {"NoBindingAtAll", R"({"resourceIdToPropertyIdMappings":{"p":"x"}})", "",
         "legacy property mappings cannot be migrated because the state has no workspace binding."},
        {"BothLegacyMaps",
         R"({"resourceIdToPointerMappings":{"r":{"table":"T","id":"1","spaceId":"w"}},"resourceIdToPropertyIdMappings":{"r":"x"}})",
         "", "resourceId 'r' appears in both legacy mapping fields."},
        {"NotAnObject", R"({"resourceIdToPointerMappings":{"r":[]}})", "", "legacy pointer for resourceId 'r' is not an object."},
        {"EmptyTable", R"({"resourceIdToPointerMappings":{"r":{"table":"","id":"1","spaceId":"w"}}})", "",
         "legacy pointer for resourceId 'r' has no table type."},
        {"NoId", R"({"resourceIdToPointerMappings":{"r":{"table":"T","spaceId":"w"}}})", "",
         "legacy pointer for resourceId 'r' has no string id."},
        {"NumericSpaceId", R"({"resourceIdToPointerMappings":{"r":{"table":"T","id":"1","spaceId":2}}})", "",
         "legacy pointer for resourceId 'r' has no string spaceId."},
        {"PropertyNotText",
         R"({"resourceIdToPropertyIdMappings":{"p":1},"meta":{"workspaceId":"ws","lastAppliedAtMs":1}})", "",
         "legacy property mapping for resourceId 'p' is not a string."},
    };
    for (const auto& c : cases) {
        auto state = parse_state_file(c.file, kPath);
        // An empty detail is what marks a case as a success, so a row that expects a failure must
        // set it; its pointers text is not looked at.
        if (c.detail.empty()) {
            ASSERT_TRUE(state) << c.name << ": " << state.error().message();
            EXPECT_EQ(pointers_of(*state), c.pointers) << c.name;
        } else {
            ASSERT_FALSE(state) << c.name;
            // The JSON was readable and only the conversion failed, hence User and not the Json
            // kind of the next test.
            EXPECT_EQ(state.error().kind(), CliError::Kind::User) << c.name;
            EXPECT_EQ(state.error().message(), "Failed to migrate state file /states/s.json: " + c.detail) << c.name;
        }
    }
}

TEST(AsCodeStateFile, UnreadableContentIsAJsonError) {
    // Each text breaks the expected shape in one place: no JSON, a root or a field of the wrong
    // type, a missing timestamp, or one that is negative or fractional. They all give the same
    // message, so the output text in a failed assertion is what tells the inputs apart.
    for (std::string text : {"", "[]", R"({"resourceIdToResourcePointers":null})", R"({"meta":{"workspaceId":"w"}})",
                             R"({"meta":{"workspaceId":"w","lastAppliedAtMs":-1}})",
                             R"({"meta":{"workspaceId":"w","lastAppliedAtMs":1.5}})",
                             R"({"meta":{"workspaceId":"w","lastAppliedAtMs":1,"createdRecordCounts":null}})",
                             R"({"meta":{"workspaceId":"w","lastAppliedAtMs":1,"lastScript":3}})", R"({"meta":7})"}) {
        auto state = parse_state_file(text, kPath);
        ASSERT_FALSE(state) << text;
        EXPECT_EQ(state.error().kind(), CliError::Kind::Json) << text;
        EXPECT_EQ(state.error().message(), "Failed to parse state file /states/s.json") << text;
    }
    // A null lastScript counts as absent, although a null createdRecordCounts was refused above.
    // Leaving createdRecordCounts out is fine too, and the unknown key "meta2" does no harm.
    auto null_script = parse_state_file(R"({"meta":{"workspaceId":"w","lastAppliedAtMs":1,"lastScript":null},"meta2":1})", kPath);
    ASSERT_TRUE(null_script);
    EXPECT_EQ(null_script->meta->last_script, std::nullopt);
}

TEST(AsCodeStateFile, SavedFormRoundTripsWithoutLegacyKeysOrFinalNewline) {
    testing::TempDir dir;
    // The test creates neither "a" nor "b", so the save has to make the whole chain of
    // directories.
    const auto path = dir.path() / "a" / "b" / "s.json";
    auto legacy = parse_state_file(
        R"({"resourceIdToPointerMappings":{"r":{"table":"T","id":"1","spaceId":"w"}},"meta":{"workspaceId":"w","lastAppliedAtMs":5,"lastScript":null}})",
        path);
    ASSERT_TRUE(legacy);
    ASSERT_TRUE(save_state_file(path, *legacy));
    // The exact text fixes the format: two-space indent, sorted keys, and no newline at the end.
    // The absent counts are written as {}, while the null lastScript is left out.
    EXPECT_EQ(testing::TempDir::read(path),
              "{\n  \"meta\": {\n    \"createdRecordCounts\": {},\n    \"lastAppliedAtMs\": 5,\n    \"workspaceId\": \"w\"\n  },\n"
              "  \"resourceIdToResourcePointers\": {\n    \"r\": {\n      \"id\": \"1\",\n      \"spaceId\": \"w\",\n"
              "      \"type\": \"T\"\n    }\n  }\n}");
    auto again = load_state_file(path);
    // Two layers are checked here: the load succeeded, and it found a file.
    ASSERT_TRUE(again && *again);
    EXPECT_EQ(**again, *legacy);

    // Saving over the existing file replaces all of it. Without a meta that key disappears, but
    // the pointer map is written even when empty.
    ASSERT_TRUE(save_state_file(path, AsCodeState{}));
    EXPECT_EQ(testing::TempDir::read(path), "{\n  \"resourceIdToResourcePointers\": {}\n}");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1) << "no temporary file left";

    // A file that does not exist is a successful load with no state in it, not an error.
    auto missing = load_state_file(dir.path() / "none.json");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
}

TEST(AsCodeStateFile, SaveFailuresNameTheirStep) {
    testing::TempDir dir;
    dir.write("file", "x");
    // "file" is a regular file, so no directory can be made beneath it and the save stops at its
    // first step.
    auto no_dir = save_state_file(dir.path() / "file" / "sub" / "s.json", AsCodeState{});
    ASSERT_FALSE(no_dir);
    EXPECT_EQ(no_dir.error().message(), "Failed to create state directory " + (dir.path() / "file" / "sub").string());
    // The new content goes beside the file first: a write that cannot
    // finish leaves the old file whole.
    auto old_file = dir.write("locked/s.json", "{\n  \"resourceIdToResourcePointers\": {}\n}");
    ::chmod((dir.path() / "locked").c_str(), 0500);
    // Mode 0500 denies new entries in the directory, but root is not bound by permission bits, so
    // under root the save would succeed and the check is skipped.
    if (::geteuid() != 0) {
        auto denied = save_state_file(old_file, AsCodeState{{{"a", 1}}, std::nullopt});
        ASSERT_FALSE(denied);
        EXPECT_EQ(denied.error().message(), "Failed to write state file " + old_file.string());
        EXPECT_EQ(testing::TempDir::read(old_file), "{\n  \"resourceIdToResourcePointers\": {}\n}");
    }
}

TEST(AsCodeStateFile, NamesAndPaths) {
    // Dots alone are accepted because the name gets a suffix: ".." would become "...json", an
    // ordinary file name.
    for (std::string good : {"default", "a.b_c-D9", ".", ".."}) EXPECT_TRUE(validate_state_name(good)) << good;
    // The third name holds an e-acute as two UTF-8 bytes, so "letters" in the hint means ASCII
    // letters.
    for (std::string bad : {"", "a b", "caf\xC3\xA9", "a/b"}) {
        auto refused = validate_state_name(bad);
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().message(), "Invalid state name '" + bad + "'.");
        EXPECT_EQ(refused.error().hint(), "State names may only contain letters, digits, '.', '_', and '-'.");
    }
    testing::TempDir home;
    MapEnv env{{"LUMORA_HOME", home.path().string()}};
    auto path = state_file_path(env, config::Environment::Stg, "ws-1", "x");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, home.path() / "lumora-as-code" / "stg" / "ws-1" / "x.json");
    // A workspace ID becomes a whole path segment with nothing appended, so here "." and ".." must
    // be refused along with both kinds of slash and the empty text.
    for (std::string bad : {"", ".", "..", "a/b", "a\\b"}) {
        auto refused = state_file_path(env, config::Environment::Prod, bad, "x");
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().message(), "Invalid workspace ID '" + bad + "'.");
    }
}

TEST(AsCodeStateFile, MergeKeepsOldPointersAndReplacesTheMeta) {
    AsCodeState previous{{{"a", 1}, {"b", 2}}, StateMeta{"w", 1, "old", {{"page", 1}}}};
    // "a" survives from the old state, "b" goes from 2 to 3 and "c" is added. The meta is not
    // merged field by field: the old script and the page count are gone.
    auto merged = merge_state(previous, {{"b", 3}, {"c", 4}}, StateMeta{"w", 9, std::nullopt, {}});
    EXPECT_EQ(pointers_of(merged), R"({"a":1,"b":3,"c":4})");
    EXPECT_EQ(merged.meta, (StateMeta{"w", 9, std::nullopt, {}}));
}

TEST(AsCodeStateFile, ListingSkipsWhatItCannotUse) {
    testing::TempDir home;
    MapEnv env{{"LUMORA_HOME", home.path().string()}};
    auto listed = list_saved_states(env, config::Environment::Prod);
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->empty()) << "no environment directory";
    home.write("lumora-as-code/prod/w1/good.json", "{}");
    home.write("lumora-as-code/prod/w1/broken.json", "{");
    home.write("lumora-as-code/prod/w1/unmigratable.json", R"({"resourceIdToPropertyIdMappings":{"p":"x"}})");
    home.write("lumora-as-code/prod/w1/notes.txt", "{}");
    home.write("lumora-as-code/prod/w1/upper.JSON", "{}");
    home.write("lumora-as-code/prod/stray.json", "{}");
    home.write("lumora-as-code/dev/w1/other-env.json", "{}");
    home.write("lumora-as-code/prod/w2/second.json", R"({"resourceIdToResourcePointers":{"a":1}})");
    // Only files directly inside a workspace directory, with a lower-case .json ending and content
    // that parses and migrates, are listed. Of the eight files written above, good.json and
    // second.json pass; "{" and the unbound property mapping are skipped without an error.
    listed = list_saved_states(env, config::Environment::Prod);
    ASSERT_TRUE(listed);
    std::vector<std::string> found;
    for (const auto& entry : *listed) found.push_back(entry.workspace_id + "/" + entry.name);
    // Directory iteration has no fixed order, so the names are sorted before the comparison.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"w1/good", "w2/second"}));
    // Bad content is skipped, but a file that cannot be opened fails the whole listing. Root could
    // read it regardless, so the check needs another user.
    if (::geteuid() != 0) {
        auto locked = home.write("lumora-as-code/prod/w1/locked.json", "{}");
        ::chmod(locked.c_str(), 0);
        auto failed = list_saved_states(env, config::Environment::Prod);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().kind(), CliError::Kind::Io);
    }
}

}  // namespace
}  // namespace lmr::commands::lumora_as_code
