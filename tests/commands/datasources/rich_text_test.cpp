#include "commands/datasources/rich_text.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace lmr::commands::datasources {
namespace {

using nlohmann::json;

TEST(RichText, PlainTextPiecesJoinedWithNothingBetween) {
    EXPECT_EQ(join_plain_text(json::parse(R"([{"plain_text":"Hello"},{"plain_text":","},{"plain_text":" "},
        {"plain_text":"world"}])")), "Hello, world");
    EXPECT_EQ(join_plain_text(json::parse(R"([{"plain_text":1},"x",null,{"text":"t"},{"plain_text":"ok"}])")), "ok");
    EXPECT_EQ(join_plain_text(json::array()), "");
    EXPECT_EQ(join_plain_text(json::object()), "");
}

TEST(RichText, NamesOfTheItemsThatHaveOne) {
    EXPECT_EQ(collect_json_names(json::parse(R"([{"name":"a"},{"id":"x"},{"name":2},"s",{"name":"b"}])")),
              (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace lmr::commands::datasources
