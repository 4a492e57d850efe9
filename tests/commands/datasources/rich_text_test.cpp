/*
 * Checks that the text and name helpers pick the usable strings out of a JSON array and pass over
 * the other items without an error.
 */
#include "commands/datasources/rich_text.hpp"

#include <gtest/gtest.h>

#include "support/compact_values.hpp"

namespace lmr::commands::datasources {
namespace {

std::string plain_text(std::string_view items) { return join_plain_text(records::value_from_text(items).root()); }

TEST(RichText, PlainTextPiecesJoinedWithNothingBetween) {
    EXPECT_EQ(plain_text(R"([{"plain_text":"Hello"},{"plain_text":","},{"plain_text":" "},
        {"plain_text":"world"}])"), "Hello, world");
    // A number, a bare string, null and an object without plain_text are skipped, leaving "ok".
    EXPECT_EQ(plain_text(R"([{"plain_text":1},"x",null,{"text":"t"},{"plain_text":"ok"}])"), "ok");
    EXPECT_EQ(plain_text("[]"), "");
    EXPECT_EQ(plain_text("{}"), "");
}

TEST(RichText, NamesOfTheItemsThatHaveOne) {
    EXPECT_EQ(collect_json_names(records::value_from_text(R"([{"name":"a"},{"id":"x"},{"name":2},"s",{"name":"b"}])").root()),
              (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace lmr::commands::datasources
