/*
 * Checks how a script's intents are tied to the current workspace before an apply. One table
 * drives the check that refuses a saved state belonging to another workspace. The other drives the
 * choice of the anchor, the resourceId that stands for the workspace, and expects its pointer to
 * be added to the state. The closing checks join the two: an anchor already mapped is left alone,
 * and choosing an anchor also refuses a foreign state.
 */
#include "commands/lumora_as_code/anchor.hpp"

#include <gtest/gtest.h>

namespace lmr::commands::lumora_as_code {
namespace {

using nlohmann::json;

std::vector<json> intents(std::string_view text) { return json::parse(text).get<std::vector<json>>(); }

TEST(AsCodeAnchor, StateWorkspaceChecks) {
    struct Case {
        std::string name;
        AsCodeState state;
        std::string error;  // empty: accepted
    };
    // The current workspace is `ws` throughout. When both `id` and `spaceId` differ, the message
    // names `id`, hence w3 and not w2. A space whose id is the number 1 is no mismatch, since only
    // texts are compared, and a page or a pointer that is not an object is passed over.
    const Case cases[] = {
        {"Empty", {}, ""},
        {"MetaOfThisWorkspace", {{}, StateMeta{"ws", 1, {}, {}}}, ""},
        {"MetaOfAnother", {{}, StateMeta{"other", 1, {}, {}}},
         "The state file was written for workspace 'other', but the current workspace is 'ws'."},
        {"SpaceIdElsewhere", {{{"s", json{{"type", "space"}, {"id", "ws"}, {"spaceId", "w2"}}}}, std::nullopt},
         "The state file maps resourceId 's' to workspace 'w2', but the current workspace is 'ws'."},
        {"IdElsewhereNamedFirst", {{{"s", json{{"type", "space"}, {"id", "w3"}, {"spaceId", "w2"}}}}, std::nullopt},
         "The state file maps resourceId 's' to workspace 'w3', but the current workspace is 'ws'."},
        {"SpaceWithoutTexts", {{{"s", json{{"type", "space"}, {"id", 1}}}}, std::nullopt}, ""},
        {"OtherTypesIgnored", {{{"p", json{{"type", "page"}, {"spaceId", "w9"}}}, {"q", "x"}}, std::nullopt}, ""},
    };
    for (const auto& c : cases) {
        auto checked = check_state_workspace(c.state, "ws");
        if (c.error.empty()) {
            EXPECT_TRUE(checked) << c.name;
        } else {
            // A fatal assertion is needed because error() must not be called on a success; it ends
            // the whole table at that case.
            ASSERT_FALSE(checked) << c.name;
            EXPECT_EQ(checked.error().kind(), CliError::Kind::User) << c.name;
            EXPECT_EQ(checked.error().message(), c.error) << c.name;
        }
    }
}

TEST(AsCodeAnchor, ChoosingTheAnchor) {
    const json added = {{"id", "ws"}, {"spaceId", "ws"}, {"type", "space"}};
    struct Case {
        std::string name;
        std::string intents;
        std::string anchor;  // or the error
        bool ok;
    };
    // Distinct ids are what count, so the same space declared twice is one anchor. Parents a and b
    // would be an error alone, but the space s settles it first. In OneParent the bare 5 and the
    // parent of type `other` are skipped, which leaves p. A resourceId that is a number is no
    // anchor at all.
    const Case cases[] = {
        {"OneSpace", R"([{"type":"space","resourceId":"s"},{"type":"space","resourceId":"s"}])", "s", true},
        {"SpaceBeatsParents",
         R"([{"type":"teamspace","parent":{"type":"resourceId","resourceId":"a"}},{"type":"space","resourceId":"s"},
             {"type":"teamspace","parent":{"type":"resourceId","resourceId":"b"}}])",
         "s", true},
        {"OneParent",
         R"([5,{"type":"teamspace","parent":{"type":"resourceId","resourceId":"p"}},{"type":"teamspace","parent":{"type":"other","resourceId":"q"}}])",
         "p", true},
        {"TwoSpaces", R"([{"type":"space","resourceId":"a"},{"type":"space","resourceId":"b"}])",
         "The script declares multiple spaces. Keep one workspace anchor in the script.", false},
        {"TwoParents",
         R"([{"type":"teamspace","parent":{"type":"resourceId","resourceId":"a"}},{"type":"teamspace","parent":{"type":"resourceId","resourceId":"b"}}])",
         "The script declares teamspaces with multiple parent resourceIds. Keep one workspace anchor in the script.", false},
        {"None", R"([{"type":"space","resourceId":1},{"type":"page"}])",
         "The script does not declare a space or a teamspace parent resourceId.", false},
    };
    for (const auto& c : cases) {
        auto state = resolve_workspace_anchor({}, "ws", intents(c.intents));
        if (!c.ok) {
            ASSERT_FALSE(state) << c.name;
            EXPECT_EQ(state.error().kind(), CliError::Kind::Project) << c.name;
            EXPECT_EQ(state.error().message(), c.anchor) << c.name;
            continue;
        }
        // The streamed error() is evaluated only when the assertion fails, so a success never
        // reaches it.
        ASSERT_TRUE(state) << c.name << ": " << state.error().message();
        EXPECT_EQ(state->resource_pointers, (PointerMap{{c.anchor, added}})) << c.name;
    }
    // The mapped pointer is deliberately unlike `added`, with type page and no id, so overwriting
    // it would show in the comparison.
    AsCodeState mapped{{{"s", json{{"type", "page"}}}}, std::nullopt};
    auto kept = resolve_workspace_anchor(mapped, "ws", intents(R"([{"type":"space","resourceId":"s"}])"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, mapped) << "an anchor already mapped stays as it is";
    // The intents are valid here, so only the state's workspace can cause the refusal. Its User
    // kind sets it apart from the Project kind of a bad script.
    auto refused = resolve_workspace_anchor({{}, StateMeta{"w2", 1, {}, {}}}, "ws", intents(R"([{"type":"space","resourceId":"s"}])"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CliError::Kind::User);
}

}  // namespace
}  // namespace lmr::commands::lumora_as_code
