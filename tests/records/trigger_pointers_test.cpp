// The workflow trigger result, read from an untyped value, and the workspace
// IDs that as-code resource pointers name.
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "records/pointers.hpp"
#include "records/trigger.hpp"
#include "records/value_access.hpp"
#include "support/compact_values.hpp"

namespace lmr::records {
namespace {

using nlohmann::json;

// The input is already a parsed value, so no message has a line or column. Too few and too many
// elements are worded differently: one element names the struct and its 2 elements, three elements
// ask for fewer.
TEST(TriggerResultReading, ObjectAndArrayForms) {
    struct Row {
        std::string value;
        std::string expected;
    };
    const Row rows[] = {
        {R"({"status":"started","runId":"r","extra":[1]})", "ok"},
        {"null", "invalid type: null, expected struct TriggerResult"},
        {R"("x")", "invalid type: string \"x\", expected struct TriggerResult"},
        {"5", "invalid type: integer `5`, expected struct TriggerResult"},
        {R"({"status":"s","runId":5})", "invalid type: integer `5`, expected a string"},
        {R"({"status":"s"})", "missing field `runId`"},
        {"{}", "missing field `status`"},
        {R"(["s","r"])", "ok"},
        {"[]", "invalid length 0, expected struct TriggerResult with 2 elements"},
        {R"(["s"])", "invalid length 1, expected struct TriggerResult with 2 elements"},
        {R"(["s","r","x"])", "invalid length 3, expected fewer elements in array"},
    };
    for (const auto& row : rows) {
        auto r = read_trigger_result(value_from_text(row.value));
        EXPECT_EQ(r ? "ok" : r.error().message, row.expected) << row.value;
    }
    // Both fields are strings, so only their contents show that the status comes first and the run
    // ID second.
    auto r = read_trigger_result(value_from_text(R"(["queued","run-1"])"));
    EXPECT_EQ(r->status, "queued");
    EXPECT_EQ(r->run_id, "run-1");
}

// A pointer is skipped only when its type is exactly the string `collection_property`; a different
// case, a trailing space, a null or a number all count as other kinds. IDs inside a nested array
// are not searched for, and entries that are not objects are passed over without an error.
TEST(PointerWorkspaces, OnlyStringSpaceIdsOfOtherKinds) {
    const json pointers = json::parse(R"([
        {"type":"collection_property","spaceId":"skip"},
        {"spaceId":"a"},
        {"type":null,"spaceId":"b"},
        {"type":5,"spaceId":"a"},
        {"type":"Collection_property","spaceId":"c"},
        {"type":"collection_property ","spaceId":""},
        {"type":"space"},
        {"spaceId":null},
        {"spaceId":{"x":1}},
        [{"spaceId":"nested"}],
        "d",
        null,
        {}
    ])");
    std::vector<json> list(pointers.begin(), pointers.end());
    // The ID `a` occurs twice and is kept once. An empty string is a string, so it is collected,
    // whereas null and object IDs are not.
    EXPECT_EQ(collect_pointer_workspace_ids(list), (std::set<std::string>{"", "a", "b", "c"}));
    EXPECT_TRUE(collect_pointer_workspace_ids({}).empty());
    // The ID is returned with its spaces, since it is neither trimmed nor checked.
    EXPECT_EQ(pointer_workspace_id(json::parse(R"({"id":"x","spaceId":" s "})")), " s ");
}

}  // namespace
}  // namespace lmr::records
